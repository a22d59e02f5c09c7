#pragma once

namespace evenset
{
// The frames of one export block: a part is read, levelled and written in blocks of this
// many frames (fewer for the last), so the reader's and the writers' buffers agree.
inline constexpr int exportBlockLength = 65536;
} // namespace evenset
