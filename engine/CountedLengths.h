#pragma once

#include "engine/FileIdentity.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace evenset
{
// A file's path and identity (size, modification time to the nanosecond, device and
// number): what is looked at to tell whether a file is still the one that was read.
struct FileState
{
    juce::String path;
    FileIdentity identity;

    static FileState of (const juce::File& file) { return { file.getFullPathName(), FileIdentity::of (file) }; }

    bool operator== (const FileState& other) const { return path == other.path && identity == other.identity; }
};

// Facts that had to be found by reading through a whole file, kept for later opens of
// the same file while its size and modification time stay as they were: a handful of
// files, the one being worked on and a few before it. Any thread may use it.
template <typename Fact>
class KeptFacts
{
public:
    // The fact of this kind kept for the file as it is now.
    static std::optional<Fact> find (const juce::File& file, const char* kind)
    {
        const auto now = FileState::of (file);
        const std::lock_guard<std::mutex> lock (store().lock);
        for (const auto& entry : store().entries)
            if (entry.file == now && std::strcmp (entry.kind, kind) == 0)
                return entry.fact;
        return std::nullopt;
    }

    // Keeps a fact found on the file as it was when `before` was taken.
    static void remember (const FileState& before, const char* kind, Fact fact)
    {
        auto& kept = store();
        const std::lock_guard<std::mutex> lock (kept.lock);
        kept.entries.erase (std::remove_if (kept.entries.begin(), kept.entries.end(),
                                            [&] (const Entry& e) { return e.file.path == before.path && std::strcmp (e.kind, kind) == 0; }),
                            kept.entries.end());
        if (kept.entries.size() >= maxEntries)
            kept.entries.erase (kept.entries.begin());
        kept.entries.push_back ({ before, kind, std::move (fact) });
    }

private:
    static constexpr size_t maxEntries = 16;

    struct Entry
    {
        FileState file;
        const char* kind;
        Fact fact;
    };

    struct Store
    {
        std::mutex lock;
        std::vector<Entry> entries;
    };

    static Store& store()
    {
        static Store kept;
        return kept;
    }
};

// Lengths that had to be counted through a whole file (a FLAC stream whose header
// doesn't give its length).
class CountedLengths
{
public:
    // The count kept for the file as it is now, or -1.
    static int64_t find (const juce::File& file, const char* kind)
    {
        return KeptFacts<int64_t>::find (file, kind).value_or (-1);
    }

    // Keeps a count made on the file as it was when `before` was taken.
    static void remember (const FileState& before, const char* kind, int64_t count)
    {
        KeptFacts<int64_t>::remember (before, kind, count);
    }

    static FileState stateOf (const juce::File& file) { return FileState::of (file); }
};
} // namespace evenset
