/*
 * Keeps a weak pointer to the newest lookup and its file, under one mutex, so that asking again
 * for the same path while that lookup is unanswered shares it instead of starting another thread.
 */
#include "app/FileIdentityLookup.h"

#include "app/LetGoThreads.h"

#include <mutex>

namespace
{
std::mutex latestLock;
juce::File latestFile;
std::weak_ptr<FileIdentityLookup> latest;
} // namespace

std::shared_ptr<FileIdentityLookup> lookUpFileIdentity (const juce::File& file)
{
    const std::lock_guard<std::mutex> hold (latestLock);
    // A new lookup starts for a different path, for a lookup that has ended, or for one that no
    // caller holds any more.
    if (auto under = latest.lock(); under != nullptr && latestFile == file && ! under->ended())
        return under;

    auto lookup = FileIdentityLookup::start ([file] { return evenset::FileIdentity::of (file); },
                                             { evenset::letGoThreads::add, evenset::letGoThreads::finished });
    latestFile = file;
    latest = lookup;
    return lookup;
}
