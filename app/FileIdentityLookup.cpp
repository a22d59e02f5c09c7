#include "app/FileIdentityLookup.h"

#include "app/LetGoThreads.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace
{
std::mutex latestLock;
std::weak_ptr<FileIdentityLookup> latest;
} // namespace

FileIdentityLookup::FileIdentityLookup (const juce::File& fileToLookUp)
    : file (fileToLookUp)
{
}

std::shared_ptr<FileIdentityLookup> FileIdentityLookup::start (const juce::File& file)
{
    const std::lock_guard<std::mutex> hold (latestLock);
    if (auto under = latest.lock(); under != nullptr && under->file == file && ! under->answered())
        return under;

    auto lookup = std::make_shared<FileIdentityLookup> (file);
    try
    {
        std::thread ([lookup] { lookup->run(); }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: looked up here, as it was before there was a thread for it.
        lookup->run();
    }
    latest = lookup;
    return lookup;
}

void FileIdentityLookup::run()
{
    const auto identity = evenset::FileIdentity::of (file);

    const std::lock_guard<std::mutex> hold (lock);
    found = identity;
    hasAnswer = true;
    if (letGo)
        evenset::letGoThreads::finished();
    done.notify_all();
}

bool FileIdentityLookup::waitForAnswer (int timeoutMs)
{
    std::unique_lock<std::mutex> hold (lock);
    if (done.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return hasAnswer; }))
        return true;

    if (! letGo)
    {
        letGo = true;
        evenset::letGoThreads::add();
    }
    return false;
}

bool FileIdentityLookup::answered() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return hasAnswer;
}

evenset::FileIdentity FileIdentityLookup::identity() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return found;
}
