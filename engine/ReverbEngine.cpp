#include "engine/ReverbEngine.h"

#include "engine/CpuFeatures.h"
#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace
{
constexpr std::array<float, ReverbEngine::numLines> lineLengthsMs{29.7f, 37.1f, 41.1f, 43.7f,
                                                                  53.3f, 59.9f, 67.7f, 73.1f};
constexpr std::array<float, ReverbEngine::numDiffusers> diffuserLengthsMs{4.7f, 3.6f, 12.7f, 9.3f};

constexpr double twoPi = 2.0 * 3.14159265358979323846;
constexpr float twoPiFloat = 6.28318530717958647692f;

// The longest loop (73.1 ms at size 1.6 plus modulation) must fit.
constexpr double lineSeconds = 0.2;
// Far more than the diffusers' 13 ms: the longer their buffers, the less often a run wraps
// around their end and goes in pieces (a quarter as often as with buffers for 30 ms).
constexpr double diffuserSeconds = 0.1;
constexpr double preDelaySeconds = 0.25;

// 17 floats: one cache line and a bit, so the eight lines' write positions land in different
// cache sets and never alias within a page.
constexpr int lineStagger = 17;
constexpr int renormaliseEvery = 4096;

// Calls in which the lines stay with the input after new settings dropped outputs ahead: at
// 32-sample calls about 10 ms, longer than the gap between two automation points.
constexpr int aheadPauseCalls = 16;

bool sameSettings(const ReverbEngine::Settings& a, const ReverbEngine::Settings& b) noexcept
{
    return a.time == b.time && a.size == b.size && a.tone == b.tone && a.preDelayMs == b.preDelayMs &&
           a.lowCut == b.lowCut && a.movement == b.movement && a.natural == b.natural;
}

// The last stamp handed out for input filters (see ReverbEngine::inputStamp); lock-free, so
// setParameters may take one on the audio thread.
std::atomic<std::uint64_t> lastInputStamp{0};

// A run's few dozen samples copied inline: a library call and its set-up cost more than the copy.
// The empty statements hide the count from the optimiser, which would turn the loops back into a
// call to memcpy. Out of line: one copy of the code for every caller.
[[gnu::noinline]] void copyRun(float* __restrict to, const float* __restrict from, int count) noexcept
{
    int i = 0;
#if KORVANE_ENGINE_SSE2
    for (; i + 16 <= count; i += 16)
    {
        const __m128 a = _mm_loadu_ps(from + i), b = _mm_loadu_ps(from + i + 4);
        const __m128 c = _mm_loadu_ps(from + i + 8), d = _mm_loadu_ps(from + i + 12);
        _mm_storeu_ps(to + i, a);
        _mm_storeu_ps(to + i + 4, b);
        _mm_storeu_ps(to + i + 8, c);
        _mm_storeu_ps(to + i + 12, d);
        __asm__("" : "+r"(i));
    }
    for (; i + 4 <= count; i += 4)
    {
        _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
        __asm__("" : "+r"(i));
    }
#endif
    for (; i < count; ++i)
    {
        to[i] = from[i];
        __asm__("" : "+r"(i));
    }
}

#if KORVANE_ENGINE_SSE2
// The shared input filters load a section's seven fields as floats side by side.
static_assert(sizeof(Biquad) == 7 * sizeof(float) && offsetof(Biquad, a1) == 3 * sizeof(float) &&
                  offsetof(Biquad, s2) == offsetof(Biquad, s1) + sizeof(float),
              "Biquad's fields must lie side by side in this order");
#endif
} // namespace

void ReverbEngine::prepare(double newSampleRate)
{
    ahead.count = 0; // the lines are new: nothing to go back to
    // Apart from the engine's state, which every run reads and writes: held inside it, the outputs
    // shared cache sets with the lines' state in some heap layouts.
    if (ahead.storage == nullptr)
    {
        ahead.storage = std::make_unique<float[]>(2 * maxAhead + 16);
        float* const start = ahead.storage.get();
        ahead.left = start + ((16 - (reinterpret_cast<std::uintptr_t>(start) / sizeof(float)) % 16) % 16);
        ahead.right = ahead.left + maxAhead;
    }
    ahead.pause = 0;
    hasApplied = false; // the rate may be new
    sampleRate = newSampleRate;
    sampleRateFloat = static_cast<float>(newSampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        lines[(size_t)i].prepare(lineSeconds, sampleRate, i * lineStagger);

        const double rate = 0.11 + 0.07 * i;
        const double w = twoPi * rate / sampleRate;
        oscillators.rotCos[(size_t)i] = static_cast<float>(std::cos(w));
        oscillators.rotSin[(size_t)i] = static_cast<float>(std::sin(w));
        oscillators.x[(size_t)i] = std::cos(twoPiFloat * static_cast<float>(i) * 0.125f);
        oscillators.y[(size_t)i] = std::sin(twoPiFloat * static_cast<float>(i) * 0.125f);

        baseMs[(size_t)i] = lineLengthsMs[(size_t)i];
    }

    for (int j = 0; j < numDiffusers; ++j)
    {
        diffusers[(size_t)j].prepare(diffuserSeconds, sampleRate);
        diffuserMs[(size_t)j] = diffuserLengthsMs[(size_t)j];
        diffuserSamples[(size_t)j] =
            std::max(1, static_cast<int>(std::lround(diffuserLengthsMs[(size_t)j] * 0.001 * sampleRate)));
    }

    preDelay.prepare(preDelaySeconds, sampleRate);

    wideVectors = cpuHasAvx() && wideLinesBuilt();
    reset();
    Settings defaults;
    defaults.natural = natural;
    setParameters(defaults);
}

void ReverbEngine::reset() noexcept
{
    // The oscillators keep running through a reset: they must stand where the input is.
    dropAhead();
    readAhead.valid = false;
    for (auto& line : lines)
        line.clear();
    for (auto& diffuser : diffusers)
        diffuser.clear();
    preDelay.clear();

    dampState.fill(0.0f);
    lowState.fill(0.0f);

    lowCutFirst.reset();
    lowCutSecond.reset();
    toneLowPass.reset();
    naturalShelf.reset();
}

