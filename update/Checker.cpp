#include "update/Checker.h"

#include "platform/Platform.h"
#include "update/SiteRoot.h"
#include "update/Version.h"

namespace quarn::update
{
namespace
{
Checker* sharedChecker = nullptr;

// True when `now` lies more than a day after `last`. A clock set back (now before last) waits
// until it is a day past `last` again; the difference is taken unsigned so it cannot overflow.
bool moreThanADayLater(std::int64_t now, std::int64_t last)
{
    return now > last && static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(last) >
                             static_cast<std::uint64_t>(Checker::minimumIntervalMs);
}
} // namespace

Checker::Checker(Options options)
    : juce::Thread("Update check"), productKey(options.productKey), currentVersion(options.currentVersion),
      siteRoot(options.siteRoot.isNotEmpty() ? options.siteRoot : quarn::siteRoot()),
      fetch(options.fetch ? std::move(options.fetch)
                          : Fetch([](const juce::String& url, const juce::String& method, net::RequestCanceller& c)
                                  { return net::requestJson(url, method, &c); })),
      clock(options.clock ? std::move(options.clock) : Clock(&platform::wallClockMs)),
      shutdownWaitMs(options.shutdownWaitMs)
{
    startTimer(timerIntervalMs);
}

Checker::~Checker()
{
    stopTimer();
    if (sharedChecker == this)
        sharedChecker = nullptr;

    // Never kill the worker: ask it to go, abort its request and wake it from its wait. Killing
    // would leave the network library's locks held for whatever runs next in the host.
    signalThreadShouldExit();
    canceller.cancel();
    wakeEvent.signal();
    if (!waitForThreadToExit(shutdownWaitMs))
        waitForThreadToExit(-1);
}

Checker& Checker::shared()
{
    if (sharedChecker == nullptr)
        sharedChecker = new Checker(Options{});
    return *sharedChecker;
}

void Checker::requestCheck()
{
    checkWanted = true;
}

juce::String Checker::getLatestVersion() const
{
    const juce::ScopedLock sl(lock);
    return latestVersion;
}

void Checker::timerCallback()
{
    if (checkWanted.exchange(false))
    {
        const auto now = clock();
        const juce::ScopedLock sl(lock);
        if (moreThanADayLater(now, lastCheckMs))
        {
            lastCheckMs = now;
            requestPending = true;
        }
    }

    bool pending = false;
    {
        const juce::ScopedLock sl(lock);
        pending = requestPending;
    }
    if (!pending || threadShouldExit())
        return;

    if (!isThreadRunning())
        startThread(juce::Thread::Priority::low);
    wakeEvent.signal();
}

void Checker::run()
{
    while (!threadShouldExit())
    {
        wakeEvent.wait(workerWaitMs);
        if (threadShouldExit())
            return;

        bool pending = false;
        {
            const juce::ScopedLock sl(lock);
            std::swap(pending, requestPending);
        }
        if (pending)
            checkNow();
    }
}

juce::String Checker::versionFromReply(const net::JsonReply& reply) const
{
    if (reply.status != 200)
        return {};
    const auto entry = reply.json.getProperty(juce::Identifier(productKey), {});
    const auto version = entry.getProperty("version", {});
    // Only a short text of digits and dots: a number, an object or anything longer is not a
    // version this product can name in its notice.
    if (!version.isString())
        return {};
    const auto text = version.toString();
    return isPlainVersion(text) ? text : juce::String();
}

void Checker::checkNow()
{
    const auto reply = fetch(siteRoot + "/versions.json", "GET", canceller);
    const auto version = versionFromReply(reply);
    if (version.isNotEmpty())
    {
        const juce::ScopedLock sl(lock);
        latestVersion = isNewerVersion(version, currentVersion) ? version : juce::String();
    }
    ++completedChecks;
}
} // namespace quarn::update
