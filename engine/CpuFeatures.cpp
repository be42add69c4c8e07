#include "engine/CpuFeatures.h"

#include "engine/FastMathSimd.h"

bool cpuHasAvx() noexcept
{
#if KORVANE_ENGINE_SSE2 && (defined(__GNUC__) || defined(__clang__))
    // The check includes the system's support for the wide registers (OSXSAVE and XCR0).
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

bool cpuHasAvx2() noexcept
{
#if KORVANE_ENGINE_SSE2 && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
