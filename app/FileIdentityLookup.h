#pragma once

#include "engine/BoundedCall.h"
#include "engine/FileIdentity.h"

#include <juce_core/juce_core.h>

#include <memory>

// A look at a file's identity (evenset::FileIdentity::of) on a thread of its own, for the
// message thread to wait for a bounded time: on a network share that stopped answering,
// stat() waits until the share answers again, and the window must go on meanwhile (and
// quit when asked). A lookup its waiter gave up on counts among the threads let go of
// (evenset::letGoThreads) until it ends; its answer is still there when it comes.
using FileIdentityLookup = evenset::BoundedCall<evenset::FileIdentity>;

// Starts looking the file up, or hands back the lookup of the same path that is still
// under way (one that has not answered yet, held by the share), so that asking again
// while a share does not answer leaves one thread waiting on it, not one per ask.
std::shared_ptr<FileIdentityLookup> lookUpFileIdentity (const juce::File& file);
