#include "platform/JoinedThreads.h"

#include <pthread.h>

#include <array>
#include <ctime>
#include <mutex>

// The C library's own pthread_detach, reached through the linker's --wrap.
extern "C" int __real_pthread_detach(pthread_t thread);
extern "C" __attribute__((visibility("hidden"))) int __wrap_pthread_detach(pthread_t thread);

namespace
{
// An ending thread needs a few microseconds of processor time; this leaves room for a machine
// that is busy many times over. Threads still running after it (a host that unloads the module
// without releasing its instances first) are left to run: waiting longer would only hang the host.
constexpr int unloadWaitMs = 10000;

timespec deadlineAfter(int limitMs)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += limitMs / 1000;
    deadline.tv_nsec += static_cast<long>(limitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// A fixed table, built before any code runs and holding no memory of its own: it is still there
// while the binary's other statics are destroyed, and a module leaves nothing behind when it goes.
class Ledger
{
public:
    static constexpr std::size_t capacity = 256;
    using List = std::array<pthread_t, capacity>;

    ~Ledger()
    {
        const auto deadline = deadlineAfter(unloadWaitMs);
        joinUntil(&deadline);
        // Threads still running are detached after all, so they free what they hold when they end.
        List left{};
        for (std::size_t i = 0, n = take(left); i < n; ++i)
            __real_pthread_detach(left[i]);
    }

    void add(pthread_t thread)
    {
        List list{};
        auto count = take(list);
        count = joinWhere(list, count, [](pthread_t t) { return pthread_tryjoin_np(t, nullptr) == 0; });
        if (count < capacity)
            list[count++] = thread;
        else
            __real_pthread_detach(thread); // more running threads than any JUCE program starts
        giveBack(list, count);
    }

    // Joins without holding the lock: a thread that starts another one while it ends must not
    // wait for the joiner.
    int joinUntil(const timespec* deadline)
    {
        List list{};
        auto count = take(list);
        const auto self = pthread_self();
        count = joinWhere(list, count,
                          [deadline, self](pthread_t t)
                          {
                              if (pthread_equal(t, self) != 0)
                                  return false;
                              return (deadline != nullptr ? pthread_clockjoin_np(t, nullptr, CLOCK_MONOTONIC, deadline)
                                                          : pthread_tryjoin_np(t, nullptr)) == 0;
                          });
        giveBack(list, count);
        std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(size);
    }

private:
    // Keeps the threads that `join` did not join, in order; returns how many.
    template <typename Join> static std::size_t joinWhere(List& list, std::size_t count, Join join)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (!join(list[i]))
                list[kept++] = list[i];
        return kept;
    }

    std::size_t take(List& into)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (std::size_t i = 0; i < size; ++i)
            into[i] = threads[i];
        const auto taken = size;
        size = 0;
        return taken;
    }

    void giveBack(const List& list, std::size_t count)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (size < capacity)
                threads[size++] = list[i];
            else
                __real_pthread_detach(list[i]);
        }
    }

    std::mutex mutex;
    List threads{};
    std::size_t size = 0;
};

// Built when the binary is loaded, so destroyed after every singleton built later (the
// diagnostics log, the update checker) has stopped its thread.
Ledger ledger;
} // namespace

int __wrap_pthread_detach(pthread_t thread)
{
    ledger.add(thread);
    return 0;
}

namespace platform
{
int joinEndedThreads(int limitMs)
{
    if (limitMs <= 0)
        return ledger.joinUntil(nullptr);
    const auto deadline = deadlineAfter(limitMs);
    return ledger.joinUntil(&deadline);
}
} // namespace platform
