#pragma once

namespace evenset
{
// The threads this process has let go of: its owner waited a bounded time for one (a
// job, the settings writer) and it had not finished, stuck in a system call on a file
// that never answers. Such a thread goes on by itself with its own copies. A process
// that let go of one ends without waiting for it and without taking apart the framework
// and the static objects under it.
namespace letGoThreads
{
// A thread is let go of; it calls finished() once its work is done.
void add();
void finished();

// Whether this process has let go of a thread.
bool any();

// Threads let go of whose work has not finished yet.
int running();
} // namespace letGoThreads
} // namespace evenset
