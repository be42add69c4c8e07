#include "platform/JoinedThreads.h"

#include <pthread.h>

#include <ctime>
#include <mutex>
#include <vector>

// The C library's own pthread_detach, reached through the linker's --wrap.
extern "C" int __real_pthread_detach(pthread_t thread);
extern "C" __attribute__((visibility("hidden"))) int __wrap_pthread_detach(pthread_t thread);

namespace
{
// An ending thread needs a few microseconds of processor time; this leaves room for a machine
// that is busy many times over. Threads still running after it (a host that unloads the module
// without releasing its instances first) are left to run: waiting longer would only hang the host.
constexpr int unloadWaitMs = 10000;

class Ledger
{
public:
    void add(pthread_t thread)
    {
        auto remembered = take();
        joinWhere(remembered, [](pthread_t t) { return pthread_tryjoin_np(t, nullptr) == 0; });
        remembered.push_back(thread);
        giveBack(remembered);
    }

    // Joins without holding the lock: a thread that starts another one while it ends must not
    // wait for the joiner.
    int joinUntil(const timespec* deadline)
    {
        auto remembered = take();
        const auto self = pthread_self();
        joinWhere(remembered,
                  [deadline, self](pthread_t t)
                  {
                      if (pthread_equal(t, self) != 0)
                          return false;
                      return (deadline != nullptr ? pthread_clockjoin_np(t, nullptr, CLOCK_MONOTONIC, deadline)
                                                  : pthread_tryjoin_np(t, nullptr)) == 0;
                  });
        const int running = static_cast<int>(remembered.size());
        giveBack(remembered);
        return running;
    }

    // The threads still running are detached after all, so that they free what they hold
    // whenever they end.
    void detachTheRest()
    {
        for (const auto thread : take())
            __real_pthread_detach(thread);
    }

private:
    template <typename Join> static void joinWhere(std::vector<pthread_t>& list, Join join)
    {
        std::vector<pthread_t> running;
        for (const auto thread : list)
            if (!join(thread))
                running.push_back(thread);
        list.swap(running);
    }

    std::vector<pthread_t> take()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        std::vector<pthread_t> taken;
        taken.swap(threads);
        return taken;
    }

    void giveBack(const std::vector<pthread_t>& list)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        threads.insert(threads.end(), list.begin(), list.end());
    }

    std::mutex mutex;
    std::vector<pthread_t> threads;
};

// Never destroyed: JUCE may still start or stop a thread while the binary's statics go.
Ledger& ledger()
{
    static auto* instance = new Ledger();
    return *instance;
}

// Built when the binary is loaded, so destroyed after every singleton built later (the
// diagnostics log, the update checker) has stopped its thread.
struct JoinAtUnload
{
    ~JoinAtUnload()
    {
        platform::joinEndedThreads(unloadWaitMs);
        ledger().detachTheRest();
    }
} joinAtUnload;
} // namespace

int __wrap_pthread_detach(pthread_t thread)
{
    ledger().add(thread);
    return 0;
}

namespace platform
{
int joinEndedThreads(int limitMs)
{
    if (limitMs <= 0)
        return ledger().joinUntil(nullptr);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += limitMs / 1000;
    deadline.tv_nsec += static_cast<long>(limitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return ledger().joinUntil(&deadline);
}
} // namespace platform
