// The reverb's eight lines in one AVX register. Built with AVX and without FMA or contraction,
// and run only where the CPU has AVX (ReverbEngine::wideVectors): every line gets exactly the
// operations, in the same order, of the SSE2 and scalar paths, so the sound is the same bits.
//
// Everything here is intrinsics, this file's own helpers and those of Avx8.h: an inline
// function or template from another header, compiled here, could be the copy the linker keeps
// for the whole module, and would then run AVX instructions on any CPU.
#include "engine/ReverbEngine.h"

#include "engine/FastMathSimd.h"

#if KORVANE_ENGINE_SSE2 && defined(__AVX__)
#include "engine/Avx8.h"

namespace
{
constexpr int renormaliseEvery = 4096;

// y0 + t·(0.5·(y1 − ym) + t·((ym − 2.5·y0 + 2·y1 − 0.5·y2) + t·(1.5·(y0 − y1) + 0.5·(y2 − ym))))
__m256 catmullRom8(__m256 ym, __m256 y0, __m256 y1, __m256 y2, __m256 t) noexcept
{
    const __m256 c3 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(y0, y1)),
                                    _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_sub_ps(y2, ym)));
    const __m256 c2 = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(ym, _mm256_mul_ps(_mm256_set1_ps(2.5f), y0)),
                                                  _mm256_mul_ps(_mm256_set1_ps(2.0f), y1)),
                                    _mm256_mul_ps(_mm256_set1_ps(0.5f), y2));
    const __m256 c1 = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_sub_ps(y1, ym));
    const __m256 inner = _mm256_add_ps(c2, _mm256_mul_ps(t, c3));
    return _mm256_add_ps(y0, _mm256_mul_ps(t, _mm256_add_ps(c1, _mm256_mul_ps(t, inner))));
}
} // namespace

namespace
{
// The four taps of each lane gathered one by one, then interpolated: for the rare reads that do
// not step by one or wrap around the buffer's end, out of line so the common path stays short.
[[gnu::noinline, gnu::cold]] __m256 gatherAndInterpolate(const float* buffer, int mask, __m256 floored,
                                                         __m256 t) noexcept
{
    alignas(32) int index[8];
    alignas(32) float taps[4][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_cvttps_epi32(floored));
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 4; ++k)
            taps[k][j] = buffer[(index[j] - 1 + k) & mask];
    return catmullRom8(_mm256_load_ps(taps[0]), _mm256_load_ps(taps[1]), _mm256_load_ps(taps[2]),
                       _mm256_load_ps(taps[3]), t);
}

// The four taps and the interpolation of one line for eight consecutive samples, samples in the
// lanes. The read positions of consecutive samples are almost always one sample apart, so each
// tap is one load; otherwise (a modulation step across a sample boundary, the buffer's end) the
// taps are gathered one by one. Either way each lane gets the same arithmetic as the other paths.
__m256 readColumn(const float* buffer, int mask, float delay, __m256 depth, __m256 modulation,
                  __m256 writePositions) noexcept
{
    const __m256 iota = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256 p =
        _mm256_sub_ps(writePositions, _mm256_add_ps(_mm256_set1_ps(delay), _mm256_mul_ps(depth, modulation)));
    // floor(p) as a float is the float of the floored integer: the same t as the other paths.
    const __m256 floored = _mm256_floor_ps(p);
    const __m256 t = _mm256_sub_ps(p, floored);
    const float firstFloored = _mm_cvtss_f32(_mm256_castps256_ps128(floored));
    const bool stepsByOne = _mm256_movemask_ps(_mm256_cmp_ps(floored, _mm256_add_ps(_mm256_set1_ps(firstFloored), iota),
                                                             _CMP_EQ_OQ)) == 0xFF;
    const int start = (static_cast<int>(firstFloored) - 1) & mask;
    // The reads walk along the line; fetch its next stretch ahead (a hint: it never faults, and
    // the prefetchers lose track among so many lines read from one place).
    _mm_prefetch(reinterpret_cast<const char*>(buffer + ((start + 64) & mask)), _MM_HINT_T0);

    if (__builtin_expect(!stepsByOne || start > mask - 10, 0))
        return gatherAndInterpolate(buffer, mask, floored, t);
    return catmullRom8(_mm256_loadu_ps(buffer + start), _mm256_loadu_ps(buffer + start + 1),
                       _mm256_loadu_ps(buffer + start + 2), _mm256_loadu_ps(buffer + start + 3), t);
}

