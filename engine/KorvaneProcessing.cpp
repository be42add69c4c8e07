// The audio engine of KorvaneProcessor: preparation, the block frame, the chain of the three
// modules and the push of the slow settings into the engines.

#include "engine/FastMath.h"
#include "engine/FastMathSimd.h"
#include "processor/AutoRec.h"
#include "processor/DiagnosticsLog.h"
#include "processor/KorvaneProcessor.h"
#include "processor/LinkTable.h"

#include <cmath>
#include <cstring>

namespace
{
// A floor, not a limit on the host: an announced block of 512 still gives buffers of 4096, and
// processBlock cuts any block longer than the prepared size into chunks.
constexpr int smallestMaxBlock = 4096;
constexpr double smoothingSeconds = 0.05;
// A gain of 1.0e-5 is -100 dB. advanceSmoother lets a unit rest only when its level is at or below
// this and its ramp has ended.
constexpr float inaudible = 1.0e-5f;
// A send of 0.31 gives the layers a weight of 1, 0.155 gives 0.5, and from 0.465 upwards the
// weight stays at 1.5.
constexpr float layerReference = 0.31f; // the reverb send at which the layers play at their own level
constexpr float soundThreshold = 1.0e-4f;
// Counted in blocks, not samples: runInputSteps tries to resolve the key's name once in this many
// calls.
constexpr int keyResolveInterval = 64;

// The fixed layers: time, size, tone, pre-delay, low cut with and without "up front", movement.
struct LayerSetting
{
    float time, size, tone, preDelayMs, lowCutFront, lowCutBack, movement;
};
constexpr LayerSetting shortSetting{0.45f, 0.35f, 9000.0f, 3.0f, 170.0f, 320.0f, 0.3f};
constexpr LayerSetting plateSetting{1.3f, 0.6f, 11000.0f, 14.0f, 150.0f, 300.0f, 0.4f};
constexpr LayerSetting hallSetting{3.2f, 1.2f, 7500.0f, 32.0f, 140.0f, 300.0f, 0.5f};
constexpr LayerSetting lushSetting{6.5f, 1.6f, 6000.0f, 55.0f, 150.0f, 330.0f, 0.85f};

// Only the low cut depends on `front`; the other five values stay fixed. updateEngineSettings
// calls this for the four layers, so a change of the switch reaches them together.
void applyLayer(ReverbEngine& layer, const LayerSetting& setting, bool front)
{
    layer.setParameters(setting.time, setting.size, setting.tone, setting.preDelayMs,
                        front ? setting.lowCutFront : setting.lowCutBack, setting.movement);
}

// A cascade of sections for each channel (left[k] and right[k] at the same place), over a run
// in place: sample for sample what each section's own process gives (the same operations in the
// same order), with both channels in one pair of vector lanes. The run goes sample by sample
// through the whole cascade, so successive samples' sections overlap instead of each section's
// feedback waiting on itself along the run.
template <size_t numSections>
void processCascadePair(Biquad* const (&left)[numSections], Biquad* const (&right)[numSections], float* l, float* r,
                        int count) noexcept
{
#if KORVANE_ENGINE_SSE2
    // Coefficients and states are copied into lanes 0 (left) and 1 (right) for the length of the
    // run; lanes 2 and 3 hold zeros. Nothing else may touch these sections meanwhile, because the
    // states go back to the Biquads only after the last sample.
    __m128 b0[numSections], b1[numSections], b2[numSections], a1[numSections], a2[numSections];
    __m128 s1[numSections], s2[numSections];
    for (size_t k = 0; k < numSections; ++k)
    {
        const Biquad& p = *left[k];
        const Biquad& q = *right[k];
        b0[k] = _mm_setr_ps(p.b0, q.b0, 0.0f, 0.0f);
        b1[k] = _mm_setr_ps(p.b1, q.b1, 0.0f, 0.0f);
        b2[k] = _mm_setr_ps(p.b2, q.b2, 0.0f, 0.0f);
        a1[k] = _mm_setr_ps(p.a1, q.a1, 0.0f, 0.0f);
        a2[k] = _mm_setr_ps(p.a2, q.a2, 0.0f, 0.0f);
        s1[k] = _mm_setr_ps(p.s1, q.s1, 0.0f, 0.0f);
        s2[k] = _mm_setr_ps(p.s2, q.s2, 0.0f, 0.0f);
    }
    for (int i = 0; i < count; ++i)
    {
        __m128 x = _mm_setr_ps(l[i], r[i], 0.0f, 0.0f);
        for (size_t k = 0; k < numSections; ++k)
        {
            // One step of a transposed direct form II section. The order matters: y needs the old
            // s1, and the new s1 needs the old s2, so s2 is replaced last. The output then becomes
            // the next section's input.
            const __m128 y = _mm_add_ps(_mm_mul_ps(b0[k], x), s1[k]);
            s1[k] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1[k], x), _mm_mul_ps(a1[k], y)), s2[k]);
            s2[k] = _mm_sub_ps(_mm_mul_ps(b2[k], x), _mm_mul_ps(a2[k], y));
            x = y;
        }
        alignas(16) float out[4];
        _mm_store_ps(out, x);
        l[i] = out[0];
        r[i] = out[1];
    }
    // Without this write-back the next chunk would start from the states of the previous one,
    // which would be heard as a click at the chunk border.
    for (size_t k = 0; k < numSections; ++k)
    {
        alignas(16) float state1[4], state2[4];
        _mm_store_ps(state1, s1[k]);
        _mm_store_ps(state2, s2[k]);
        left[k]->s1 = state1[0];
        right[k]->s1 = state1[1];
        left[k]->s2 = state2[0];
        right[k]->s2 = state2[1];
    }
#else
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k < numSections; ++k)
        {
            l[i] = left[k]->process(l[i]);
            r[i] = right[k]->process(r[i]);
        }
#endif
}