void ReverbEngine::setParameters(const Settings& settings)
{
    // The same values give the same coefficients, bit for bit, and touch no state.
    if (hasApplied && sameSettings(settings, applied))
        return;
    applied = settings;
    hasApplied = true;

    // Outputs ahead about to be dropped, or a pause still on: settings that move.
    if (ahead.count > 0 || ahead.pause > 0)
        ahead.pause = aheadPauseCalls;
    dropAhead();
    natural = settings.natural;
    movement = settings.movement;
    const float size = settings.size, tone = settings.tone, lowCut = settings.lowCut;
    const float T = std::max(settings.time, 0.1f);

    for (int i = 0; i < numLines; ++i)
    {
        const float L = size * baseMs[(size_t)i] * 0.001f;
        // A loop of length L loses 60 dB in T seconds.
        feedback[(size_t)i] = static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(L) / T));
        delaySamples[(size_t)i] = sampleRateFloat * L + 2.0f;
    }

    preSamples = std::max(1, static_cast<int>(std::lround(settings.preDelayMs * 0.001 * sampleRate)));
    damping = cutoffCoefficient(tone, sampleRate);

    designBiquad(lowCutFirst, BiquadType::highPass, sampleRate, lowCut, 0.54, 0.0);
    designBiquad(lowCutSecond, BiquadType::highPass, sampleRate, lowCut, 1.31, 0.0);

    lowCoef = cutoffCoefficient(std::clamp(1.7f * lowCut, 220.0f, 900.0f), sampleRate);
    lowAmount = natural ? 0.12f : 0.26f;

    // A run may last as long as every read of its samples lands before the run's first write and
    // after its last one (wrapped), with a few samples to spare for the modulation and rounding.
    const float depth = std::fabs(movement * 0.0006f * sampleRateFloat) * 1.01f;
    const auto shortest = *std::min_element(delaySamples.begin(), delaySamples.end());
    const auto longest = *std::max_element(delaySamples.begin(), delaySamples.end());
    int room = std::min(static_cast<int>(std::floor(shortest - depth)) - 8,
                        lines[0].size() - static_cast<int>(std::ceil(longest + depth)) - 8);
    for (size_t j = 0; j < numDiffusers; ++j)
        room = std::min({room, diffuserSamples[j], diffusers[j].size() - diffuserSamples[j]});
    runLength = std::clamp(room, 1, maxRun);

    designBiquad(toneLowPass, BiquadType::lowPass, sampleRate, std::min(0.45 * sampleRate, 1.4 * tone), 0.7, 0.0);
    designBiquad(naturalShelf, BiquadType::highShelf, sampleRate, std::min(0.49 * sampleRate, 2000.0), 0.6, -1.5);
    inputStamp = lastInputStamp.fetch_add(1, std::memory_order_relaxed) + 1;
    inputSeries =
        seriesCoefficients(lowCutFirst, natural ? toneLowPass : lowCutSecond, natural ? naturalShelf : toneLowPass);
    setWideLanes();
}

void ReverbEngine::setWideLanes() noexcept
{
    auto fill = [](float(&lanes)[8], float value) noexcept { std::fill(std::begin(lanes), std::end(lanes), value); };
    for (size_t k = 0; k < numLines; ++k)
        fill(wideLanes.feedback[k], feedback[k]);
    fill(wideLanes.damping, damping);
    fill(wideLanes.lowCoef, lowCoef);
    fill(wideLanes.lowAmount, lowAmount);
    fill(wideLanes.modulationDepth, movement * 0.0006f * sampleRateFloat);
}

float ReverbEngine::diffuseInput(float input) noexcept
{
    float y = lowCutFirst.process(input);
    if (natural)
        y = naturalShelf.process(toneLowPass.process(y));
    else
        y = toneLowPass.process(lowCutSecond.process(y));

    preDelay.write(y);
    float d = preDelay.read(preSamples);

    // The diffusers have one length and are written together, so they share the first one's write
    // position.
    const int writeIndex = diffusers[0].writeIndex;
    const int mask = diffusers[0].mask;
    for (size_t j = 0; j < numDiffusers; ++j)
    {
        float* const buffer = diffusers[j].buffer;
        const float delayed = buffer[(writeIndex - diffuserSamples[j]) & mask];
        const float w = d + diffusion * delayed;
        buffer[writeIndex] = w;
        d = delayed - diffusion * w;
    }
    diffusers[0].writeIndex = (writeIndex + 1) & mask;
    return d;
}

void ReverbEngine::processSample(float input, float& left, float& right) noexcept
{
    if (ahead.count > 0)
    {
        ReverbEngine* const self = this;
        float* const to[2] = {&left, &right};
        takeAheadShared(&self, 1, &input, to, to + 1, 1, nullptr, nullptr);
        return;
    }
    const float d = diffuseInput(input);

    float l, r;
    runLines(0.5f * d, l, r);

    if (natural)
    {
        left = (l - 0.3f * r) * 0.9578f;
        right = (r - 0.3f * l) * 0.9578f;
    }
    else
    {
        left = l;
        right = r;
    }
}

void ReverbEngine::process(const float* input, float* left, float* right, int n) noexcept
{
    ReverbEngine* const self = this;
    processShared(&self, 1, input, &left, &right, n);
}

void ReverbEngine::process(const float* input, float* left, float* right, int n, const float*& whereLeft,
                           const float*& whereRight) noexcept
{
    ReverbEngine* const self = this;
    processShared(&self, 1, input, &left, &right, n, &whereLeft, &whereRight);
}

void ReverbEngine::processShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                                 float* const* right, int n) noexcept
{
    processShared(engines, m, input, left, right, n, nullptr, nullptr);
}

