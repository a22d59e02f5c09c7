#include "engine/CountedLengths.h"

#include <algorithm>
#include <cstring>

namespace evenset
{
namespace
{
struct Entry
{
    CountedLengths::FileState file;
    const char* kind;
    int64_t count;
};

// A handful of files: the one being worked on and a few before it.
constexpr size_t maxEntries = 16;

std::mutex& entriesLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<Entry>& entries()
{
    static std::vector<Entry> kept;
    return kept;
}
} // namespace

CountedLengths::FileState CountedLengths::stateOf (const juce::File& file)
{
    return { file.getFullPathName(), file.getSize(), file.getLastModificationTime() };
}

int64_t CountedLengths::find (const juce::File& file, const char* kind)
{
    const auto now = stateOf (file);
    const std::lock_guard<std::mutex> lock (entriesLock());
    for (const auto& entry : entries())
        if (entry.file == now && std::strcmp (entry.kind, kind) == 0)
            return entry.count;
    return -1;
}

void CountedLengths::remember (const FileState& before, const char* kind, int64_t count)
{
    const std::lock_guard<std::mutex> lock (entriesLock());
    auto& kept = entries();
    kept.erase (std::remove_if (kept.begin(), kept.end(),
                                [&] (const Entry& e) { return e.file.path == before.path && std::strcmp (e.kind, kind) == 0; }),
                kept.end());
    if (kept.size() >= maxEntries)
        kept.erase (kept.begin());
    kept.push_back ({ before, kind, count });
}
} // namespace evenset