// Switches are stored as floats like every other parameter, so anything above 0.5 counts as on. A
// NaN compares false and reads as off.
bool isOn(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed) > 0.5f;
}

// A relaxed load is enough because each value stands alone: no other memory is read on the
// strength of it. Two parameters read in a row may therefore come from different moments of a host
// change.
float read(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed);
}

} // namespace

// Caches the address of each parameter's atomic, so the audio thread never searches by name. It
// has to run before prepareToPlay and processBlock, since isOn and read dereference these pointers
// without a test.
void KorvaneProcessor::lookUpParameters()
{
    auto find = [this](const char* id)
    {
        auto* raw = parameters->getRawParameterValue(id);
        jassert(raw != nullptr);
        return raw;
    };
    auto& v = values;
    v.revOn = find("rev_on");
    v.revMix = find("rev_mix");
    v.revTime = find("rev_time");
    v.revSize = find("rev_size");
    v.revHf = find("rev_hf");
    v.revPre = find("rev_pre");
    v.revLowCut = find("rev_lowcut");
    v.revMod = find("rev_mod");
    v.revSoft = find("rev_soft");
    v.revFront = find("rev_front");
    v.revClear = find("rev_clear");
    v.revDuck = find("rev_duck");
    v.revL1 = find("rev_l1");
    v.revL2 = find("rev_l2");
    v.revL3 = find("rev_l3");
    v.revL4 = find("rev_l4");
    v.dlyOn = find("dly_on");
    v.dlyMix = find("dly_mix");
    v.dlyTime = find("dly_time");
    v.dlyFb = find("dly_fb");
    v.dlyTone = find("dly_tone");
    v.dlyLowCut = find("dly_lowcut");
    v.dlyWidth = find("dly_width");
    v.dlySpread = find("dly_spread");
    v.dlyDuck = find("dly_duck");
    v.spaceOn = find("space_on");
    v.spaceLevel = find("space_level");
    v.spaceDuck = find("space_duck");
    v.spaceTime = find("space_time");
    v.spaceSize = find("space_size");
    v.spaceHp = find("space_hp");
    v.spaceLp = find("space_lp");
    v.spacePre = find("space_pre");
    v.spaceMod = find("space_mod");
    v.spaceWidth = find("space_width");
    v.mix = find("mix");
    v.sortie = find("sortie");
    v.bypass = find("bypass");
    // The same twenty parameters that updateEngineSettings reads. One that is read there but left
    // out here would not take effect when moved, only when another watched one moves. Those read
    // afresh each block by setBlockTargets need no place here, and revFront is used by both.
    v.watched = {v.revTime,   v.revSize, v.revHf,     v.revPre,   v.revLowCut, v.revMod,   v.revSoft,
                 v.revFront,  v.dlyTone, v.dlyLowCut, v.dlyWidth, v.dlySpread, v.dlyDuck,  v.spaceTime,
                 v.spaceSize, v.spaceLp, v.spacePre,  v.spaceHp,  v.spaceMod,  v.spaceDuck};
    // watchedParametersChanged resizes this vector on the audio thread; with the capacity taken
    // here that resize does not allocate.
    watchedValues.reserve(numWatched);
}

// ---- preparation ----------------------------------------------------------------------------

void KorvaneProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    // Has to be set before updateEngineSettings below, which designs every filter for this rate.
    engineSampleRate = newSampleRate;
    maxBlock = juce::jmax(samplesPerBlock, smallestMaxBlock);

    prepareCommon(newSampleRate, maxBlock);
    // The block's input steps work in pieces of these buffers, so they never grow while audio runs.
    monoInput.resize(juce::jmax(monoInput.capacity(), static_cast<size_t>(maxBlock)));

    if (autoRec != nullptr)
    {
        // 512 samples at 48 kHz give about 0.0107 s. An announced size of zero or less counts as
        // one sample, and the result is held between 0 and 0.5 s.
        const double seconds = static_cast<double>(juce::jmax(samplesPerBlock, 1)) / newSampleRate;
        autoRec->blockSeconds.store(juce::jlimit(0.0, 0.5, seconds));
    }

    for (auto* engine : {&mainReverb, &shortLayer, &plateLayer, &hallLayer, &lushLayer, &spaceReverb})
    {
        engine->prepare(newSampleRate);
        engine->reset();
    }

    reverbDucker.prepare(newSampleRate);
    spaceDucker.prepare(newSampleRate);
    echoUnit.prepare(newSampleRate);

    for (auto& section : spaceFilters)
        section.reset();

    saturatorLeft.prepare(newSampleRate, maxBlock);
    saturatorRight.prepare(newSampleRate, maxBlock);
    multibandLeft.prepare(newSampleRate);
    multibandRight.prepare(newSampleRate);
    spaceCompressor.prepare(newSampleRate);
    eqLeft.prepare(newSampleRate);
    eqRight.prepare(newSampleRate);

    // Every ramp lasts 50 ms, which is 2400 samples at 48 kHz, so it can span several blocks. The
    // smoothers therefore carry their progress from chunk to chunk.
    for (auto* smoother : {&reverbSend, &layerLevel1, &layerLevel2, &layerLevel3, &layerLevel4, &echoLevel, &spaceLevel,
                           &mixLevel, &outputLevel})
        smoother->reset(newSampleRate, smoothingSeconds);

    // Rows 0 and 1 take the reverb, layers and echo, rows 2 and 3 the Space module, and row 4 the
    // mono mid that feeds both.
    workBuffer.setSize(5, maxBlock);
    scratch.assign(static_cast<size_t>(numScratchRows) * static_cast<size_t>(maxBlock), 0.0f);
    runFlags.assign(static_cast<size_t>(maxBlock), 0);

    // Emptying the list makes the next watchedParametersChanged report a change, so the first
    // block applies the settings once more and records the values it compares against from then
    // on. The capacity stays.
    watchedValues.clear();
    updateEngineSettings();

    // These three start at their values instead of fading in. The layers, the echo and Space get
    // their targets only in the first block's setBlockTargets.
    reverbSend.setCurrentAndTargetValue(isOn(values.revOn) ? read(values.revMix) : 0.0f);
    mixLevel.setCurrentAndTargetValue(read(values.mix));
    outputLevel.setCurrentAndTargetValue(dbToGainFast(read(values.sortie)));

    if (getLatencySamples() != 0)
        setLatencySamples(0);

    // Set last, because processBlock passes the input through until this is true and uses every
    // buffer and engine from then on.
    enginePrepared = true;
}

