/*
 * Tests the update checker against a version list served from memory and a clock the test sets by
 * hand. Opening a window calls requestCheck, the next timerCallback decides whether a check is
 * due, and a worker thread then does the fetching and counts the completed check. Tests that go
 * this way have to wait for the counter, whereas checkNow gives its result before it returns. What
 * the fetch and clock callbacks refer to is declared before the checker, so that it outlives the
 * worker.
 */
#include "update/Checker.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
using quarn::net::JsonReply;
using quarn::update::Checker;

constexpr std::int64_t dayMs = Checker::minimumIntervalMs;
constexpr std::int64_t hourMs = 3600 * 1000;
// A realistic wall clock (2027), well past a day after the start value of the last check.
constexpr std::int64_t t0 = 1800000000000;

// A version list served from memory; remembers what it was asked.
struct FakeSite
{
    // The fetch callback can run on the checker's worker while the test thread changes the reply
    // or reads the requests, so both go through this lock.
    std::mutex mutex;
    JsonReply reply{200, juce::JSON::parse(R"({"korvane": {"version": "1.2.0"}})")};
    juce::StringArray requests;

    void serve(int status, const char* json)
    {
        std::lock_guard<std::mutex> guard(mutex);
        reply = {status, juce::JSON::parse(json)};
    }

    Checker::Fetch fetcher()
    {
        // Captures this, so the site must neither move nor be destroyed while a checker made from
        // it exists.
        return [this](const juce::String& url, const juce::String& method, quarn::net::RequestCanceller&)
        {
            std::lock_guard<std::mutex> guard(mutex);
            requests.add(method + " " + url);
            return reply;
        };
    }
};

Checker::Options optionsFor(FakeSite& site, std::atomic<std::int64_t>& clock)
{
    Checker::Options options;
    options.siteRoot = "https://site.test";
    options.fetch = site.fetcher();
    // Reads the test's variable on each call, so assigning to it moves the checker's time; it is
    // atomic because more than one thread may read it.
    options.clock = [&clock] { return clock.load(); };
    return options;
}

struct DayStep
{
    const char* what;
    std::int64_t clock;
    bool windowOpened;
    int checksAfter;
};

// The steps share one checker and build on each other, so their order matters. The interval has to
// be exceeded, not just reached: t0 + dayMs is refused and one millisecond more is accepted. A
// refused request is dropped, which is why the tick two days on starts nothing. Setting the clock
// back neither triggers a check nor moves the time of the last one, so the next day is still
// counted from t0.
TEST(UpdateChecker, AtMostOneCheckPerDayAndOnlyAfterAWindowAsked)
{
    const std::vector<DayStep> steps{
        {"no window, no check", t0, false, 0},
        {"first window after loading always checks", t0, true, 1},
        {"second window an hour later", t0 + hourMs, true, 1},
        {"exactly a day later is still the same day", t0 + dayMs, true, 1},
        {"a timer tick without a window", t0 + 2 * dayMs, false, 1},
        {"clock set back", t0 - 5 * hourMs, true, 1},
        {"past the day again", t0 + dayMs + 1, true, 2},
        {"right after that check", t0 + dayMs + 2, true, 2},
        {"two days on", t0 + 3 * dayMs, true, 3},
    };

    FakeSite site;
    std::atomic<std::int64_t> clock{0};
    Checker checker(optionsFor(site, clock));

    for (const auto& step : steps)
    {
        clock = step.clock;
        if (step.windowOpened)
            checker.requestCheck();
        checker.timerCallback();
        // For a step that expects no new check this is true at once, so a surplus check finishing
        // late shows up only in a later count or in the total of three requests below.
        EXPECT_TRUE(updatetest::waitUntil([&] { return checker.getCompletedChecks() == step.checksAfter; }))
            << step.what << ": " << checker.getCompletedChecks() << " checks";
    }

    // The checker and its worker are still alive here, so the list is read under the lock.
    std::lock_guard<std::mutex> guard(site.mutex);
    EXPECT_EQ(site.requests.size(), 3);
    EXPECT_EQ(site.requests[0], "GET https://site.test/versions.json");
}

TEST(UpdateChecker, WorkerStartsOnlyWithTheFirstAcceptedRequest)
{
    FakeSite site;
    std::atomic<std::int64_t> clock{t0};
    Checker checker(optionsFor(site, clock));

    // A tick without a request must not start a thread, so merely loading the plug-in code costs
    // none.
    checker.timerCallback();
    EXPECT_FALSE(checker.isWorkerRunning());

    checker.requestCheck();
    checker.timerCallback();
    EXPECT_TRUE(checker.isWorkerRunning());
    EXPECT_TRUE(updatetest::waitUntil([&] { return checker.getCompletedChecks() == 1; }));
    EXPECT_EQ(checker.getLatestVersion(), "1.2.0");
}