void ReverbEngine::processShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                                 float* const* right, int n, const float** whereLeft, const float** whereRight) noexcept
{
    if (whereLeft != nullptr)
        for (int e = 0; e < m; ++e)
        {
            whereLeft[e] = left[e];
            whereRight[e] = right[e];
        }

    // Up to maxTogether engines run over the same runs: their input filters four at a time, then
    // the diffusers and lines of all of them in one call. Where the runs are cut changes nothing
    // an engine gives.
    for (int first = 0; first < m; first += maxTogether)
    {
        ReverbEngine* const* together = engines + first;
        const int size = std::min(maxTogether, m - first);
        int run = maxRun;
        bool allWide = true;
        for (int e = 0; e < size; ++e)
        {
            run = std::min(run, together[e]->runLength);
            allWide = allWide && together[e]->wideVectors;
        }

        // Engines whose lines are where their input is, or the same number of outputs ahead of
        // it, go on together; otherwise (seldom: a layer that ran alone while its level moved)
        // each goes on alone.
        const int waiting = together[0]->ahead.count;
        bool sameWaiting = true;
        for (int e = 1; e < size; ++e)
            sameWaiting = sameWaiting && together[e]->ahead.count == waiting;
        if (!sameWaiting)
        {
            goOnApart(together, size, input, left + first, right + first, n);
            continue;
        }

        // The outputs stay where they are when the call takes them from one place, the lines'
        // buffers or the rows.
        int done = 0;
        if (waiting > 0)
        {
            done = std::min(waiting, n);
            const bool inPlace = done == n && whereLeft != nullptr;
            takeAheadShared(together, size, input, left + first, right + first, done,
                            inPlace ? whereLeft + first : nullptr, inPlace ? whereRight + first : nullptr);
        }
        if (done >= n)
            continue;
        if (const int length = aheadLength(together, size, n - done); length > n - done)
        {
            float* aheadLeft[maxTogether];
            float* aheadRight[maxTogether];
            for (int e = 0; e < size; ++e)
            {
                aheadLeft[e] = left[first + e] + done;
                aheadRight[e] = right[first + e] + done;
            }
            const bool inPlace = done == 0 && whereLeft != nullptr;
            runAheadShared(together, size, input + done, aheadLeft, aheadRight, n - done, length,
                           inPlace ? whereLeft + first : nullptr, inPlace ? whereRight + first : nullptr);
            continue;
        }

        float injected[maxTogether][maxRun];
        for (int start = done; start < n; start += run)
        {
            const int count = std::min(run, n - start);
            const float* sources[maxTogether];
            for (int group = 0; group < size; group += maxShared)
                filterShared(together + group, std::min(maxShared, size - group), input + start, injected + group,
                             sources + group, count);
            if (allWide)
            {
                diffuseAndRunLinesWideEach(together, size, sources, injected[0], left + first, right + first, start,
                                           count, start + count < n ? 0 : n);
                continue;
            }
            for (int e = 0; e < size; ++e)
                together[e]->diffuseAndRunLines(sources[e], injected[e], left[first + e] + start,
                                                right[first + e] + start, count);
        }
        if (!allWide || n <= 0)
            for (int e = 0; e < size; ++e)
                together[e]->prefetchNextRun(n);
    }
}

void ReverbEngine::diffuseAndRunLines(const float* source, float* injected, float* left, float* right,
                                      int count) noexcept
{
    if (wideVectors)
    {
        diffuseAndRunLinesWide(source, injected, left, right, count);
        return;
    }
    if (source != injected)
        copyRun(injected, source, count);
    diffuseNarrow(injected, count);
    runLinesNarrowAndMix(injected, left, right, count);
}

void ReverbEngine::runLinesNarrowAndMix(const float* injected, float* left, float* right, int count) noexcept
{
    if (!natural)
    {
        runLinesOver(injected, left, right, count);
        return;
    }

    float l[maxRun], r[maxRun];
    runLinesOver(injected, l, r, count);
    for (int i = 0; i < count; ++i)
    {
        left[i] = (l[i] - 0.3f * r[i]) * 0.9578f;
        right[i] = (r[i] - 0.3f * l[i]) * 0.9578f;
    }
}

bool ReverbEngine::SharedLanes::holds(ReverbEngine* const* engines, int m) const noexcept
{
    if (size != m)
        return false;
    for (int e = 0; e < m; ++e)
        if (members[e] != engines[e] || stamps[e] != engines[e]->inputStamp)
            return false;
    return true;
}

void ReverbEngine::SharedLanes::build(ReverbEngine* const* engines, int m) noexcept
{
    size = m;
    for (int e = 0; e < maxShared; ++e)
    {
        if (e < m)
        {
            ReverbEngine& engine = *engines[e];
            members[e] = &engine;
            stamps[e] = engine.inputStamp;
            sections[0][e] = &engine.lowCutFirst;
            sections[1][e] = engine.natural ? &engine.toneLowPass : &engine.lowCutSecond;
            sections[2][e] = engine.natural ? &engine.naturalShelf : &engine.toneLowPass;
            continue;
        }
        members[e] = nullptr;
        stamps[e] = 0;
        for (int k = 0; k < stages; ++k)
        {
            standIns[k] = Biquad{};
            sections[k][e] = &standIns[k];
        }
    }
    for (int k = 0; k < stages; ++k)
        for (int e = 0; e < maxShared; ++e)
        {
            const Biquad& section = *sections[k][e];
            b0[k][e] = section.b0;
            b1[k][e] = section.b1;
            b2[k][e] = section.b2;
            a1[k][e] = section.a1;
            a2[k][e] = section.a2;
        }
}