// Rounding slowly changes the oscillators' radius; now and then it is pulled back (out of line:
// once every few thousand samples).
[[gnu::noinline, gnu::cold]] void renormalise(__m256& x, __m256& y) noexcept
{
    const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)));
    const __m256 inverseLength = _mm256_div_ps(_mm256_set1_ps(1.0f), length);
    x = _mm256_mul_ps(x, inverseLength);
    y = _mm256_mul_ps(y, inverseLength);
}

// Eight steps of the oscillators, one into each of `column`, where the renormalisation falls
// among them (out of line: once every few thousand samples).
[[gnu::noinline, gnu::cold]] void stepEightRenormalising(__m256& x, __m256& y, __m256 rotCos, __m256 rotSin,
                                                         int& counter, __m256 (&column)[8]) noexcept
{
    for (int j = 0; j < 8; ++j)
    {
        const __m256 nextX = _mm256_sub_ps(_mm256_mul_ps(rotCos, x), _mm256_mul_ps(rotSin, y));
        y = _mm256_add_ps(_mm256_mul_ps(rotCos, y), _mm256_mul_ps(rotSin, x));
        x = nextX;
        if (++counter >= renormaliseEvery)
        {
            counter = 0;
            renormalise(x, y);
        }
        column[j] = y;
    }
}

// The write positions of eight samples from `first` on where they wrap around the buffer's end.
[[gnu::noinline, gnu::cold]] __m256 wrappedPositions(int first, int mask) noexcept
{
    alignas(32) float positions[8];
    for (int j = 0; j < 8; ++j)
        positions[j] = static_cast<float>((first + j) & mask);
    return _mm256_load_ps(positions);
}

// Eight samples written from `at` on where they wrap around the buffer's end.
[[gnu::noinline, gnu::cold]] void writeWrapped(float* buffer, int at, int mask, __m256 written) noexcept
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, written);
    for (int j = 0; j < 8; ++j)
        buffer[(at + j) & mask] = lanes[j];
}
} // namespace

