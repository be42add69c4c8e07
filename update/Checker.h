#pragma once

#include "update/JsonRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#ifndef KORVANE_VERSION_STRING
#error "KORVANE_VERSION_STRING comes from the build (the CMake project version)"
#endif

namespace quarn::update
{
// Asks the maker's version list, at most once a day and only after a window asked for it,
// whether a newer version exists. The network request runs on a low-priority worker of its own,
// so neither the audio thread nor the message thread ever waits for the network.
//
// Threads: requestCheck, the timer and getLatestVersion on the message thread; the request and
// the comparison on the worker. The audio thread never touches the checker.
class Checker : private juce::Thread, private juce::Timer, private juce::DeletedAtShutdown
{
public:
    // One blocking request (url, method), abortable through the canceller.
    using Fetch = std::function<net::JsonReply(const juce::String& url, const juce::String& method,
                                               net::RequestCanceller& canceller)>;
    // Wall clock in milliseconds since 1970.
    using Clock = std::function<std::int64_t()>;

    struct Options
    {
        juce::String productKey = "korvane";
        juce::String currentVersion = KORVANE_VERSION_STRING; // the project version, from the build
        juce::String siteRoot;                                // empty: quarn::siteRoot()
        Fetch fetch;                                          // empty: quarn::net::requestJson
        Clock clock;                                          // empty: platform::wallClockMs
        // An upper bound: a request in flight is cancelled first, so the worker normally goes
        // within about a second.
        int shutdownWaitMs = 12000;
    };

    static constexpr int timerIntervalMs = 1000;
    static constexpr int workerWaitMs = 60000;
    static constexpr std::int64_t minimumIntervalMs = 86400 * std::int64_t{1000};

    explicit Checker(Options options);
    ~Checker() override;

    // The module-wide checker, created on first use (message thread) and deleted when JUCE
    // shuts down with the last plug-in instance.
    static Checker& shared();

    // Message thread: each time a plug-in window's panel is built.
    void requestCheck();

    // The newer version found by the last successful check, "" for none. Any thread.
    juce::String getLatestVersion() const;

    // The trigger, every timerIntervalMs on the message thread (public so that tests can step it).
    void timerCallback() override;

    // One check, on the worker (or a test's own thread).
    void checkNow();

    // Checks finished so far, successful or not (for tests that wait for the worker).
    int getCompletedChecks() const noexcept { return completedChecks.load(); }
    bool isWorkerRunning() const { return isThreadRunning(); }

private:
    void run() override;
    juce::String versionFromReply(const net::JsonReply& reply) const;

    const juce::String productKey;
    const juce::String currentVersion;
    const juce::String siteRoot;
    const Fetch fetch;
    const Clock clock;
    const int shutdownWaitMs;

    // Guards requestPending, lastCheckMs and latestVersion.
    juce::CriticalSection lock;
    juce::WaitableEvent wakeEvent;
    net::RequestCanceller canceller;
    std::atomic<bool> checkWanted{false};
    std::atomic<int> completedChecks{0};
    std::int64_t lastCheckMs = 0;
    bool requestPending = false;
    juce::String latestVersion;

    JUCE_DECLARE_NON_COPYABLE(Checker)
};
} // namespace quarn::update