// ---- settings -------------------------------------------------------------------------------

bool KorvaneProcessor::watchedParametersChanged()
{
    bool changed = false;
    // Happens on the first block after a preparation. The change is reported even if every
    // parameter happens to be 0 and so equals the filler.
    if (watchedValues.size() != static_cast<size_t>(numWatched))
    {
        watchedValues.resize(numWatched, 0.0f); // within the capacity reserved at construction
        changed = true;
    }
    // The loop does not stop at the first difference: every entry has to be refreshed, or a second
    // parameter moved in the same block would cause another update in the next one.
    for (size_t i = 0; i < static_cast<size_t>(numWatched); ++i)
    {
        const float now = read(values.watched[i]);
        const float before = watchedValues[i];
        // A NaN counts as changed in each block it lasts, and once more when it leaves, because
        // the remembered value is then the NaN.
        if (now != before || std::isnan(now) || std::isnan(before))
        {
            watchedValues[i] = now;
            changed = true;
        }
    }
    return changed;
}

// Called at preparation and from processBlock when a watched parameter has moved. It pushes all
// the settings, not just the one that moved, so the engines always match one pass over the
// parameters.
void KorvaneProcessor::updateEngineSettings()
{
    const auto& v = values;
    const double fs = engineSampleRate;

    mainReverb.natural = isOn(v.revSoft);
    mainReverb.setParameters(read(v.revTime), read(v.revSize), read(v.revHf), read(v.revPre), read(v.revLowCut),
                             read(v.revMod));

    const bool front = isOn(v.revFront);
    applyLayer(shortLayer, shortSetting, front);
    applyLayer(plateLayer, plateSetting, front);
    applyLayer(hallLayer, hallSetting, front);
    applyLayer(lushLayer, lushSetting, front);

    echoUnit.spread = read(v.dlySpread);
    const double tone = read(v.dlyTone);
    const double echoLowCut = read(v.dlyLowCut);
    // Left and right get the same design but stay separate filters, because each keeps the state
    // of its own channel.
    designBiquad(echoUnit.lowPassLeft, BiquadType::lowPass, fs, tone, 0.7, 0.0);
    designBiquad(echoUnit.lowPassRight, BiquadType::lowPass, fs, tone, 0.7, 0.0);
    designBiquad(echoUnit.highPassLeft, BiquadType::highPass, fs, echoLowCut, 0.7, 0.0);
    designBiquad(echoUnit.highPassRight, BiquadType::highPass, fs, echoLowCut, 0.7, 0.0);
    echoUnit.width = read(v.dlyWidth);
    echoUnit.ducker.depth = read(v.dlyDuck);

    // Both cutoffs serve twice, in the reverb engine and in the filters around it. A low cut of
    // 250 Hz gives the engine 200 Hz; one of 200 Hz would give 160 Hz and is raised to 180 Hz. The
    // two rules meet at 225 Hz.
    const float spaceHp = read(v.spaceHp);
    const float spaceLp = read(v.spaceLp);
    // The Space engine's own low cut follows the chain's at 80 %, never below 180 Hz.
    spaceReverb.setParameters(read(v.spaceTime), read(v.spaceSize), spaceLp, read(v.spacePre),
                              juce::jmax(0.8f * spaceHp, 180.0f), read(v.spaceMod));

    // Sections 0 to 2 run on the mono feed before the reverb, 3 and 4 on its left output, 5 and 6
    // on its right. The values 0.54 and 1.31 are close to the two Qs of a fourth-order Butterworth
    // filter, so each pair acts as one steeper filter.
    designBiquad(spaceFilters[0], BiquadType::highPass, fs, spaceHp, 0.54, 0.0);
    designBiquad(spaceFilters[1], BiquadType::highPass, fs, spaceHp, 1.31, 0.0);
    // The bound keeps the centre below half the sample rate. At 48 kHz it is 23520 Hz, so 900 Hz
    // is used.
    designBiquad(spaceFilters[2], BiquadType::peaking, fs, juce::jmin(0.49 * fs, 900.0), 0.7, 2.5);
    designBiquad(spaceFilters[3], BiquadType::lowPass, fs, spaceLp, 0.54, 0.0);
    designBiquad(spaceFilters[4], BiquadType::lowPass, fs, spaceLp, 1.31, 0.0);
    designBiquad(spaceFilters[5], BiquadType::lowPass, fs, spaceLp, 0.54, 0.0);
    designBiquad(spaceFilters[6], BiquadType::lowPass, fs, spaceLp, 1.31, 0.0);

    spaceDucker.depth = read(v.spaceDuck) * 24.0f;
}

// ---- the block --------------------------------------------------------------------------------

void KorvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying reverb and filter tails run into denormal numbers, which many processors handle far
    // more slowly; for the length of this call they are flushed to zero.
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    // The chain reads and writes channels 0 and 1 without further tests, so a buffer with fewer is
    // left as it came.
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    // A mono main bus leaves channel 1 to the output (or to the side-chain): the effects must
    // hear the main input on both sides.
    const int totalInputs = getTotalNumInputChannels();
    const bool mainIsMono = getMainBusNumInputChannels() == 1;
    // Has to come before runInputSteps, which averages every channel: with a single input, channel
    // 1 holds no input yet. With a mono main bus and a side-chain, channel 1 is side-chain input
    // and is replaced only after those steps have heard it.
    if (totalInputs == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    // Nothing is sized yet: the input goes through as it came.
    if (!enginePrepared)
    {
        // Here channel 1 may still hold side-chain input, which must not go out as the right side
        // of the main signal.
        if (mainIsMono)
            buffer.copyFrom(1, 0, buffer, 0, 0, n);
        return;
    }

    if (autoRec != nullptr)
    {
        autoRec->takeTransport();
        autoRec->playLanes();
    }

    // The transport comes first: the input steps need the song position and tempo, and
    // setBlockTargets needs the tempo for the echo time.
    readHostTransport(n);
    runInputSteps(buffer, n);

    // The link and the voice feed have heard every input channel; from here on the effects read
    // only the main input.
    if (mainIsMono && totalInputs > 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    if (watchedParametersChanged())
        updateEngineSettings();

    setBlockTargets();

    // With a prepared size of 4096, a block of 10000 samples runs as 4096, 4096 and 1808. The
    // targets were set once before the loop, so the ramps simply continue across the chunks.
    for (int start = 0; start < n; start += maxBlock)
    {
        const int count = juce::jmin(n - start, maxBlock);
        // The input has to be kept now, because processChain writes its output over it. The bypass
        // fades back to this copy and the input meters read it.
        dryBuffer.copyFrom(0, 0, buffer, 0, start, count);
        dryBuffer.copyFrom(1, 0, buffer, 1, start, count);

        processChain(buffer, start, count);
        // The bypass comes before the meters, so they show what leaves the plug-in.
        // postDiagnostics comes after the meters because it uses the peak they gather.
        applyBypass(buffer, start, count);
        updateMeters(buffer, start, count);
        postDiagnostics();
    }
}

// Fields the host leaves out keep their last value, so a host that reports a tempo once and then
// nothing still gets a steady beat. The position is carried on by prediction whenever no usable
// one arrives.
void KorvaneProcessor::readHostTransport(int numSamples)
{
    const double fs = sampleRate;
    bool havePosition = false;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            havePosition = true;
            // Values outside 20 to 400 are ignored, NaN included, since it fails both comparisons.
            // The tempo is a divisor in runInputPiece, so a zero must not get in here.
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 20.0 && *bpm < 400.0)
                transportTempo = *bpm;
            // Counts the bar in quarter notes: 6/8 gives 3, 7/8 gives 3.5. The bar meters and the
            // key's look-back both take their bar length from this.
            if (const auto signature = position->getTimeSignature();
                signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
                transportQuarterNotesPerBar = signature->numerator * 4.0 / signature->denominator;
            transportPlaying = position->getIsPlaying();
            if (const auto samples = position->getTimeInSamples())
                transportTimeInSamples = *samples;

            // A position that is no finite number counts as none: it would stay in the running
            // position and the bar meters for good.
            const auto ppq = position->getPpqPosition();
            if (transportPlaying && ppq.hasValue() && std::isfinite(*ppq))
            {
                // Only the phase of the bar grid is kept with the position. In 3/4, a bar starting
                // at quarter note 10 leaves an origin of 1, so bars fall on 1, 4, 7 and so on; in
                // 4/4 a bar start at 12 leaves 0.
                transportPpq = *ppq;
                if (const auto barStart = position->getPpqPositionOfLastBarStart();
                    barStart.hasValue() && std::isfinite(*barStart))
                    transportBarOrigin = std::fmod(*barStart, transportQuarterNotesPerBar);
            }
            else
            {
                // Also taken while the host is stopped, so the musical position keeps running and
                // the bar meters keep moving.
                transportPpq = transportPredictedPpq;
            }
        }
    }
    if (!havePosition)
        transportPpq = transportPredictedPpq;

    // Where the next block starts if the host gives no position. At 120 bpm and 48 kHz, 512
    // samples add about 0.0213 quarter notes.
    transportPredictedPpq = transportPpq + numSamples * transportTempo / 60.0 / fs;
    hostTempo.store(transportTempo);
    hostPpq.store(transportPpq);
    hostQuarterNotesPerBar.store(transportQuarterNotesPerBar);
    hostBarOrigin.store(transportBarOrigin);
}

void KorvaneProcessor::runInputSteps(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The search by name is too much for each block, so it runs once in 64. The lock is only
    // tried: if another thread holds it, the audio thread goes on and tries again 64 blocks later.
    if (++blockCounter >= keyResolveInterval)
    {
        blockCounter = 0;
        if (keySourceLock.tryEnter())
        {
            // Searches only while no slot is known; once one is found, this step leaves it alone.
            if (keySourceSlot.load() < 0 && keySource.isNotEmpty())
                keySourceSlot.store(findLinkSlotByName(keySource.toRawUTF8(), linkSlot));
            keySourceLock.exit();
        }
    }

    // Pieces end on the link's 32-sample grid, so a long block publishes exactly what one pass
    // over it would.
    int piece = static_cast<int>(juce::jmin(monoInput.size(), keyEnvelope.size()));
    // A size of 1000 becomes 992, while one below 32 stays as it is. The piece is also bounded by
    // both buffers, since runInputPiece fills mono and key over the same range.
    piece = piece >= 32 ? piece - piece % 32 : piece;
    if (piece <= 0)
        return;

    // Cleared once per block, not per piece: the pieces each raise it, and the meter below takes
    // the highest level of the whole block.
    keyLevelOfBlock = 0.0f;
    for (int start = 0; start < numSamples; start += piece)
        runInputPiece(buffer, start, juce::jmin(piece, numSamples - start));

    const int keySlot = keySourceSlot.load();
    keyStatus.store(keySlot >= 0 ? 2 : 0);
    // Another process writes the key's levels; whatever it left there must not stick.
    const float heldKey = keyMeter.load() * 0.85f;
    // The meter jumps up at once and falls by 15 % per block. From 0.8, a new level of 0.5 gives
    // 0.68, and a new level of 0.9 gives 0.9.
    keyMeter.store(std::isfinite(keyLevelOfBlock) ? juce::jmax(heldKey, keyLevelOfBlock) : heldKey);
}