// A run in two passes. First the reads: the run never reads what it writes, so the reads depend
// on nothing but the oscillators; eight samples at a time they go line by line with samples in
// the lanes, where each tap is one load. Then, eight samples at a time, the followers with lines
// in the lanes and, with samples in the lanes, the Householder mix, the writes, the output taps
// and the natural variant's mix. The followers sit in the second pass, so the first, the longer
// one, holds fewer values in registers.
//
// The per-run values come from wideLanes, already eight to a register, loaded where they are
// used rather than broadcast and held for the whole run.
void ReverbEngine::runLinesWide(const float* injected, float* left, float* right, int count) noexcept
{
    alignas(32) float values[maxRun][numLines];

    auto& osc = oscillators;
    const int writeIndex = lines[0].writeIndex;
    const int mask = lines[0].mask;

    const __m256 rotCos = _mm256_loadu_ps(osc.rotCos.data());
    const __m256 rotSin = _mm256_loadu_ps(osc.rotSin.data());
    __m256 x = _mm256_loadu_ps(osc.x.data());
    __m256 y = _mm256_loadu_ps(osc.y.data());
    int counter = osc.counter;
    {
        // Each line's reads of this run, asked for before they start: at short runs what the reads
        // asked for ahead in the run before has been pushed out of the nearest cache by the rest
        // of the chain since. From the first tap where the oscillators left it (the first
        // sample's modulation is one step on, a fraction of a sample away), 48 samples hold the
        // taps of a 32-sample run.
        alignas(32) int reads[8];
        const __m256 p = _mm256_sub_ps(_mm256_set1_ps(static_cast<float>(writeIndex)),
                                       _mm256_add_ps(_mm256_loadu_ps(delaySamples.data()),
                                                     _mm256_mul_ps(_mm256_loadu_ps(wideLanes.modulationDepth), y)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(reads), _mm256_cvttps_epi32(_mm256_floor_ps(p)));
#pragma GCC unroll 8
        for (size_t k = 0; k < numLines; ++k)
        {
            const auto read = static_cast<unsigned>(reads[k]) - 1u;
            const auto umask = static_cast<unsigned>(mask);
            _mm_prefetch(reinterpret_cast<const char*>(lines[k].buffer + (read & umask)), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(lines[k].buffer + ((read + 16u) & umask)), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(lines[k].buffer + ((read + 32u) & umask)), _MM_HINT_T0);
        }
    }
    auto stepWithoutRenormalising = [&]() noexcept
    {
        const __m256 nextX = _mm256_sub_ps(_mm256_mul_ps(rotCos, x), _mm256_mul_ps(rotSin, y));
        y = _mm256_add_ps(_mm256_mul_ps(rotCos, y), _mm256_mul_ps(rotSin, x));
        x = nextX;
        return y;
    };
    auto stepOscillators = [&]() noexcept
    {
        stepWithoutRenormalising();
        if (__builtin_expect(++counter >= renormaliseEvery, 0))
        {
            counter = 0;
            renormalise(x, y);
        }
        return y;
    };

    // Eight samples at a time: the oscillators, then the reads line by line with samples in the
    // lanes. The oscillators wait on their previous step only, so a group's steps overlap with
    // its neighbours' reads.
    const __m256 depth = _mm256_loadu_ps(wideLanes.modulationDepth);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // The counter is checked once for the eight steps: the renormalisation falls among
        // them only once every few thousand samples.
        __m256 column[8];
        if (__builtin_expect(counter < renormaliseEvery - 8, 1))
        {
            for (int j = 0; j < 8; ++j)
                column[j] = stepWithoutRenormalising();
            counter += 8;
        }
        else
            stepEightRenormalising(x, y, rotCos, rotSin, counter, column);
        transpose8(column); // column[k]: line k's modulation over the eight samples

        const int first = (writeIndex + i) & mask;
        const __m256 writePositions =
            __builtin_expect(first <= mask - 7, 1)
                ? _mm256_add_ps(_mm256_set1_ps(static_cast<float>(first)),
                                _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f))
                : wrappedPositions(first, mask);

        for (size_t k = 0; k < numLines; ++k)
            column[k] = readColumn(lines[k].buffer, mask, delaySamples[k], depth, column[k], writePositions);
        transpose8(column);
        for (int j = 0; j < 8; ++j)
            _mm256_store_ps(values[i + j], column[j]);
    }
    for (; i < count; ++i)
    {
        // The rest one sample at a time, lines in the lanes.
        const __m256 modulation = stepOscillators();
        const __m256 writePosition = _mm256_set1_ps(static_cast<float>((writeIndex + i) & mask));
        const __m256 p = _mm256_sub_ps(
            writePosition, _mm256_add_ps(_mm256_loadu_ps(delaySamples.data()), _mm256_mul_ps(depth, modulation)));
        const __m256 floored = _mm256_floor_ps(p);
        const __m256 t = _mm256_sub_ps(p, floored);
        alignas(32) int index[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_cvttps_epi32(floored));
        alignas(32) float taps[4][8];
        for (size_t k = 0; k < numLines; ++k)
            for (int n = 0; n < 4; ++n)
                taps[n][k] = lines[k].buffer[(index[k] - 1 + n) & mask];
        _mm256_store_ps(values[i], catmullRom8(_mm256_load_ps(taps[0]), _mm256_load_ps(taps[1]),
                                               _mm256_load_ps(taps[2]), _mm256_load_ps(taps[3]), t));
    }
    _mm256_storeu_ps(osc.x.data(), x);
    _mm256_storeu_ps(osc.y.data(), y);
    osc.counter = counter;

    // Damping, then the low split: o = s − lowAmount·low. Their states are loaded only now, so
    // they are not held through the reads.
    __m256 s = _mm256_loadu_ps(dampState.data());
    __m256 low = _mm256_loadu_ps(lowState.data());
    auto follow = [&](__m256 v) noexcept
    {
        s = _mm256_add_ps(v, _mm256_mul_ps(_mm256_loadu_ps(wideLanes.damping), _mm256_sub_ps(s, v)));
        low = _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(wideLanes.lowCoef), _mm256_sub_ps(low, s)));
        return _mm256_sub_ps(s, _mm256_mul_ps(_mm256_loadu_ps(wideLanes.lowAmount), low));
    };

    // Eight samples at a time: the followers, sample by sample, then o of line k over the samples
    // in lanes.
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    for (i = 0; i + 8 <= count; i += 8)
    {
        __m256 o[8];
        for (size_t k = 0; k < 8; ++k)
            o[k] = follow(_mm256_load_ps(values[i + static_cast<int>(k)]));
        transpose8(o);

        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(o[0], o[1]), o[2]), o[3]), o[4]),
                              o[5]),
                o[6]),
            o[7]);
        const __m256 m = _mm256_mul_ps(_mm256_set1_ps(0.25f), sum);
        const __m256 in = _mm256_loadu_ps(injected + i);
        const __m256 inverted = _mm256_xor_ps(in, signMask); // odd lines take the input, even ones its negation

        const int at = (writeIndex + i) & mask;
        const bool contiguous = at <= mask - 7;
        for (size_t k = 0; k < numLines; ++k)
        {
            const __m256 written =
                _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(o[k], m), _mm256_loadu_ps(wideLanes.feedback[k])),
                              (k & 1) != 0 ? in : inverted);
            float* const buffer = lines[k].buffer;
            if (__builtin_expect(contiguous, 1))
                _mm256_storeu_ps(buffer + at, written);
            else
                writeWrapped(buffer, at, mask, written);
        }

        const __m256 tapL = _mm256_mul_ps(_mm256_set1_ps(0.45f),
                                          _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(o[0], o[2]), o[4]),
                                                                      _mm256_mul_ps(_mm256_set1_ps(0.7f), o[6])),
                                                        _mm256_mul_ps(_mm256_set1_ps(0.5f), o[7])));
        const __m256 tapR = _mm256_mul_ps(_mm256_set1_ps(0.45f),
                                          _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(o[1], o[3]), o[5]),
                                                                      _mm256_mul_ps(_mm256_set1_ps(0.7f), o[7])),
                                                        _mm256_mul_ps(_mm256_set1_ps(0.5f), o[6])));
        if (natural)
        {
            const __m256 share = _mm256_set1_ps(0.3f), trim = _mm256_set1_ps(0.9578f);
            _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_sub_ps(tapL, _mm256_mul_ps(share, tapR)), trim));
            _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_sub_ps(tapR, _mm256_mul_ps(share, tapL)), trim));
        }
        else
        {
            _mm256_storeu_ps(left + i, tapL);
            _mm256_storeu_ps(right + i, tapR);
        }
    }
    for (; i < count; ++i)
    {
        _mm256_store_ps(values[i], follow(_mm256_load_ps(values[i])));
        const float* o = values[i];
        const float m = 0.25f * (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]);
        const int at = (writeIndex + i) & mask;
        for (size_t k = 0; k < numLines; ++k)
            lines[k].buffer[at] = (o[k] - m) * feedback[k] + ((k & 1) != 0 ? injected[i] : -injected[i]);
        const float l = 0.45f * (o[0] - o[2] + o[4] + 0.7f * o[6] - 0.5f * o[7]);
        const float r = 0.45f * (o[1] + o[3] - o[5] + 0.7f * o[7] - 0.5f * o[6]);
        left[i] = natural ? (l - 0.3f * r) * 0.9578f : l;
        right[i] = natural ? (r - 0.3f * l) * 0.9578f : r;
    }

    _mm256_storeu_ps(dampState.data(), s);
    _mm256_storeu_ps(lowState.data(), low);
    lines[0].writeIndex = (writeIndex + count) & mask;
    readAhead.valid = false;
}