template <bool feedOnly>
void ReverbEngine::filterShared(ReverbEngine* const* engines, int m, const float* input, float (*injected)[maxRun],
                                const float** sources, int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    // One engine alone gains nothing from the lanes: its own three sections share one register.
    if (m == 1)
    {
        if constexpr (feedOnly)
            engines[0]->feedFilters(input, count);
        else
            sources[0] = engines[0]->filterRun(input, injected[0], count);
        return;
    }

    // The engines' three input filters side by side, one engine to a lane, each lane the
    // operations of Biquad::process, and each engine's pre-delay. The group's lanes, as the first
    // engine holds them, are rebuilt only when the group or its settings change.
    SharedLanes& shared = engines[0]->sharedLanes;
    if (!shared.holds(engines, m))
        shared.build(engines, m);

    constexpr int stages = SharedLanes::stages;
    __m128 b0[stages], b1[stages], b2[stages], a1[stages], a2[stages], s1[stages], s2[stages];
    for (int k = 0; k < stages; ++k)
    {
        b0[k] = _mm_load_ps(shared.b0[k]);
        b1[k] = _mm_load_ps(shared.b1[k]);
        b2[k] = _mm_load_ps(shared.b2[k]);
        a1[k] = _mm_load_ps(shared.a1[k]);
        a2[k] = _mm_load_ps(shared.a2[k]);
        // (s1, s2) lie side by side in each section: one pair load per lane.
        Biquad* const* lane = shared.sections[k];
        const __m128 firstTwo =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&lane[0]->s1)),
                         reinterpret_cast<const __m64*>(&lane[1]->s1));
        const __m128 lastTwo =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&lane[2]->s1)),
                         reinterpret_cast<const __m64*>(&lane[3]->s1));
        s1[k] = _mm_shuffle_ps(firstTwo, lastTwo, _MM_SHUFFLE(2, 0, 2, 0));
        s2[k] = _mm_shuffle_ps(firstTwo, lastTwo, _MM_SHUFFLE(3, 1, 3, 1));
    }

    // The filters never hear the pre-delays: they run over the whole run first, and each
    // engine's pre-delay follows on its own lane.
    alignas(16) float filtered[maxRun][maxShared];
    for (int i = 0; i < count; ++i)
    {
        __m128 x = _mm_set1_ps(input[i]);
        for (int k = 0; k < stages; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(b0[k], x), s1[k]);
            s1[k] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1[k], x), _mm_mul_ps(a1[k], y)), s2[k]);
            s2[k] = _mm_sub_ps(_mm_mul_ps(b2[k], x), _mm_mul_ps(a2[k], y));
            x = y;
        }
        _mm_store_ps(filtered[i], x);
    }
    // The lanes become each engine's row, four samples at a time (a transpose). Where it can, a
    // row goes straight into its engine's pre-delay buffer and the engine's source is read from
    // there; otherwise into the engine's row, which then goes through its pre-delay in place.
    float* rows[maxShared];
    for (int e = 0; e < m; ++e)
    {
        float* const at = engines[e]->preDelayWritesAt(count);
        rows[e] = at != nullptr ? at : injected[e];
    }
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128 r0 = _mm_load_ps(filtered[i]), r1 = _mm_load_ps(filtered[i + 1]);
        __m128 r2 = _mm_load_ps(filtered[i + 2]), r3 = _mm_load_ps(filtered[i + 3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 byEngine[maxShared] = {r0, r1, r2, r3};
        for (int e = 0; e < m; ++e)
            _mm_storeu_ps(rows[e] + i, byEngine[e]);
    }
    for (; i < count; ++i)
        for (int e = 0; e < m; ++e)
            rows[e][i] = filtered[i][e];
    for (int e = 0; e < m; ++e)
    {
        if constexpr (feedOnly)
            engines[e]->feedPreDelay(rows[e], count);
        else if (rows[e] == injected[e])
        {
            engines[e]->preDelayRun(injected[e], count);
            sources[e] = injected[e];
        }
        else
            sources[e] = engines[e]->preDelayReadBack(injected[e], count);
    }

    // (s1, s2) lie side by side in each section: one pair per lane.
    for (int k = 0; k < stages; ++k)
    {
        Biquad* const* lane = shared.sections[k];
        const __m128 firstTwo = _mm_unpacklo_ps(s1[k], s2[k]), lastTwo = _mm_unpackhi_ps(s1[k], s2[k]);
        _mm_storel_pi(reinterpret_cast<__m64*>(&lane[0]->s1), firstTwo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&lane[1]->s1), firstTwo);
        _mm_storel_pi(reinterpret_cast<__m64*>(&lane[2]->s1), lastTwo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&lane[3]->s1), lastTwo);
    }
#else
    for (int e = 0; e < m; ++e)
    {
        if constexpr (feedOnly)
            engines[e]->feedFilters(input, count);
        else
            sources[e] = engines[e]->filterRun(input, injected[e], count);
    }
#endif
}

const float* ReverbEngine::filterRun(const float* input, float* injected, int count) noexcept
{
    // Filters, then the pre-delay one sample after the other (each read follows its own write).
    // Without vectors the filters run on local copies, so their states stay in registers rather
    // than going through memory every sample (the compiler cannot tell the line from the filters).
#if KORVANE_ENGINE_SSE2
    // The filters never hear the pre-delay: they run over the whole run first, the three side by
    // side, and the pre-delay follows. Where it can, the filters write straight into the
    // pre-delay's buffer and the source is read from there.
    float* const at = preDelayWritesAt(count);
    processSeriesOfThree(inputSeries, lowCutFirst, natural ? toneLowPass : lowCutSecond,
                         natural ? naturalShelf : toneLowPass, input, at != nullptr ? at : injected, count);
    if (at != nullptr)
        return preDelayReadBack(injected, count);
    preDelayRun(injected, count);
    return injected;
#else
    float* const preBuffer = preDelay.buffer;
    const int preMask = preDelay.mask;
    int preWrite = preDelay.writeIndex;
    Biquad first = lowCutFirst;
    Biquad second = natural ? toneLowPass : lowCutSecond;
    Biquad third = natural ? naturalShelf : toneLowPass;
    for (int i = 0; i < count; ++i)
    {
        preBuffer[preWrite] = third.process(second.process(first.process(input[i])));
        preWrite = (preWrite + 1) & preMask;
        injected[i] = preBuffer[(preWrite - preSamples) & preMask];
    }
    lowCutFirst = first;
    (natural ? toneLowPass : lowCutSecond) = second;
    (natural ? naturalShelf : toneLowPass) = third;
    preDelay.writeIndex = preWrite;
    return injected;
#endif
}

// ---- the lines ahead of the input ----------------------------------------------------------

int ReverbEngine::aheadLength(ReverbEngine* const* engines, int m, int n) noexcept
{
    bool paused = false;
    for (int e = 0; e < m; ++e)
    {
        int& pause = engines[e]->ahead.pause;
        paused = paused || pause > 0;
        pause = pause > 0 ? pause - 1 : 0;
    }
    if (paused)
        return n;

    int length = maxAhead;
    int run = maxRun;
    for (int e = 0; e < m; ++e)
    {
        const ReverbEngine& engine = *engines[e];
        // The runs read the pre-delay's outputs up to preSamples − 1 samples past the input, and
        // the call's own writes into its buffer must stay clear of what they read.
        if (n >= maxAhead || engine.preSamples <= 1 || engine.preSamples + 2 * maxAhead > engine.preDelay.size())
            return n;
        length = std::min(length, n + engine.preSamples - 1);
        run = std::min(run, engine.runLength);
    }
    // Only as far as goOnApart asks, when that still goes past the input.
    const int end = engines[0]->aheadEnd;
    if (end > n && end <= length)
        return end;
    // Whole runs only, where that still goes past the input: a short last run costs almost what
    // a whole one does.
    const int wholeRuns = length - length % run;
    return wholeRuns > n ? wholeRuns : length;
}

