#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

namespace evenset
{
// Where a second FLAC stream begins in a file, as in FLAC files joined end to end
// (`cat`): each part keeps its own stream header and counts its frames from 0, so the
// parts can't be read as one stream. The offset of the second stream's marker "fLaC",
// confirmed by the STREAMINFO block that must follow it (four bytes "fLaC" turn up by
// chance in a gigabyte of compressed audio; with the block header and its fields they
// don't); -1 when the frames after the first stream's metadata hold no other stream.
//
// A second stream may begin anywhere after the first one's frames: parts of equal
// length agree with the first header's total and with the frames at the file's end. So
// the file is read from the first stream's last seek point on (the last seconds of a
// file that holds one stream), or, where its seek table gives none that can be checked,
// from its first frame on: the whole file, at the speed of the disk.
int64_t findSecondFlacStream (juce::InputStream& stream);

// The same for a file, kept per file identity: the file is read through on its first
// open and again only once it has changed. `stream` is open on the file.
int64_t secondFlacStreamOf (const juce::File& file, juce::InputStream& stream);
} // namespace evenset
