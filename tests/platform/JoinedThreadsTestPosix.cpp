#include "platform/JoinedThreads.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace
{
// A JUCE thread that runs until it is asked to stop.
class Worker : public juce::Thread
{
public:
    Worker() : juce::Thread("Joined worker") {}
    void run() override
    {
        running.signal();
        while (!threadShouldExit())
            wait(-1);
    }
    juce::WaitableEvent running;
};
} // namespace

// A JUCE thread stays joinable: it is kept while it runs, and joined, never killed, once it ends.
TEST(JoinedThreads, JuceThreadIsKeptWhileItRunsAndJoinedOnceItEnds)
{
    const int before = platform::joinEndedThreads(0);
    {
        Worker worker;
        worker.startThread();
        ASSERT_TRUE(worker.running.wait(60000));
        EXPECT_EQ(platform::joinEndedThreads(0), before + 1) << "a running thread is not joined";
        worker.signalThreadShouldExit();
        worker.notify();
        ASSERT_TRUE(worker.waitForThreadToExit(-1));
    }
    // It has left its run(); the rest of its ending takes it one more turn on the processor.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int running = platform::joinEndedThreads(0);
    while (running != before && std::chrono::steady_clock::now() < giveUpAt)
    {
        std::this_thread::yield();
        running = platform::joinEndedThreads(0);
    }
    EXPECT_EQ(running, before);
}