void ReverbEngine::goOnApart(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                             float* const* right, int n) noexcept
{
    // Each engine whose outputs run out in this call runs its lines on to where those of the
    // engine furthest ahead end (or, when every engine's run out, all to one place past the
    // call): from then on they wait the same number again and go on together.
    int furthest = 0, fewest = maxAhead;
    for (int e = 0; e < m; ++e)
    {
        furthest = std::max(furthest, engines[e]->ahead.count);
        fewest = std::min(fewest, engines[e]->ahead.count);
    }
    for (int e = 0; e < m; ++e)
    {
        const int waiting = engines[e]->ahead.count;
        if (waiting < n)
            engines[e]->aheadEnd = furthest > n ? furthest - waiting : maxAhead + fewest - waiting;
    }

    // Those that wait the same number still go on together.
    bool gone[maxTogether] = {};
    for (int e = 0; e < m; ++e)
    {
        if (gone[e])
            continue;
        ReverbEngine* alike[maxTogether];
        float* alikeLeft[maxTogether];
        float* alikeRight[maxTogether];
        int size = 0;
        for (int k = e; k < m; ++k)
            if (!gone[k] && engines[k]->ahead.count == engines[e]->ahead.count)
            {
                gone[k] = true;
                alike[size] = engines[k];
                alikeLeft[size] = left[k];
                alikeRight[size] = right[k];
                ++size;
            }
        processShared(alike, size, input, alikeLeft, alikeRight, n);
    }
    for (int e = 0; e < m; ++e)
        engines[e]->aheadEnd = 0;
}

void ReverbEngine::feedFilters(const float* input, int n) noexcept
{
#if KORVANE_ENGINE_SSE2
    for (int from = 0; from < n; from += maxRun)
    {
        const int count = std::min(maxRun, n - from);
        float filtered[maxRun];
        float* const at = preDelayWritesAt(count);
        processSeriesOfThree(inputSeries, lowCutFirst, natural ? toneLowPass : lowCutSecond,
                             natural ? naturalShelf : toneLowPass, input + from, at != nullptr ? at : filtered, count);
        feedPreDelay(at != nullptr ? at : filtered, count);
    }
#else
    float* const preBuffer = preDelay.buffer;
    const int preMask = preDelay.mask;
    int preWrite = preDelay.writeIndex;
    Biquad first = lowCutFirst;
    Biquad second = natural ? toneLowPass : lowCutSecond;
    Biquad third = natural ? naturalShelf : toneLowPass;
    for (int i = 0; i < n; ++i)
    {
        preBuffer[preWrite] = third.process(second.process(first.process(input[i])));
        preWrite = (preWrite + 1) & preMask;
    }
    lowCutFirst = first;
    (natural ? toneLowPass : lowCutSecond) = second;
    (natural ? naturalShelf : toneLowPass) = third;
    preDelay.writeIndex = preWrite;
#endif
}

void ReverbEngine::feedPreDelay(const float* filtered, int n) noexcept
{
    float* const buffer = preDelay.buffer;
    const int mask = preDelay.mask;
    const int write = preDelay.writeIndex;
    preDelay.writeIndex = (write + n) & mask;
    if (filtered == buffer + write)
        return;
    const int writesUntilEnd = std::min(n, mask + 1 - write);
    copyRun(buffer + write, filtered, writesUntilEnd);
    if (writesUntilEnd < n)
        copyRun(buffer, filtered + writesUntilEnd, n - writesUntilEnd);
}

const float* ReverbEngine::delayedRun(float* run, int back, int count) const noexcept
{
    const int from = (preDelay.writeIndex - back + 1 - preSamples) & preDelay.mask;
    if (__builtin_expect(preDelay.mask + 1 - from >= count, 1))
        return preDelay.buffer + from;
    return preDelayCopyWrapped(run, from, count);
}

void ReverbEngine::takeAheadShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                                   float* const* right, int n, const float** whereLeft,
                                   const float** whereRight) noexcept
{
    feedShared(engines, m, input, n);
    for (int e = 0; e < m; ++e)
    {
        Ahead& waiting = engines[e]->ahead;
        if (whereLeft != nullptr)
        {
            whereLeft[e] = waiting.left + waiting.first;
            whereRight[e] = waiting.right + waiting.first;
        }
        else
        {
            copyRun(left[e], waiting.left + waiting.first, n);
            copyRun(right[e], waiting.right + waiting.first, n);
        }
        waiting.first += n;
        waiting.count -= n;
    }
}

void ReverbEngine::runAheadShared(ReverbEngine* const* engines, int m, const float* input, float* const* left,
                                  float* const* right, int n, int length, const float** whereLeft,
                                  const float** whereRight) noexcept
{
    // The input filters and pre-delays take the call's samples first: the runs read them.
    feedShared(engines, m, input, n);

    float* aheadLeft[maxTogether];
    float* aheadRight[maxTogether];
    bool allWide = true;
    int run = maxRun;
    for (int e = 0; e < m; ++e)
    {
        ReverbEngine& engine = *engines[e];
        Ahead& kept = engine.ahead;
        AheadStart& before = engine.aheadStart;
        before.length = length;
        before.lineWrite = engine.lines[0].writeIndex;
        before.diffuserWrite = engine.diffusers[0].writeIndex;
        before.oscillators = engine.oscillators;
        before.dampState = engine.dampState;
        before.lowState = engine.lowState;
        aheadLeft[e] = kept.left;
        aheadRight[e] = kept.right;
        allWide = allWide && engine.wideVectors;
        run = std::min(run, engine.runLength);
    }

    float injected[maxTogether][maxRun];
    for (int start = 0; start < length; start += run)
    {
        const int count = std::min(run, length - start);
        const float* sources[maxTogether];
        for (int e = 0; e < m; ++e)
            sources[e] = engines[e]->delayedRun(injected[e], n - start, count);
        if (allWide)
        {
            diffuseAndRunLinesWideEach(engines, m, sources, injected[0], aheadLeft, aheadRight, start, count, 0);
            continue;
        }
        for (int e = 0; e < m; ++e)
            engines[e]->diffuseAndRunLines(sources[e], injected[e], aheadLeft[e] + start, aheadRight[e] + start, count);
    }

    for (int e = 0; e < m; ++e)
    {
        Ahead& kept = engines[e]->ahead;
        if (whereLeft != nullptr)
        {
            whereLeft[e] = kept.left;
            whereRight[e] = kept.right;
        }
        else
        {
            copyRun(left[e], kept.left, n);
            copyRun(right[e], kept.right, n);
        }
        kept.first = n;
        kept.count = length - n;
    }
}

void ReverbEngine::dropAhead() noexcept
{
    if (ahead.count <= 0)
        return;
    const int handedOut = aheadStart.length - ahead.count;
    ahead.count = 0;
    lines[0].writeIndex = aheadStart.lineWrite;
    diffusers[0].writeIndex = aheadStart.diffuserWrite;
    oscillators = aheadStart.oscillators;
    dampState = aheadStart.dampState;
    lowState = aheadStart.lowState;
    readAhead.valid = false;

    float injected[maxRun], left[maxRun], right[maxRun];
    for (int start = 0; start < handedOut; start += runLength)
    {
        const int count = std::min(runLength, handedOut - start);
        const float* const source = delayedRun(injected, handedOut - start, count);
        diffuseAndRunLines(source, injected, left, right, count);
    }
}

