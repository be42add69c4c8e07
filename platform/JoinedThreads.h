#pragma once

// Threads that JUCE starts end completely before the code that runs them goes away.
//
// JUCE detaches every thread it starts, so waiting for a juce::Thread to stop only waits for its
// run() to return: the thread itself still runs the end of JUCE's thread function and the C
// library's thread exit afterwards. When a module is unloaded right after its threads were
// stopped, that code can be unmapped under the thread; when a process exits right after, the
// thread is still ending while the leak checker stops every thread, which crashes its tracer.
//
// On Linux every binary that links this code is linked with --wrap=pthread_detach: the threads
// its JUCE starts stay joinable and are remembered here instead of detached. Those that have
// ended are joined as new ones start, and every one that has ended or ends in time is joined when
// the binary is unloaded or the process ends (a static destructor, after the module's own
// singletons have stopped their threads). Elsewhere this does nothing.
namespace platform
{
// Joins every remembered thread that has ended or ends within `limitMs` (0: only those that
// have already ended) and returns how many are still running. Never kills a thread and never
// joins the calling one.
int joinEndedThreads(int limitMs);
} // namespace platform