// Folds every input channel, side-chain included, into one mono run that goes to the link and the
// voice feed. It also fills the key envelope for the same samples.
void KorvaneProcessor::runInputPiece(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    const int channels = buffer.getNumChannels();
    // Divided, not multiplied by the reciprocal: with three channels the two differ in the last bit.
    const float channelCount = static_cast<float>(juce::jmax(1, channels));
    float* mono = monoInput.data();
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += buffer.getReadPointer(channel)[start + i];
        mono[i] = sum / channelCount;
    }

    // The -1 stands for no song position while the host is stopped. Adding `start` keeps later
    // pieces of a block at their true place in the song.
    const std::int64_t songPosition = transportPlaying ? transportTimeInSamples + start : -1;
    if (getLinkTable() != nullptr && linkSlot >= 0 && linkSlot < LinkTable::slotCount)
        publishLinkLevels(linkSlot, getInstanceId(), songPosition, mono, count);

    // Read once, so the whole piece follows one slot even if the choice changes meanwhile.
    const int keySlot = keySourceSlot.load();
    float* key = keyEnvelope.data();
    if (keySlot < 0)
    {
        // Without a key the envelope has to be zeroed, or it would keep the levels of the last
        // key.
        std::fill(key, key + count, 0.0f);
    }
    else
    {
        // One bar in samples: 48 kHz, 120 bpm and four quarter notes give 96000.
        const auto lookBack =
            static_cast<std::int64_t>(sampleRate * 60.0 / transportTempo * transportQuarterNotesPerBar);
        for (int i = 0; i < count; ++i)
        {
            key[i] = readLinkLevel(keySlot, transportPlaying ? songPosition + i : -1, lookBack);
            keyLevelOfBlock = juce::jmax(keyLevelOfBlock, key[i]);
        }
    }

    if (voiceFeed.enabled.load(std::memory_order_relaxed))
        for (int i = 0; i < count; ++i)
            voiceFeed.push(mono[i]);
}

// Runs once per block, after the transport and before the first chunk. A module that is switched
// off gets a target of 0 instead of being cut, so it fades out over the ramp and its unit keeps
// running until then.
void KorvaneProcessor::setBlockTargets()
{
    const auto& v = values;
    const double fs = engineSampleRate;

    targets.reverbOn = isOn(v.revOn);
    targets.echoOn = isOn(v.dlyOn);
    targets.spaceOn = isOn(v.spaceOn);
    targets.front = isOn(v.revFront);
    targets.clarity = read(v.revClear);
    targets.spaceWidth = read(v.spaceWidth) * 0.01f;

    const bool reverbOn = targets.reverbOn;
    reverbSend.setTargetValue(reverbOn ? read(v.revMix) : 0.0f);
    layerLevel1.setTargetValue(reverbOn ? read(v.revL1) : 0.0f);
    layerLevel2.setTargetValue(reverbOn ? read(v.revL2) : 0.0f);
    layerLevel3.setTargetValue(reverbOn ? read(v.revL3) : 0.0f);
    layerLevel4.setTargetValue(reverbOn ? read(v.revL4) : 0.0f);

    // Clarity deepens the ducking and lengthens its hold. With clarity 0.5 and a duck setting of
    // 10.5 the depth is 13.5, and at 48 kHz the hold is 6000 samples, an eighth of a second.
    reverbDucker.depth = targets.clarity * 6.0f + read(v.revDuck);
    reverbDucker.holdSamples = static_cast<int>(targets.clarity * 0.25 * fs);
    reverbDucker.threshold = -38.0f;

    echoUnit.setTime(read(v.dlyTime), transportTempo, fs);
    const float repeats = read(v.dlyFb);
    echoUnit.feedback = repeats;
    echoLevel.setTargetValue(EchoUnit::levelFor(read(v.dlyMix), repeats, targets.echoOn));

    // A fixed trim of -11.64 dB, then 1/0.78.
    spaceLevel.setTargetValue(targets.spaceOn ? dbToGainFast(read(v.spaceLevel) - 11.52f + 2.5f - 5.22f + 2.6f) / 0.78f
                                              : 0.0f);

    mixLevel.setTargetValue(read(v.mix));
    outputLevel.setTargetValue(dbToGainFast(read(v.sortie)));
}

// ---- the chain ------------------------------------------------------------------------------

void KorvaneProcessor::processChain(juce::AudioBuffer<float>& buffer, int start, int count)
{
    const float* in0 = buffer.getReadPointer(0, start);
    const float* in1 = buffer.getReadPointer(1, start);
    float* mid = workBuffer.getWritePointer(4);
    for (int i = 0; i < count; ++i)
        mid[i] = (in0[i] + in1[i]) * 0.5f;

    // Both modules read only the mid and write to their own rows, so neither feeds the other. The
    // host buffer still holds the dry input at this point, and mixOutput relies on that.
    processReverbAndEcho(count);
    processSpace(count);

    if (!mixOutput(buffer, start, count))
    {
        // Something non-finite reached the output (a non-finite input, most likely). Clearing
        // every state costs one pass here and keeps the next chunks clean; this chunk is muted.
        resetEngineStates();
        buffer.clear(0, start, count);
        buffer.clear(1, start, count);
    }
}