bool ReverbEngine::wideLinesBuilt() noexcept
{
    return true;
}

// One engine alone takes the group's body, so the module carries one copy of it.
void ReverbEngine::diffuseAndRunLinesWide(const float* source, float* injected, float* left, float* right,
                                          int count) noexcept
{
    ReverbEngine* const self = this;
    diffuseAndRunLinesWideEach(&self, 1, &source, injected, &left, &right, 0, count, 0);
}

namespace
{
// What prefetchNextRun asks for (see there), from the positions the run has just left: the
// lines' and diffusers' writes of the next run's first 32 samples and the pre-delay's reads, the
// samples `first` and `last` after each position. Inline in the group's body rather than a call
// for each engine; the positions as unsigned, so that a masked one indexes a buffer as it is.
// The lines' and diffusers' writes are asked into the second-level cache only: the rest of the
// chain runs before them, and would push them out of the first level again.
[[gnu::always_inline]] inline void askForNextRun(const ReverbEngine& engine, unsigned first, unsigned last) noexcept
{
    const auto linesMask = static_cast<unsigned>(engine.lines[0].mask);
    const auto lineWrite = static_cast<unsigned>(engine.lines[0].writeIndex);
    const unsigned lineFirst = (lineWrite + first) & linesMask, lineLast = (lineWrite + last) & linesMask;
#pragma GCC unroll 8
    for (size_t k = 0; k < ReverbEngine::numLines; ++k)
    {
        __builtin_prefetch(engine.lines[k].buffer + lineFirst, 0, 2);
        __builtin_prefetch(engine.lines[k].buffer + lineLast, 0, 2);
    }
    const auto diffusersMask = static_cast<unsigned>(engine.diffusers[0].mask);
    const auto diffuserWrite = static_cast<unsigned>(engine.diffusers[0].writeIndex);
    const unsigned diffuserFirst = (diffuserWrite + first) & diffusersMask;
    const unsigned diffuserLast = (diffuserWrite + last) & diffusersMask;
#pragma GCC unroll 4
    for (size_t j = 0; j < ReverbEngine::numDiffusers; ++j)
    {
        __builtin_prefetch(engine.diffusers[j].buffer + diffuserFirst, 0, 2);
        __builtin_prefetch(engine.diffusers[j].buffer + diffuserLast, 0, 2);
    }

    const DelayLine& pre = engine.preDelay;
    const auto preMask = static_cast<unsigned>(pre.mask);
    const auto preWrite = static_cast<unsigned>(pre.writeIndex);
    __builtin_prefetch(pre.buffer + ((preWrite + first) & preMask));
    __builtin_prefetch(pre.buffer + ((preWrite + last) & preMask));
    if (engine.preSamples > 32)
    {
        const unsigned read = preWrite + 1u - static_cast<unsigned>(engine.preSamples);
        __builtin_prefetch(pre.buffer + ((read + first) & preMask));
        __builtin_prefetch(pre.buffer + ((read + last) & preMask));
    }
}
} // namespace

