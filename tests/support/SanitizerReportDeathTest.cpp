// Built only into the AddressSanitizer/UndefinedBehaviorSanitizer build (scripts/asan.sh): proves
// that a memory fault or undefined behaviour there really ends the program with a report, so a
// green run of that build means the suite ran clean, not that the reports went nowhere.

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_SANITIZED_BUILD 1
#endif
#endif

#if defined(KORVANE_SANITIZED_BUILD)

#include <gtest/gtest.h>

#include <climits>

namespace
{
// Nothing to destroy: the second delete goes straight to the allocator, which must catch it.
struct Victim
{
    int a = 1, b = 2;
};

TEST(SanitizerReportDeathTest, FreeingAnObjectTwiceIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // Held in a volatile slot so that neither the compiler nor its warnings see through.
            Victim* volatile victim = new Victim;
            delete victim;
            delete victim;
        },
        "AddressSanitizer: attempting double-free");
}

TEST(SanitizerReportDeathTest, SignedOverflowIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            volatile int largest = INT_MAX;
            volatile int beyond = largest + 1;
            (void)beyond;
        },
        "signed integer overflow");
}
} // namespace

#endif