struct ReplyCase
{
    const char* what;
    int status;
    const char* json;
    // There are three outcomes: a version newer than the running 1.1 is stored, a readable one
    // that is not newer clears the notice to "", and an unusable reply keeps "1.5.0".
    const char* latestAfter; // starting from a known newer "1.5.0"
};

TEST(UpdateChecker, CheckKeepsOnlyAPlainNewerVersion)
{
    const std::vector<ReplyCase> cases{
        {"a newer version replaces the earlier one", 200, R"({"korvane": {"version": "1.6"}})", "1.6"},
        {"1.1 is the running version", 200, R"({"korvane": {"version": "1.1"}})", ""},
        {"1.1.0.1 is newer", 200, R"({"korvane": {"version": "1.1.0.1"}})", "1.1.0.1"},
        {"1.10.0 is newer", 200, R"({"korvane": {"version": "1.10.0"}})", "1.10.0"},
        {"an older version clears the notice", 200, R"({"korvane": {"version": "1.0.9"}})", ""},
        {"other products and members are ignored", 200,
         R"({"bravik": {"version": "9.0"}, "korvane": {"version": "2.0", "notes": "x"}, "x": 1})", "2.0"},
        {"a dash", 200, R"({"korvane": {"version": "1.2-beta"}})", "1.5.0"},
        {"a letter", 200, R"({"korvane": {"version": "v2"}})", "1.5.0"},
        {"empty", 200, R"({"korvane": {"version": ""}})", "1.5.0"},
        {"a number instead of a text", 200, R"({"korvane": {"version": 2.5}})", "1.5.0"},
        {"too long", 200, R"({"korvane": {"version": "2.000000000000000000000000000000000"}})", "1.5.0"},
        {"missing version", 200, R"({"korvane": {"v": "2.0"}})", "1.5.0"},
        {"missing product", 200, R"({"bravik": {"version": "2.0"}})", "1.5.0"},
        {"not an object", 200, R"([{"korvane": {"version": "2.0"}}])", "1.5.0"},
        {"product entry is a text", 200, R"({"korvane": "2.0"})", "1.5.0"},
        {"nothing parsed", 200, "", "1.5.0"},
        {"not found", 404, R"({"korvane": {"version": "2.0"}})", "1.5.0"},
        {"no connection", 0, R"({"korvane": {"version": "2.0"}})", "1.5.0"},
        {"a redirect is not followed", 302, R"({"korvane": {"version": "2.0"}})", "1.5.0"},
    };

    for (const auto& c : cases)
    {
        FakeSite site;
        std::atomic<std::int64_t> clock{t0};
        Checker checker(optionsFor(site, clock));

        site.serve(200, R"({"korvane": {"version": "1.5.0"}})");
        // Ignores the daily limit: both checks in a case run at the same clock time and both take
        // effect.
        checker.checkNow();
        // Without this starting value, a case that expects "1.5.0" to be kept would prove nothing.
        ASSERT_EQ(checker.getLatestVersion(), "1.5.0");

        site.serve(c.status, c.json);
        checker.checkNow();
        EXPECT_EQ(checker.getLatestVersion(), c.latestAfter) << c.what;
    }
}

TEST(UpdateChecker, ShutdownCancelsAHangingRequest)
{
    std::atomic<bool> requestStarted{false};
    std::atomic<bool> sawCancel{false};

    Checker::Options options;
    options.siteRoot = "https://site.test";
    options.clock = [] { return t0; };
    // A request that only ends when it is cancelled: if shutting down did not cancel it, the
    // destructor would never return.
    options.fetch = [&](const juce::String&, const juce::String&, quarn::net::RequestCanceller& canceller)
    {
        requestStarted = true;
        while (!canceller.isCancelled())
            juce::Thread::sleep(1);
        sawCancel = true;
        return JsonReply{};
    };

    auto checker = std::make_unique<Checker>(std::move(options));
    checker->requestCheck();
    checker->timerCallback();
    // The worker has to be inside the request before shutdown begins; otherwise it might end
    // without fetching and sawCancel would stay false.
    ASSERT_TRUE(updatetest::waitUntil([&] { return requestStarted.load(); }));

    // Destroying the checker waits for the worker to finish, so the flag is settled when it is
    // read next.
    checker.reset();
    EXPECT_TRUE(sawCancel.load());
}

TEST(UpdateChecker, ShutdownWakesAnIdleWorker)
{
    FakeSite site;
    std::atomic<std::int64_t> clock{t0};
    auto checker = std::make_unique<Checker>(optionsFor(site, clock));
    checker->requestCheck();
    checker->timerCallback();
    ASSERT_TRUE(updatetest::waitUntil([&] { return checker->getCompletedChecks() == 1; }));

    // The worker now sleeps in its 60 s wait: unless shutting down wakes it, the destructor
    // sits out that whole wait.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    // Half of the 60 s wait: wide enough for a slow machine, yet a worker that sleeps through its
    // wait still fails.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 30000.0);
}
} // namespace