// One body for the whole group, so the set-up of a call (registers saved, the frame) is paid
// once rather than once per engine.
[[gnu::flatten]] void ReverbEngine::diffuseAndRunLinesWideEach(ReverbEngine* const* engines, int m,
                                                               const float* const* sources, float* injected,
                                                               float* const* left, float* const* right, int start,
                                                               int count, int nextCount) noexcept
{
    for (int e = 0; e < m; ++e)
    {
        ReverbEngine& engine = *engines[e];
        float* const run = injected + e * maxRun;
        engine.diffuseWide(sources[e], run, count);
        engine.runLinesWide(run, left[e] + start, right[e] + start, count);
    }
    if (nextCount <= 0)
        return;
    // The samples after each position that prefetchNextRun asks for.
    const unsigned last = static_cast<unsigned>(nextCount < 32 ? nextCount : 32) - 1u;
    const unsigned first = last < 15u ? last : 15u;
    for (int e = 0; e < m; ++e)
        askForNextRun(*engines[e], first, last);
}

namespace
{
// Eight samples from `source` through the four diffusers into `out`, each sample the steps it gets
// alone: `reads` and `writes` point at the eight samples' places in each diffuser.
[[gnu::always_inline]] inline void diffuseEight(const float* source, float* out, float* const (&writes)[4],
                                                const float* const (&reads)[4], float coefficient) noexcept
{
    const __m256 c = _mm256_set1_ps(coefficient);
    __m256 d = _mm256_loadu_ps(source);
    for (size_t j = 0; j < 4; ++j)
    {
        const __m256 delayed = _mm256_loadu_ps(reads[j]);
        const __m256 w = _mm256_add_ps(d, _mm256_mul_ps(c, delayed));
        _mm256_storeu_ps(writes[j], w);
        d = _mm256_sub_ps(delayed, _mm256_mul_ps(c, w));
    }
    _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_set1_ps(0.5f), d));
}