void ReverbEngine::feedShared(ReverbEngine* const* engines, int m, const float* input, int n) noexcept
{
    float unused[maxShared][maxRun];
    for (int from = 0; from < n; from += maxRun)
        for (int group = 0; group < m; group += maxShared)
            filterShared<true>(engines + group, std::min(maxShared, m - group), input + from, unused, nullptr,
                               std::min(maxRun, n - from));
}

float* ReverbEngine::preDelayWritesAt(int count) noexcept
{
    const int size = preDelay.mask + 1;
    const bool readsComeFirst = preSamples <= size - count;
    return readsComeFirst && preDelay.writeIndex <= size - count ? preDelay.buffer + preDelay.writeIndex : nullptr;
}

inline const float* ReverbEngine::preDelayReadBack(float* run, int count) noexcept
{
    preDelay.writeIndex = (preDelay.writeIndex + count) & preDelay.mask;
    return delayedRun(run, count, count);
}

const float* ReverbEngine::preDelayCopyWrapped(float* run, int from, int count) const noexcept
{
    const int readsUntilEnd = preDelay.mask + 1 - from;
    copyRun(run, preDelay.buffer + from, readsUntilEnd);
    copyRun(run + readsUntilEnd, preDelay.buffer, count - readsUntilEnd);
    return run;
}

void ReverbEngine::preDelayRun(float* run, int count) noexcept
{
    float* const buffer = preDelay.buffer;
    const int mask = preDelay.mask;
    const int distance = preSamples;
    const int write = preDelay.writeIndex;
    // Sample i reads what was written `distance` samples before it: this run's own sample
    // i + 1 − distance, or one from before the run. Unless the delay is so long that a read lands
    // on a place the run writes later, the run may write all its samples first and read them all
    // after: the same values, copied in at most two pieces each way (around the buffer's end).
    if (distance > mask + 1 - count)
    {
        preDelay.writeIndex = (write + count) & mask;
        for (int i = 0, at = write; i < count; ++i)
        {
            buffer[at] = run[i];
            at = (at + 1) & mask;
            run[i] = buffer[(at - distance) & mask];
        }
        return;
    }
    feedPreDelay(run, count);
    const float* const delayed = delayedRun(run, count, count);
    if (delayed != run)
        copyRun(run, delayed, count);
}

void ReverbEngine::diffuseNarrow(float* injected, int count) noexcept
{
    // No read of a run reaches its own writes, so consecutive samples are independent: a few
    // samples at a time go through all four diffusers in turn, each sample through the same
    // steps as alone; where a few would wrap around the buffers' end, one at a time. The
    // diffusers have one length and are written together, so they share the first one's write
    // position.
    const int mask = diffusers[0].mask;
    const int writeIndex = diffusers[0].writeIndex;
    float* const buffers[numDiffusers] = {diffusers[0].buffer, diffusers[1].buffer, diffusers[2].buffer,
                                          diffusers[3].buffer};
    auto one = [&](int i) noexcept
    {
        float d = injected[i];
        for (size_t j = 0; j < numDiffusers; ++j)
        {
            const float delayed = buffers[j][(writeIndex + i - diffuserSamples[j]) & mask];
            const float w = d + diffusion * delayed;
            buffers[j][(writeIndex + i) & mask] = w;
            d = delayed - diffusion * w;
        }
        injected[i] = 0.5f * d;
    };

    int i = 0;
#if KORVANE_ENGINE_SSE2
    auto contiguous = [&](int i) noexcept
    {
        if (((writeIndex + i) & mask) > mask - 3)
            return false;
        for (size_t j = 0; j < numDiffusers; ++j)
            if (((writeIndex + i - diffuserSamples[j]) & mask) > mask - 3)
                return false;
        return true;
    };

    const __m128 coefficient = _mm_set1_ps(diffusion);
    for (; i + 4 <= count; i += 4)
    {
        if (!contiguous(i))
        {
            for (int k = 0; k < 4; ++k)
                one(i + k);
            continue;
        }
        const int writeAt = (writeIndex + i) & mask;
        __m128 d = _mm_loadu_ps(injected + i);
        for (size_t j = 0; j < numDiffusers; ++j)
        {
            const __m128 delayed = _mm_loadu_ps(buffers[j] + ((writeIndex + i - diffuserSamples[j]) & mask));
            const __m128 w = _mm_add_ps(d, _mm_mul_ps(coefficient, delayed));
            _mm_storeu_ps(buffers[j] + writeAt, w);
            d = _mm_sub_ps(delayed, _mm_mul_ps(coefficient, w));
        }
        _mm_storeu_ps(injected + i, _mm_mul_ps(_mm_set1_ps(0.5f), d));
    }
#endif
    for (; i < count; ++i)
        one(i);
    diffusers[0].writeIndex = (writeIndex + count) & mask;
}

void ReverbEngine::prefetchNextRun(int count) const noexcept
{
    // Each stream moves on by `count` samples a run, and this run has just touched the sample
    // before the next run's first one, so the cache line holding that first one is here already
    // unless the first one starts it. The lines holding the samples 15 and 31 after it (or the
    // run's last one) are then all the others of the next run's first 32 samples. Longer runs
    // find the rest of their stretch brought in by the hardware, which has caught up by then.
    const int last = std::clamp(count, 1, 32) - 1;
    const int first = std::min(15, last);
    auto ahead = [first, last](const float* buffer, int index, int mask) noexcept
    {
        __builtin_prefetch(buffer + ((index + first) & mask));
        __builtin_prefetch(buffer + ((index + last) & mask));
    };

    // The lines' and diffusers' writes: their places were last touched tens to hundreds of
    // blocks ago. (The diffusers read what they wrote only a few blocks before, and the lines'
    // reads are asked for as they go, further ahead.) Unrolled: as a loop of hints only, the
    // compiler would drop it.
    const int linesMask = lines[0].mask;
    const int lineFirst = (lines[0].writeIndex + first) & linesMask,
              lineLast = (lines[0].writeIndex + last) & linesMask;
#pragma GCC unroll 8
    for (size_t k = 0; k < numLines; ++k)
    {
        __builtin_prefetch(lines[k].buffer + lineFirst);
        __builtin_prefetch(lines[k].buffer + lineLast);
    }
    const int diffuserWrite = diffusers[0].writeIndex, diffusersMask = diffusers[0].mask;
    const int diffuserFirst = (diffuserWrite + first) & diffusersMask;
    const int diffuserLast = (diffuserWrite + last) & diffusersMask;
#pragma GCC unroll 4
    for (size_t j = 0; j < numDiffusers; ++j)
    {
        __builtin_prefetch(diffusers[j].buffer + diffuserFirst);
        __builtin_prefetch(diffusers[j].buffer + diffuserLast);
    }

    // The pre-delay's reads land among the writes of this run and the next one unless the delay
    // is longer than that.
    ahead(preDelay.buffer, preDelay.writeIndex, preDelay.mask);
    if (preSamples > 32)
        ahead(preDelay.buffer, preDelay.writeIndex + 1 - preSamples, preDelay.mask);
}