// Each unit runs over the whole chunk in a loop of its own, so consecutive samples' independent
// work overlaps; every sample still sees exactly the operations, in the same order, that a
// sample-by-sample pass would give it (the units share no state).
int KorvaneProcessor::advanceSmoother(Smoother& smoother, float* levels, std::uint8_t* runs, int count) noexcept
{
    // Fills one level and one run flag per sample and returns how many samples the unit has to
    // run. Callers tell three cases apart by it: 0 to skip the unit, `count` for a full run,
    // anything between for a partial one.
    if (!smoother.isSmoothing())
    {
        const float level = smoother.getCurrentValue();
        std::fill(levels, levels + count, level);
        const bool audible = level > inaudible;
        std::fill(runs, runs + count, static_cast<std::uint8_t>(audible));
        return audible ? count : 0;
    }
    // Example: a fade to zero with 100 steps left in a chunk of 512 gives 99 running samples. The
    // hundredth lands on the target and is flagged 0, like all that follow.
    int running = 0;
    for (int i = 0; i < count; ++i)
    {
        // Whether it still ramps is asked after the step: the step that lands on a silent target
        // ends the ramp, and the unit does not run for it.
        levels[i] = smoother.getNextValue();
        runs[i] = static_cast<std::uint8_t>(levels[i] > inaudible || smoother.isSmoothing());
        running += runs[i];
    }
    return running;
}

void KorvaneProcessor::processReverbAndEcho(int count)
{
    const float* mid = workBuffer.getReadPointer(4);
    float* left = workBuffer.getWritePointer(0);
    float* right = workBuffer.getWritePointer(1);
    // The send keeps a row of its own because it is read again for the layer weights and the final
    // sum. The level and run rows are overwritten by each layer and then by the echo, so each user
    // must finish with them first.
    float* send = scratchRow(sendRow);
    float* level = scratchRow(levelRow);
    float* weight = scratchRow(weightRow);
    float* duck = scratchRow(duckRow);
    float* wetL = scratchRow(wetLeftRow);
    float* wetR = scratchRow(wetRightRow);
    float* sumL = scratchRow(layerLeftRow);
    float* sumR = scratchRow(layerRightRow);
    std::uint8_t* runs = runFlags.data();

    // The main reverb, while its send is audible or moving.
    if (advanceSmoother(reverbSend, send, runs, count) > 0)
    {
        for (int i = 0; i < count; ++i)
        {
            wetL[i] = 0.0f;
            wetR[i] = 0.0f;
            // On skipped samples the reverb is not stepped at all: its tail stands still and
            // continues from there when the send returns. The output was zeroed above, so nothing
            // stale is mixed in.
            if (runs[i] != 0)
                mainReverb.processSample(mid[i], wetL[i], wetR[i]);
        }
    }
    else
    {
        std::fill(wetL, wetL + count, 0.0f);
        std::fill(wetR, wetR + count, 0.0f);
    }

    // The layers follow the reverb send relative to its default, up to 1.5 times.
    for (int i = 0; i < count; ++i)
        weight[i] = juce::jmin(send[i] / layerReference, 1.5f);

    std::fill(sumL, sumL + count, 0.0f);
    std::fill(sumR, sumR + count, 0.0f);
    ReverbEngine* const layers[] = {&shortLayer, &plateLayer, &hallLayer, &lushLayer};
    Smoother* const layerLevels[] = {&layerLevel1, &layerLevel2, &layerLevel3, &layerLevel4};
    for (int k = 0; k < 4; ++k)
    {
        // The level's ramp is advanced even for a layer that is then skipped, so the silent case
        // costs only this call.
        if (advanceSmoother(*layerLevels[k], level, runs, count) == 0)
            continue;
        auto& layer = *layers[k];
        for (int i = 0; i < count; ++i)
        {
            if (runs[i] == 0)
                continue;
            float a = 0.0f, b = 0.0f;
            layer.processSample(mid[i], a, b);
            sumL[i] += a * level[i] * weight[i];
            sumR[i] += b * level[i] * weight[i];
        }
    }

    // With practically no depth the ducker is not run, and a gain of 1 takes its place so that the
    // sum below needs no second form.
    if (reverbDucker.depth > 0.01f)
        reverbDucker.processBlock(mid, duck, count);
    else
        std::fill(duck, duck + count, 1.0f);

    const bool front = targets.front;
    const float clarity = targets.clarity;
    for (int i = 0; i < count; ++i)
    {
        // With a ducking gain of 0.5 and clarity 0.5, the layers up front get (1 - 0.15) * 1.3 =
        // 1.105, and otherwise 0.5. With no ducking they get 1.3 against 1.
        const float e = duck[i];
        // Up front, the layers duck only by part of the reverb's ducking and sit louder.
        const float fg = front ? ((e - 1.0f) * 0.6f * clarity + 1.0f) * 1.3f : e;
        const float h = send[i];
        // This assigns and so wipes the last chunk's content of the rows; the echo adds to them
        // afterwards and must therefore come later.
        left[i] = h * wetL[i] * 3.5f * e + sumL[i] * 1.6f * fg;
        right[i] = h * wetR[i] * 3.5f * e + sumR[i] * 1.6f * fg;
    }

    // Reuses the level, run and duck rows, which is possible only because the reverb sum above has
    // already consumed them.
    const int echoRuns = advanceSmoother(echoLevel, level, runs, count);
    if (echoRuns == count)
    {
        // The echo's ducker steps over the whole run first (it reads only the mid).
        echoUnit.ducker.processBlock(mid, duck, count);
        for (int i = 0; i < count; ++i)
        {
            float eL = 0.0f, eR = 0.0f;
            echoUnit.processSampleWithGain(mid[i], level[i], duck[i], eL, eR);
            left[i] += eL;
            right[i] += eR;
        }
    }
    else if (echoRuns > 0)
    {
        // While the echo starts or stops within the chunk, the ducker must not step over samples
        // the echo skips. No gains are worked out ahead here, and the echo goes sample by sample
        // through its own call.
        for (int i = 0; i < count; ++i)
        {
            if (runs[i] == 0)
                continue;
            float eL = 0.0f, eR = 0.0f;
            echoUnit.processSample(mid[i], level[i], eL, eR);
            left[i] += eL;
            right[i] += eR;
        }
    }
}