// The same for four samples.
[[gnu::always_inline]] inline void diffuseFour(const float* source, float* out, float* const (&writes)[4],
                                               const float* const (&reads)[4], float coefficient) noexcept
{
    const __m128 c = _mm_set1_ps(coefficient);
    __m128 d = _mm_loadu_ps(source);
    for (size_t j = 0; j < 4; ++j)
    {
        const __m128 delayed = _mm_loadu_ps(reads[j]);
        const __m128 w = _mm_add_ps(d, _mm_mul_ps(c, delayed));
        _mm_storeu_ps(writes[j], w);
        d = _mm_sub_ps(delayed, _mm_mul_ps(c, w));
    }
    _mm_storeu_ps(out, _mm_mul_ps(_mm_set1_ps(0.5f), d));
}

// The four diffusers' places of sample i, from their first places.
template <typename Place>
[[gnu::always_inline]] inline void placesAt(int i, Place* const (&first)[4], Place* (&at)[4]) noexcept
{
    for (size_t j = 0; j < 4; ++j)
        at[j] = first[j] + i;
}

// A run through the four diffusers where no read or write wraps around the buffers' end, so each
// diffuser's reads and writes walk along from one pointer: eight samples at a time, then four,
// then one, each sample the steps it gets alone.
void diffuseContiguous(const float* source, float* injected, int count, float* const (&writes)[4],
                       const float* const (&reads)[4], float coefficient) noexcept
{
    float* writesAt[4];
    const float* readsAt[4];
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        placesAt(i, writes, writesAt);
        placesAt(i, reads, readsAt);
        diffuseEight(source + i, injected + i, writesAt, readsAt, coefficient);
    }
    if (i + 4 <= count)
    {
        placesAt(i, writes, writesAt);
        placesAt(i, reads, readsAt);
        diffuseFour(source + i, injected + i, writesAt, readsAt, coefficient);
        i += 4;
    }
    for (; i < count; ++i)
    {
        float d = source[i];
        for (size_t j = 0; j < 4; ++j)
        {
            const float delayed = reads[j][i];
            const float w = d + coefficient * delayed;
            writes[j][i] = w;
            d = delayed - coefficient * w;
        }
        injected[i] = 0.5f * d;
    }
}

// A run through the four diffusers where some read or write wraps around the buffers' end: cut
// where any of them does, each piece walks along from plain pointers as a run that wraps nowhere.
// A run is shorter than the buffers, so each position wraps at most once in it, `untilEnd`
// samples after the run's start. Each sample gets the steps it gets alone, whatever the pieces.
// Out of line and cold, so the common path sets up none of this.
[[gnu::noinline, gnu::cold]] void diffuseInPieces(const float* source, float* injected, int count,
                                                  const DelayLine* diffusers, const int* delays,
                                                  float coefficient) noexcept
{
    const int mask = diffusers[0].mask;
    const int writeIndex = diffusers[0].writeIndex;
    float* const buffers[4] = {diffusers[0].buffer, diffusers[1].buffer, diffusers[2].buffer, diffusers[3].buffer};
    int readStart[4];
    for (size_t j = 0; j < 4; ++j)
        readStart[j] = (writeIndex - delays[j]) & mask;
    const int untilEnd[5] = {mask + 1 - writeIndex, mask + 1 - readStart[0], mask + 1 - readStart[1],
                             mask + 1 - readStart[2], mask + 1 - readStart[3]};
    for (int i = 0; i < count;)
    {
        int end = count;
        for (const int wrap : untilEnd)
            if (wrap > i && wrap < end)
                end = wrap;
        const int writeAt = (writeIndex + i) & mask;
        float* const writes[4] = {buffers[0] + writeAt, buffers[1] + writeAt, buffers[2] + writeAt,
                                  buffers[3] + writeAt};
        const float* const reads[4] = {
            buffers[0] + ((readStart[0] + i) & mask), buffers[1] + ((readStart[1] + i) & mask),
            buffers[2] + ((readStart[2] + i) & mask), buffers[3] + ((readStart[3] + i) & mask)};
        diffuseContiguous(source + i, injected + i, end - i, writes, reads, coefficient);
        i = end;
    }
}
} // namespace