void ReverbEngine::runLinesOver(const float* injected, float* l, float* r, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        runLines(injected[i], l[i], r[i]);
}

#if KORVANE_ENGINE_SSE2
namespace
{
template <int lane> float laneOf(__m128 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane)));
}

template <int lane> int laneOf(__m128i v) noexcept
{
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(lane, lane, lane, lane)));
}

// The four taps of a line from `start` on, where they wrap around the buffer's end.
__m128 wrappedTaps(const float* buffer, int start, int mask) noexcept
{
    return _mm_setr_ps(buffer[start], buffer[(start + 1) & mask], buffer[(start + 2) & mask],
                       buffer[(start + 3) & mask]);
}
} // namespace

// The eight lines side by side in two registers of four, every stage lane by lane the same
// operations in the same order as one line alone, so the sound does not change with the build.
// Values move between lanes and scalars through registers only: a vector stored to memory and
// read back a lane at a time, or the reverse, waits for the store to complete on some cores.
//
// The read of the lines (positions, taps, interpolation) is the long head of every sample. As
// soon as a sample has written its lines, the next sample's read is done ahead with the
// oscillators stepped once more, so it overlaps with this sample's tail. The next sample uses it
// only where it lands on exactly the same positions (bit for bit) in the unchanged lines;
// anything else (new settings, the oscillators' renormalisation, a reset) reads again.
void ReverbEngine::runLines(float injected, float& l, float& r) noexcept
{
    auto& osc = oscillators;
    __m128 x[2], y[2];
    for (size_t h = 0; h < 2; ++h)
    {
        const __m128 c = _mm_loadu_ps(osc.rotCos.data() + 4 * h);
        const __m128 s = _mm_loadu_ps(osc.rotSin.data() + 4 * h);
        const __m128 x0 = _mm_loadu_ps(osc.x.data() + 4 * h);
        const __m128 y0 = _mm_loadu_ps(osc.y.data() + 4 * h);
        x[h] = _mm_sub_ps(_mm_mul_ps(c, x0), _mm_mul_ps(s, y0));
        y[h] = _mm_add_ps(_mm_mul_ps(c, y0), _mm_mul_ps(s, x0));
    }
    if (++osc.counter >= renormaliseEvery)
    {
        // Rounding slowly changes the rotation's radius; pull it back now and then.
        osc.counter = 0;
        for (size_t h = 0; h < 2; ++h)
        {
            const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x[h], x[h]), _mm_mul_ps(y[h], y[h])));
            const __m128 inverseLength = _mm_div_ps(_mm_set1_ps(1.0f), length);
            x[h] = _mm_mul_ps(x[h], inverseLength);
            y[h] = _mm_mul_ps(y[h], inverseLength);
        }
    }
    for (size_t h = 0; h < 2; ++h)
    {
        _mm_storeu_ps(osc.x.data() + 4 * h, x[h]);
        _mm_storeu_ps(osc.y.data() + 4 * h, y[h]);
    }

    // The eight lines have one length and are written together, so they share one write
    // position and one mask.
    const int writeIndex = lines[0].writeIndex;
    const int mask = lines[0].mask;
    const __m128i maskV = _mm_set1_epi32(mask);
    const __m128i lastContiguousStart = _mm_set1_epi32(mask - 3);
    const __m128 modulationDepth = _mm_set1_ps(movement * 0.0006f * sampleRateFloat);

    auto positions = [&](size_t first, __m128 writePosition, __m128 yh) noexcept
    {
        const __m128 delay = _mm_add_ps(_mm_loadu_ps(delaySamples.data() + first), _mm_mul_ps(modulationDepth, yh));
        return _mm_sub_ps(writePosition, delay);
    };

    auto readLines = [&](size_t first, __m128 p) noexcept
    {
        const __m128i indexV = simd4::floorToInt(p);
        const __m128 t = _mm_sub_ps(p, _mm_cvtepi32_ps(indexV));

        // Each line's four taps in one row, transposed into taps by lines. The taps sit side by
        // side unless a read wraps around the buffer's end, so one load usually fetches a row.
        const __m128i start = _mm_and_si128(_mm_sub_epi32(indexV, _mm_set1_epi32(1)), maskV);
        const auto* group = lines.data() + first;
        __m128 row[4];
        if ((writeIndex & 15) == 0)
        {
            // The reads walk along the lines; fetch their next stretch ahead, once per cache
            // line (a hint: it never faults).
            for (size_t k = 0; k < 4; ++k)
                _mm_prefetch(
                    reinterpret_cast<const char*>(
                        group[k].buffer + ((writeIndex - static_cast<int>(delaySamples[first + k]) + 64) & mask)),
                    _MM_HINT_T0);
        }
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(start, lastContiguousStart)) == 0)
        {
            row[0] = _mm_loadu_ps(group[0].buffer + laneOf<0>(start));
            row[1] = _mm_loadu_ps(group[1].buffer + laneOf<1>(start));
            row[2] = _mm_loadu_ps(group[2].buffer + laneOf<2>(start));
            row[3] = _mm_loadu_ps(group[3].buffer + laneOf<3>(start));
        }
        else
        {
            row[0] = wrappedTaps(group[0].buffer, laneOf<0>(start), mask);
            row[1] = wrappedTaps(group[1].buffer, laneOf<1>(start), mask);
            row[2] = wrappedTaps(group[2].buffer, laneOf<2>(start), mask);
            row[3] = wrappedTaps(group[3].buffer, laneOf<3>(start), mask);
        }
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        return simd4::catmullRom(row[0], row[1], row[2], row[3], t);
    };

    auto dampen = [&](size_t first, __m128 v) noexcept
    {
        const __m128 damp = _mm_loadu_ps(dampState.data() + first);
        const __m128 s = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(damping), _mm_sub_ps(damp, v)));
        _mm_storeu_ps(dampState.data() + first, s);
        const __m128 lowPrevious = _mm_loadu_ps(lowState.data() + first);
        const __m128 low = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(lowCoef), _mm_sub_ps(lowPrevious, s)));
        _mm_storeu_ps(lowState.data() + first, low);
        return _mm_sub_ps(s, _mm_mul_ps(_mm_set1_ps(lowAmount), low));
    };

    const __m128 writePosition = _mm_cvtepi32_ps(_mm_set1_epi32(writeIndex));
    const __m128 p0 = positions(0, writePosition, y[0]);
    const __m128 p1 = positions(4, writePosition, y[1]);
    const __m128i same = _mm_and_si128(
        _mm_cmpeq_epi32(_mm_castps_si128(p0),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(readAhead.position.data()))),
        _mm_cmpeq_epi32(_mm_castps_si128(p1),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(readAhead.position.data() + 4))));
    __m128 v0, v1;
    if (readAhead.valid && _mm_movemask_epi8(same) == 0xFFFF)
    {
        v0 = _mm_loadu_ps(readAhead.value.data());
        v1 = _mm_loadu_ps(readAhead.value.data() + 4);
    }
    else
    {
        v0 = readLines(0, p0);
        v1 = readLines(4, p1);
    }
    const __m128 out[2] = {dampen(0, v0), dampen(4, v1)};

    const float o0 = laneOf<0>(out[0]), o1 = laneOf<1>(out[0]), o2 = laneOf<2>(out[0]), o3 = laneOf<3>(out[0]);
    const float o4 = laneOf<0>(out[1]), o5 = laneOf<1>(out[1]), o6 = laneOf<2>(out[1]), o7 = laneOf<3>(out[1]);
    const float m = 0.25f * (o0 + o1 + o2 + o3 + o4 + o5 + o6 + o7);
    const __m128 mean = _mm_set1_ps(m);
    // Odd lines take the input as it is, even ones inverted.
    const __m128 inputs = _mm_setr_ps(-injected, injected, -injected, injected);
    const __m128 written0 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(out[0], mean), _mm_loadu_ps(feedback.data())), inputs);
    const __m128 written1 = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(out[1], mean), _mm_loadu_ps(feedback.data() + 4)), inputs);
    lines[0].buffer[writeIndex] = laneOf<0>(written0);
    lines[1].buffer[writeIndex] = laneOf<1>(written0);
    lines[2].buffer[writeIndex] = laneOf<2>(written0);
    lines[3].buffer[writeIndex] = laneOf<3>(written0);
    lines[4].buffer[writeIndex] = laneOf<0>(written1);
    lines[5].buffer[writeIndex] = laneOf<1>(written1);
    lines[6].buffer[writeIndex] = laneOf<2>(written1);
    lines[7].buffer[writeIndex] = laneOf<3>(written1);
    const int nextWriteIndex = (writeIndex + 1) & mask;
    lines[0].writeIndex = nextWriteIndex;

    l = 0.45f * (o0 - o2 + o4 + 0.7f * o6 - 0.5f * o7);
    r = 0.45f * (o1 + o3 - o5 + 0.7f * o7 - 0.5f * o6);

    // The next sample's read, from the lines as they are now. The oscillators step without the
    // renormalisation; where that makes a difference the positions differ and the next sample
    // reads again.
    const __m128 nextWritePosition = _mm_cvtepi32_ps(_mm_set1_epi32(nextWriteIndex));
    __m128 nextP[2];
    for (size_t h = 0; h < 2; ++h)
    {
        const __m128 c = _mm_loadu_ps(osc.rotCos.data() + 4 * h);
        const __m128 s = _mm_loadu_ps(osc.rotSin.data() + 4 * h);
        const __m128 nextY = _mm_add_ps(_mm_mul_ps(c, y[h]), _mm_mul_ps(s, x[h]));
        nextP[h] = positions(4 * h, nextWritePosition, nextY);
    }
    _mm_storeu_ps(readAhead.position.data(), nextP[0]);
    _mm_storeu_ps(readAhead.position.data() + 4, nextP[1]);
    _mm_storeu_ps(readAhead.value.data(), readLines(0, nextP[0]));
    _mm_storeu_ps(readAhead.value.data() + 4, readLines(4, nextP[1]));
    readAhead.valid = true;
}
#else
void ReverbEngine::runLines(float injected, float& l, float& r) noexcept
{
    auto& osc = oscillators;
    for (size_t i = 0; i < numLines; ++i)
    {
        const float x = osc.rotCos[i] * osc.x[i] - osc.rotSin[i] * osc.y[i];
        const float y = osc.rotCos[i] * osc.y[i] + osc.rotSin[i] * osc.x[i];
        osc.x[i] = x;
        osc.y[i] = y;
    }
    if (++osc.counter >= renormaliseEvery)
    {
        // Rounding slowly changes the rotation's radius; pull it back now and then.
        osc.counter = 0;
        for (size_t i = 0; i < numLines; ++i)
        {
            const float inverseLength = 1.0f / std::sqrt(osc.x[i] * osc.x[i] + osc.y[i] * osc.y[i]);
            osc.x[i] *= inverseLength;
            osc.y[i] *= inverseLength;
        }
    }

    const float modulationDepth = movement * 0.0006f * sampleRateFloat;
    const int writeIndex = lines[0].writeIndex;
    float o[numLines];
    for (size_t i = 0; i < numLines; ++i)
    {
        const float position = static_cast<float>(writeIndex) - (delaySamples[i] + modulationDepth * osc.y[i]);
        const float v = readCubicAt(lines[i], position);
        const float s = v + damping * (dampState[i] - v);
        dampState[i] = s;
        const float low = s + lowCoef * (lowState[i] - s);
        lowState[i] = low;
        o[i] = s - lowAmount * low;
    }

    const float m = 0.25f * (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]);
    for (size_t i = 0; i < numLines; ++i)
    {
        const float input_i = (i & 1) != 0 ? injected : -injected;
        lines[i].buffer[writeIndex] = (o[i] - m) * feedback[i] + input_i;
    }
    lines[0].writeIndex = (writeIndex + 1) & lines[0].mask;

    l = 0.45f * (o[0] - o[2] + o[4] + 0.7f * o[6] - 0.5f * o[7]);
    r = 0.45f * (o[1] + o[3] - o[5] + 0.7f * o[7] - 0.5f * o[6]);
}
#endif
