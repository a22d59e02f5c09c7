#pragma once

#include <juce_events/juce_events.h>

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace evenset
{
// One running instance per user. The first launch listens on a Unix-domain socket in a
// folder only this user can enter; a later launch connects to it, sends its command
// line and ends. The running instance takes command lines only from peers that run as
// its own user and only up to a bounded size, and hands each one to its handler on the
// message thread.
//
// The first instance is the one that holds the lock file beside the socket: it takes the
// lock before it binds the socket and lets go of it only once the socket is closed and
// removed, so of several launches at the same moment exactly one listens and the others
// forward to it, also while it starts or closes. The kernel lets go of the lock of an
// instance that crashed; the next launch takes it and replaces the socket left behind.
class SingleInstance : private juce::Thread
{
public:
    enum class Outcome
    {
        listening,   // this is the first instance; later launches reach the handler
        forwarded,   // another instance runs and has been given the command line
        unavailable  // no safe folder or socket: this instance runs on its own
    };

    struct Options
    {
        // Where the socket and its lock file live; empty: instanceFolder().
        juce::File folder;
        // The user id a peer must run as: the checked credential.
        uid_t acceptedUser;
        // Longest command line taken, in bytes; a longer one is refused whole.
        size_t maxMessageBytes = 64 * 1024;
        // How long a connected peer may take to send its command line, and how long a
        // later launch waits for the running instance to take it.
        int timeoutMs = 3000;
        // Called on the launching thread each time a launch that found the lock held
        // and got no answer is about to try again (tests wait for it, not for time).
        std::function<void()> onRetry;

        Options();
    };

    using Handler = std::function<void (const juce::String& commandLine)>;

    // Becomes the first instance or forwards commandLine to the running one. handler is
    // called on the message thread for each later launch while this object lives.
    SingleInstance (const juce::String& commandLine, Handler handler, Options options = {});
    ~SingleInstance() override;

    Outcome getOutcome() const { return outcome; }

    // The socket's path ("Evenset.socket" in the folder).
    juce::File getSocketFile() const { return socketFile; }

    // This user's folder for the socket: $XDG_RUNTIME_DIR when it is an absolute path
    // to a folder of this user's that no one else may enter; else "evenset-<uid>"
    // under the temporary folder, created with mode 0700 (an existing one must be a
    // real folder owned by this user, and is closed to others). Empty when neither
    // can be had.
    static juce::File instanceFolder();

    // Sends a command line to the instance listening on the socket, as a later launch
    // does, and waits up to timeoutMs for its answer. True when it took the command line.
    static bool sendCommandLine (const juce::File& socketFile, const juce::String& commandLine, int timeoutMs);

private:
    void run() override;
    void serve (int connection);
    void claim (const juce::String& commandLine);
    bool listen (const sockaddr_un& address);

    const Options options;
    juce::File socketFile;
    Outcome outcome = Outcome::unavailable;
    int listenFd = -1;
    int lockFd = -1;
    int wakePipe[2] { -1, -1 };
    dev_t socketDevice = 0;
    ino_t socketInode = 0;

    // Shared with the messages posted to the message thread, which hold it weakly: a
    // command line that arrives after this object has gone is dropped.
    std::shared_ptr<Handler> handler;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
} // namespace evenset