void KorvaneProcessor::processSpace(int count)
{
    float* left = workBuffer.getWritePointer(2);
    float* right = workBuffer.getWritePointer(3);

    // Space keeps running after being switched off until its fade has ended. The rows still have
    // to be zeroed when it rests, because mixOutput adds them unconditionally.
    if (!(targets.spaceOn || spaceLevel.isSmoothing() || spaceLevel.getCurrentValue() > 0.0f))
    {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return;
    }

    const float* mid = workBuffer.getReadPointer(4);
    // Shares its row with the level ramp further down. The reverb has read the whole input by
    // then, so the ramp may overwrite it.
    float* input = scratchRow(levelRow);
    float* duck = scratchRow(duckRow);
    auto& f = spaceFilters;

    for (int i = 0; i < count; ++i)
        input[i] = f[2].process(f[1].process(f[0].process(mid[i])));
    for (int i = 0; i < count; ++i)
        spaceReverb.processSample(input[i], left[i], right[i]);
    spaceDucker.processBlock(mid, duck, count); // the unfiltered mid
    for (int i = 0; i < count; ++i)
    {
        left[i] *= duck[i];
        right[i] *= duck[i];
    }
    Biquad* const lowPassesLeft[] = {&f[3], &f[4]};
    Biquad* const lowPassesRight[] = {&f[5], &f[6]};
    processCascadePair(lowPassesLeft, lowPassesRight, left, right, count);

    // A width of 1 leaves the channels as they are and 0 makes them mono. At 1.5, a pair of 0.8
    // and 0.2 has mid 0.5 and side 0.45, and becomes 0.95 and 0.05.
    const float width = targets.spaceWidth;
    for (int i = 0; i < count; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f * width;
        left[i] = m + side;
        right[i] = m - side;
    }

    saturatorLeft.process(left, count);
    saturatorRight.process(right, count);
    MultibandUnit::processPair(multibandLeft, multibandRight, left, right, count);

    for (int i = 0; i < count; ++i)
        spaceCompressor.process(left[i], right[i]);

    float* level = scratchRow(levelRow);
    // The run flags are ignored, since every unit here runs for the full chunk. The ramp misses no
    // step when Space rests, because the early return is taken only once it has ended.
    advanceSmoother(spaceLevel, level, runFlags.data(), count);
    // The paired cascade does not look at `enabled`, so it is used only when both equalisers are
    // on. Otherwise each channel goes through processSample.
    if (eqLeft.enabled && eqRight.enabled)
    {
        Biquad* sectionsLeft[EqChain::numSections];
        Biquad* sectionsRight[EqChain::numSections];
        for (size_t k = 0; k < EqChain::numSections; ++k)
        {
            sectionsLeft[k] = &eqLeft.sections[k];
            sectionsRight[k] = &eqRight.sections[k];
        }
        processCascadePair(sectionsLeft, sectionsRight, left, right, count);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            left[i] = eqLeft.processSample(left[i]);
        for (int i = 0; i < count; ++i)
            right[i] = eqRight.processSample(right[i]);
    }
    for (int i = 0; i < count; ++i)
    {
        // The level comes after the saturation, dynamics and equaliser, so a fade changes only the
        // loudness and not how hard those units are driven.
        left[i] = level[i] * left[i];
        right[i] = level[i] * right[i];
    }
}

// The mix scales only the effects, while the dry signal stays at full level; the output gain then
// scales both. Dry 0.4, reverb 0.2, Space 0.1, mix 0.5 and gain 1 give 0.55. Each sample's dry
// value is read from the buffer before being overwritten.
bool KorvaneProcessor::mixOutput(juce::AudioBuffer<float>& buffer, int start, int count)
{
    const float* wetL = workBuffer.getReadPointer(0);
    const float* wetR = workBuffer.getReadPointer(1);
    const float* spaceL = workBuffer.getReadPointer(2);
    const float* spaceR = workBuffer.getReadPointer(3);
    float* out0 = buffer.getWritePointer(0, start);
    float* out1 = buffer.getWritePointer(1, start);

    // x - x is 0 for every finite x and NaN otherwise: one subtraction per sample tells whether
    // anything non-finite came out.
    float finiteCheck = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float mx = mixLevel.getNextValue();
        const float gain = outputLevel.getNextValue();
        const float y0 = ((spaceL[i] + wetL[i]) * mx + out0[i]) * gain;
        const float y1 = ((spaceR[i] + wetR[i]) * mx + out1[i]) * gain;
        out0[i] = y0;
        out1[i] = y1;
        // Once the sum is NaN it stays NaN and fails the comparison with 0 at the end. This needs
        // strict floating-point rules: a fast-math option would let the compiler turn y0 - y0 into
        // 0.
        finiteCheck += (y0 - y0) + (y1 - y1);
    }
    return finiteCheck == 0.0f;
}

// Clears signal memory only; settings, ramps and meters stay. Any new unit that feeds back on
// itself belongs here, or a NaN held in it would mute every later chunk.
void KorvaneProcessor::resetEngineStates() noexcept
{
    for (auto* engine : {&mainReverb, &shortLayer, &plateLayer, &hallLayer, &lushLayer, &spaceReverb})
        engine->reset();
    reverbDucker.reset();
    spaceDucker.reset();
    echoUnit.reset();
    for (auto& section : spaceFilters)
        section.reset();
    saturatorLeft.reset();
    saturatorRight.reset();
    multibandLeft.reset();
    multibandRight.reset();
    spaceCompressor.reset();
    eqLeft.reset();
    eqRight.reset();
    // The voice feed hears the same input through runInputPiece, so a non-finite sample can lodge
    // in its filters too.
    for (auto* section : {&voiceFeed.lowPass1, &voiceFeed.lowPass2})
        section->s1 = section->s2 = 0.0f;
}

