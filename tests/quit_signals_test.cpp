// An interrupt or a termination request becomes one call on the message thread; the
// signal handler itself does nothing but wake the message loop.

#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using evenset::fixtures::pumpMessagesUntil;

TEST (QuitSignals, InterruptAndTerminationReachTheMessageThread)
{
    for (const int signal : { SIGINT, SIGTERM })
    {
        int calls = 0;
        bool onMessageThread = false;
        evenset::QuitSignals signals ([&]
                                      {
                                          ++calls;
                                          onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                      });

        // Sent from another thread, as a terminal or a session manager would, at any time.
        std::thread sender ([signal] { ::kill (::getpid(), signal); });
        sender.join();

        ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, 30000)) << signal;
        EXPECT_TRUE (onMessageThread);
    }
}

TEST (QuitSignals, ThePreviousHandlersComeBack)
{
    struct sigaction before {};
    ::sigaction (SIGTERM, nullptr, &before);
    {
        evenset::QuitSignals signals ([] {});
        struct sigaction during {};
        ::sigaction (SIGTERM, nullptr, &during);
        EXPECT_NE (during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    ::sigaction (SIGTERM, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);
}