// Eight samples at a time through the four diffusers, then four, then one, each sample the steps
// it gets alone. Most runs wrap nowhere and take plain pointers; the others go in pieces that
// wrap nowhere.
void ReverbEngine::diffuseWide(const float* source, float* injected, int count) noexcept
{
    static_assert(numDiffusers == 4, "diffuseContiguous runs four diffusers");
    const int mask = diffusers[0].mask;
    const int writeIndex = diffusers[0].writeIndex;
    // The four read positions side by side. The run's positions from `start` on reach the end of
    // the buffers after mask + 1 − start samples.
    const __m128i starts =
        _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(writeIndex),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(diffuserSamples.data()))),
                      _mm_set1_epi32(mask));
    const __m128i readsUntilEnd = _mm_sub_epi32(_mm_set1_epi32(mask + 1), starts);
    const bool readsWrapNowhere = _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_set1_epi32(count), readsUntilEnd)) == 0;
    if (__builtin_expect(!readsWrapNowhere || mask + 1 - writeIndex < count, 0))
    {
        diffuseInPieces(source, injected, count, diffusers.data(), diffuserSamples.data(), diffusion);
        diffusers[0].writeIndex = (writeIndex + count) & mask;
        return;
    }

    // The masked read positions are never negative: as unsigned they index the buffers as they are.
    float* const writes[numDiffusers] = {diffusers[0].buffer + writeIndex, diffusers[1].buffer + writeIndex,
                                         diffusers[2].buffer + writeIndex, diffusers[3].buffer + writeIndex};
    const float* const reads[numDiffusers] = {diffusers[0].buffer + static_cast<unsigned>(_mm_cvtsi128_si32(starts)),
                                              diffusers[1].buffer + static_cast<unsigned>(_mm_extract_epi32(starts, 1)),
                                              diffusers[2].buffer + static_cast<unsigned>(_mm_extract_epi32(starts, 2)),
                                              diffusers[3].buffer +
                                                  static_cast<unsigned>(_mm_extract_epi32(starts, 3))};
    diffuseContiguous(source, injected, count, writes, reads, diffusion);
    diffusers[0].writeIndex = (writeIndex + count) & mask;
}
#else
bool ReverbEngine::wideLinesBuilt() noexcept
{
    return false;
}

void ReverbEngine::diffuseAndRunLinesWide(const float* source, float* injected, float* left, float* right,
                                          int count) noexcept
{
    if (source != injected)
        for (int i = 0; i < count; ++i)
            injected[i] = source[i];
    diffuseNarrow(injected, count);
    runLinesNarrowAndMix(injected, left, right, count);
}

void ReverbEngine::diffuseAndRunLinesWideEach(ReverbEngine* const* engines, int m, const float* const* sources,
                                              float* injected, float* const* left, float* const* right, int start,
                                              int count, int nextCount) noexcept
{
    for (int e = 0; e < m; ++e)
    {
        engines[e]->diffuseAndRunLinesWide(sources[e], injected + e * maxRun, left[e] + start, right[e] + start, count);
        if (nextCount > 0)
            engines[e]->prefetchNextRun(nextCount);
    }
}
#endif