// ---- after the chain --------------------------------------------------------------------------

void KorvaneProcessor::applyBypass(juce::AudioBuffer<float>& buffer, int start, int count)
{
    // The chain has already run when this is called, so the engines stay live under bypass and
    // their tails are current when it is released.
    bypassSmoother.setTargetValue(isOn(values.bypass) ? 1.0f : 0.0f);
    if (!bypassSmoother.isSmoothing() && bypassSmoother.getCurrentValue() < 1.0e-4f)
        return;

    const float* dry0 = dryBuffer.getReadPointer(0);
    const float* dry1 = dryBuffer.getReadPointer(1);
    float* out0 = buffer.getWritePointer(0, start);
    float* out1 = buffer.getWritePointer(1, start);
    for (int i = 0; i < count; ++i)
    {
        const float w = bypassSmoother.getNextValue();
        // The copy gives back the exact input samples. The blend below could not promise that,
        // since 0 times a non-finite value is NaN.
        if (w >= 1.0f)
        {
            // Fully bypassed: the input itself, whatever the engines produced.
            out0[i] = dry0[i];
            out1[i] = dry1[i];
        }
        else
        {
            out0[i] = (1.0f - w) * out0[i] + w * dry0[i];
            out1[i] = (1.0f - w) * out1[i] + w * dry1[i];
        }
    }
}

void KorvaneProcessor::updateMeters(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    // The lower bound of a quarter of a quarter note keeps the division by q below from blowing up
    // on a zero or tiny bar length.
    const double q = juce::jmax(getQuarterNotesPerBar(), 0.25);
    meterQuarterNotesPerBar.store(q);

    // A non-finite peak would stay in the decaying meters for good; that chunk shows nothing.
    if (!std::isfinite(chunkPeakIn))
        chunkPeakIn = 0.0f;
    if (!std::isfinite(chunkPeakOut))
        chunkPeakOut = 0.0f;
    // These peaks were gathered by the previous call's loop, so the meters lag by one chunk. Each
    // chunk lowers the held value by a tenth unless the new peak is higher.
    inputPeak.store(juce::jmax(inputPeak.load() * 0.9f, chunkPeakIn));
    outputPeak.store(juce::jmax(outputPeak.load() * 0.9f, chunkPeakOut));
    chunkPeakIn = 0.0f;
    chunkPeakOut = 0.0f;

    const float* dry0 = dryBuffer.getReadPointer(0);
    const float* dry1 = dryBuffer.getReadPointer(1);
    const float* out0 = buffer.getReadPointer(0, start);
    const float* out1 = buffer.getReadPointer(1, start);
    const double tempo = transportTempo;
    const double fs = sampleRate;
    for (int i = 0; i < count; ++i)
    {
        // The offset is worked out from the sample index each time, not as index times a
        // per-sample step: where a bin edge falls exactly on a sample, the rounding of the step
        // would move that sample into the neighbouring bin.
        const double x = (transportPpq + (start + i) * tempo / 60.0 / fs - transportBarOrigin) / q;
        // Subtracting the floor gives the place within the bar even before the song's start: x =
        // 2.75 and x = -0.25 both give 0.75. The limit catches a fraction that rounds up to a
        // whole bar.
        const int bin = juce::jlimit(0, barMeterBins - 1, static_cast<int>((x - std::floor(x)) * barMeterBins));
        // A bin is published only when the position leaves it. Until then its peak builds up in
        // barLevelIn and barLevelOut, which carry over from chunk to chunk.
        if (bin != barMeterBin)
        {
            barMeterIn[static_cast<size_t>(barMeterBin)].store(barLevelIn);
            barMeterOut[static_cast<size_t>(barMeterBin)].store(barLevelOut);
            barLevelIn = 0.0f;
            barLevelOut = 0.0f;
            barMeterBin = bin;
        }
        const float dL = std::abs(dry0[i]), dR = std::abs(dry1[i]);
        const float oL = std::abs(out0[i]), oR = std::abs(out1[i]);
        // The bar meters take the sum of both channels, the chunk peaks the larger one: 0.5 and
        // 0.3 count as 0.8 here and as 0.5 there.
        barLevelIn = juce::jmax(barLevelIn, dL + dR);
        chunkPeakIn = juce::jmax(chunkPeakIn, dL, dR);
        chunkPeakOut = juce::jmax(chunkPeakOut, oL, oR);
        barLevelOut = juce::jmax(barLevelOut, oL + oR);
    }
}

void KorvaneProcessor::postDiagnostics()
{
    auto& log = quarn::diag::Log::getInstance();
    if (!log.isEnabled())
        return;

    // The peak updateMeters has just gathered for this chunk, not yet folded into the decaying
    // meter. The threshold it meets is -80 dB.
    const float peak = chunkPeakOut;
    const int sound = peak > soundThreshold ? 1 : 0;
    const double t = log.clockSeconds();
    // Only a change between sound and silence is recorded, so steady playing or steady silence
    // adds no entries.
    if (sound == lastSoundState)
        return;

    // A negative state means that none is known yet; the first chunk then only sets it and logs
    // nothing.
    if (lastSoundState >= 0)
    {
        const float silenceLength = sound != 0 ? static_cast<float>(t - silenceSince) : 0.0f;
        // The small addend keeps the logarithm finite: a peak of exactly zero is logged as -180
        // dB.
        log.push(quarn::diag::Entry::make(log.clockSeconds(), static_cast<std::int64_t>(getInstanceId()),
                                          sound != 0 ? "SON" : "SILENCE", 20.0f * std::log10(peak + 1.0e-9f),
                                          silenceLength, getDisplayName()));
    }
    lastSoundState = sound;
    // Marks the start of a silence, from which the entry for the next sound works out its length.
    if (sound == 0)
        silenceSince = t;
}
