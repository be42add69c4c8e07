// The audio side of KorvaneProcessor: preparation, the block frame around the engine's chunks
// (transport, link, key, voice feed, bypass, meters, diagnostics) and the settings handed down to
// the engine.
//
// The steps of the frame stay functions of their own to be read one by one; those that run once
// per block or chunk whatever its length are `forcedinline`, so that a 32-sample block does not
// pay a call, its register saves and its argument moves for each of them.

#include "processor/AutoRec.h"
#include "processor/DiagnosticsLog.h"
#include "processor/KorvaneProcessor.h"
#include "processor/LinkTable.h"

#include <cmath>
#include <cstring>

#if !defined(KORVANE_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define KORVANE_PROCESSOR_SSE2 1
#include <emmintrin.h>
#endif

namespace
{
constexpr float soundThreshold = 1.0e-4f;
constexpr int keyResolveInterval = 64;

// The parameters whose change recomputes the engine settings.
constexpr auto watchedParameters = params::allWith<ParamFlag::watched>();

// Flush-to-zero and denormals-are-zero for the block, as juce::ScopedNoDenormals sets them; but
// the control register is written (and put back at the end) only when they are not set already,
// which is what most hosts leave: a write to it is slow, and an equal one changes nothing.
#if KORVANE_PROCESSOR_SSE2
class DenormalsOff
{
public:
    DenormalsOff() noexcept
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr(saved | flushBits);
    }
    ~DenormalsOff()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr(saved);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    const unsigned int saved = _mm_getcsr();

    JUCE_DECLARE_NON_COPYABLE(DenormalsOff)
};
#else
using DenormalsOff = juce::ScopedNoDenormals;
#endif

bool sameBits(double a, double b) noexcept
{
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof(x));
    std::memcpy(&y, &b, sizeof(y));
    return x == y;
}

// A value that hosts report in nearly every block, or the fallback where this one left it out.
// Said so to the compiler, which otherwise lays out the reported case as the rare one, away from
// the block's other code.
template <typename T> T reportedOr(const juce::Optional<T>& value, T fallback) noexcept
{
    return __builtin_expect(value.hasValue(), 1) ? *value : fallback;
}

// How far the song moves in a number of samples, in quarter notes.
double quarterNotesIn(int samples, double tempo, double rate) noexcept
{
    return samples * tempo / 60.0 / rate;
}
} // namespace

void KorvaneProcessor::lookUpParameters()
{
    for (const auto& row : params::table)
    {
        auto* raw = parameters->getRawParameterValue(row.id);
        jassert(raw != nullptr);
        rawValues[params::indexOf(row.param)] = raw;
        rangedParameters[params::indexOf(row.param)] = parameters->getParameter(row.id);
        parameters->addParameterListener(row.id, &parameterMoves);
    }
    for (size_t i = 0; i < watchedRawValues.size(); ++i)
        watchedRawValues[i] = rawValues[params::indexOf(watchedParameters[i])];
    bypassParameter = rangedParameters[params::indexOf(ParamId::bypass)];
    watchedValues.reserve(numWatched);
}

void KorvaneProcessor::processorLayoutsChanged()
{
    // The two counts change only with the layout, and every change of it ends here.
    inputLayout.totalInputs = getTotalNumInputChannels();
    inputLayout.mainIsMono = getMainBusNumInputChannels() == 1;
}

// ---- preparation ----------------------------------------------------------------------------

void KorvaneProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    maxBlock = juce::jmax(samplesPerBlock, KorvaneEngine::smallestMaximumBlock);

    prepareCommon(newSampleRate, maxBlock);
    // The block's input steps work in pieces of these buffers, so they never grow while audio runs.
    monoInput.resize(juce::jmax(monoInput.capacity(), static_cast<size_t>(maxBlock)));

    if (autoRec != nullptr)
    {
        const double seconds = static_cast<double>(juce::jmax(samplesPerBlock, 1)) / newSampleRate;
        autoRec->blockSeconds.store(juce::jlimit(0.0, 0.5, seconds));
    }

    engine.prepare(newSampleRate, maxBlock);
    keyEnvelopeZeros = 0; // the preparation may have left anything in the envelope

    watchedValues.clear();
    updateEngineSettings();
    engine.startLevelsAt(readTargets());
    // The first block reads every value afresh.
    parameterMoves.moved.store(true, std::memory_order_relaxed);

    if (getLatencySamples() != 0)
        setLatencySamples(0);

    enginePrepared = true;
}

// ---- settings -------------------------------------------------------------------------------

forcedinline bool KorvaneProcessor::takeParameterMoves() noexcept
{
    // Only this thread lowers the flag: the exchange (a locked instruction) runs only when it is
    // up, and its acquire makes the values stored before the raise visible to the reads after it.
    return parameterMoves.moved.load(std::memory_order_relaxed) &&
           parameterMoves.moved.exchange(false, std::memory_order_acquire);
}

forcedinline bool KorvaneProcessor::watchedParametersChanged(bool parametersMoved)
{
    if (watchedValues.size() == static_cast<size_t>(numWatched))
    {
        // Nothing moved: every current value is the one last seen, unless that one is no number.
        if (!parametersMoved && !anyWatchedValueIsNoNumber())
            return false;
        if (!anyWatchedValueDiffers())
            return false;
    }
    return takeWatchedValues();
}

bool KorvaneProcessor::anyWatchedValueIsNoNumber() const noexcept
{
    const float* seen = watchedValues.data();
    size_t i = 0;
#if KORVANE_PROCESSOR_SSE2
    // The last seen values lie side by side: four at a time, the unordered compare of each with
    // itself is true exactly where it is no number.
    __m128 noNumber = _mm_setzero_ps();
    for (; i + 4 <= static_cast<size_t>(numWatched); i += 4)
    {
        const __m128 x = _mm_loadu_ps(seen + i);
        noNumber = _mm_or_ps(noNumber, _mm_cmpunord_ps(x, x));
    }
    if (_mm_movemask_ps(noNumber) != 0)
        return true;
#endif
    for (; i < static_cast<size_t>(numWatched); ++i)
        if (std::isnan(seen[i]))
            return true;
    return false;
}

bool KorvaneProcessor::takeWatchedValues()
{
    bool changed = false;
    if (watchedValues.size() != static_cast<size_t>(numWatched))
    {
        watchedValues.resize(numWatched, 0.0f); // within the capacity reserved at construction
        changed = true;
    }

    // A value that differs, or that is no number on either side (then it never compares equal),
    // is taken and counts as a change.
    for (size_t i = 0; i < static_cast<size_t>(numWatched); ++i)
    {
        const float now = watchedRawValues[i]->load(std::memory_order_relaxed);
        if (now != watchedValues[i])
        {
            watchedValues[i] = now;
            changed = true;
        }
    }
    return changed;
}

bool KorvaneProcessor::anyWatchedValueDiffers() const noexcept
{
    const float* before = watchedValues.data();
    auto now = [this](size_t i) noexcept { return watchedRawValues[i]->load(std::memory_order_relaxed); };
    size_t i = 0;
#if KORVANE_PROCESSOR_SSE2
    // Four at a time: the unordered not-equal is true where the two differ or either is no
    // number, exactly the scalar `!=`.
    __m128 differs = _mm_setzero_ps();
#pragma GCC unroll 8
    for (; i + 4 <= static_cast<size_t>(numWatched); i += 4)
    {
        const __m128 current = _mm_setr_ps(now(i), now(i + 1), now(i + 2), now(i + 3));
        differs = _mm_or_ps(differs, _mm_cmpneq_ps(current, _mm_loadu_ps(before + i)));
    }
    if (_mm_movemask_ps(differs) != 0)
        return true;
#endif
    for (; i < static_cast<size_t>(numWatched); ++i)
        if (now(i) != before[i])
            return true;
    return false;
}

EngineSettings KorvaneProcessor::readSettings() const noexcept
{
    EngineSettings s;
    s.naturalTone = isOn(ParamId::revSoft);
    s.reverbTime = value(ParamId::revTime);
    s.reverbSize = value(ParamId::revSize);
    s.reverbTone = value(ParamId::revHf);
    s.reverbPreDelayMs = value(ParamId::revPre);
    s.reverbLowCut = value(ParamId::revLowCut);
    s.reverbMovement = value(ParamId::revMod);
    s.layersUpFront = isOn(ParamId::revFront);
    s.echoTone = value(ParamId::dlyTone);
    s.echoLowCut = value(ParamId::dlyLowCut);
    s.echoWidth = value(ParamId::dlyWidth);
    s.echoSpread = value(ParamId::dlySpread);
    s.echoDuckDb = value(ParamId::dlyDuck);
    s.spaceTime = value(ParamId::spaceTime);
    s.spaceSize = value(ParamId::spaceSize);
    s.spaceHighCut = value(ParamId::spaceLp);
    s.spacePreDelayMs = value(ParamId::spacePre);
    s.spaceLowCut = value(ParamId::spaceHp);
    s.spaceMovement = value(ParamId::spaceMod);
    s.spaceDuck = value(ParamId::spaceDuck);
    return s;
}

void KorvaneProcessor::updateEngineSettings()
{
    engine.applySettings(readSettings());
}

// ---- the block --------------------------------------------------------------------------------

void KorvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const DenormalsOff denormalsOff;
    // Lines that the chain of the last block has pushed out to the outer caches and that the
    // frame reads before its own chunk: asked for now, they come while the steps before run.
    prefetchLinkSlot(linkSlot);
    // The last seen values (80 bytes) lie on two lines, whatever the heap gave them.
    __builtin_prefetch(watchedValues.data());
    __builtin_prefetch(watchedValues.data() + (numWatched - 1));
    quarn::diag::Log::prefetchEnabledInstance();

    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    // A mono main bus leaves channel 1 to the output (or to the side-chain): the effects must
    // hear the main input on both sides.
    const int totalInputs = inputLayout.totalInputs;
    const bool mainIsMono = inputLayout.mainIsMono;
    if (totalInputs == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    // Nothing is sized yet: the input goes through as it came.
    if (!enginePrepared)
    {
        if (mainIsMono)
            buffer.copyFrom(1, 0, buffer, 0, 0, n);
        return;
    }

    // The system clock's reading waits (a fence) until every instruction before it is done. Just
    // after the control register's read, which waited the same way, little is in flight; after
    // the play head and the transport it would wait for their loads from the outer caches.
    const double recorderNowMs = autoRec != nullptr ? autoRec->nowMs() : 0.0;

    // The play head is asked once and each of its values read once: the frame takes the
    // transport for itself and hands the recorder its reading of the same position.
    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{};
    const auto recorderTransport = readHostTransport(n, position);
    if (autoRec != nullptr)
    {
        autoRec->takeTransport(recorderTransport, recorderNowMs);
        autoRec->playLanes();
    }

    // The input pass copies the dry input on its way when the block is one chunk and its
    // channels stay as they are until the chain; otherwise each chunk copies its own.
    const bool mainCopiedOverSideChain = mainIsMono && totalInputs > 1;
    const bool dryTakenWithInput = runInputSteps(buffer, n, n <= maxBlock && !mainCopiedOverSideChain);

    // The link and the voice feed have heard every input channel; from here on the effects read
    // only the main input.
    if (mainCopiedOverSideChain)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    const bool parametersMoved = takeParameterMoves();
    if (watchedParametersChanged(parametersMoved))
        updateEngineSettings();

    // The targets' values are read again only when a parameter moved; the tempo is the host's.
    if (parametersMoved)
    {
        readTargets(blockTargets);
        bypassOn = isOn(ParamId::bypass);
    }
    else
    {
        blockTargets.tempo = transportTempo;
    }
    engine.setTargets(blockTargets);

    // Asked before the chain rather than after each chunk: nothing else in the block reads its
    // line, and after the chain's chunk it would come from far.
    auto* const log = quarn::diag::Log::enabledInstance();
    // A block longer than the longest chunk is rare: the usual one runs as one chunk in line,
    // with no loop around it for the compiler to lift addresses out of and keep on the stack.
    if (__builtin_expect(n <= maxBlock, 1))
        processChunk(buffer, 0, n, !dryTakenWithInput, log);
    else
        processChunks(buffer, n, !dryTakenWithInput, log);
}

void KorvaneProcessor::processChunks(juce::AudioBuffer<float>& buffer, int numSamples, bool copyDryFirst,
                                     quarn::diag::Log* log)
{
    for (int start = 0; start < numSamples; start += maxBlock)
        processChunk(buffer, start, juce::jmin(numSamples - start, maxBlock), copyDryFirst, log);
}

forcedinline void KorvaneProcessor::processChunk(juce::AudioBuffer<float>& buffer, int start, int count,
                                                 bool copyDryFirst, quarn::diag::Log* log)
{
    if (copyDryFirst)
        copyDry(buffer, start, count);

    processChain(buffer, start, count);
    if (__builtin_expect(!bypassSettledOff(), 0))
        applyBypass(buffer, start, count);
    updateMeters(buffer, start, count);
    if (log != nullptr)
        postDiagnostics(*log);
}

void KorvaneProcessor::copyDry(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    const auto bytes = static_cast<size_t>(count) * sizeof(float);
    std::memcpy(dryBuffer.getWritePointer(0), buffer.getReadPointer(0, start), bytes);
    std::memcpy(dryBuffer.getWritePointer(1), buffer.getReadPointer(1, start), bytes);
}

forcedinline AutoRec::Transport
KorvaneProcessor::readHostTransport(int numSamples, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    AutoRec::Transport recorderTransport;
    // Kept at hand: read back from the member just stored, a wider load that takes it together
    // with its neighbour would wait for the store to reach the cache.
    double tempo = transportTempo;
    if (__builtin_expect(position.hasValue(), 1))
    {
        // A value the host leaves out reads as no number, which every rule here treats as not
        // reported; so does a position that is no finite number: it would stay in the running
        // position and the bar meters for good.
        constexpr double notGiven = std::numeric_limits<double>::quiet_NaN();
        const double bpm = reportedOr(position->getBpm(), notGiven);
        const double ppq = reportedOr(position->getPpqPosition(), notGiven);
        transportPlaying = position->getIsPlaying();
        recorderTransport = AutoRec::transportOf(ppq, bpm, transportPlaying, position->getIsRecording());

        if (bpm > 20.0 && bpm < 400.0)
            transportTempo = tempo = bpm;
        if (const auto signature = position->getTimeSignature();
            __builtin_expect(signature.hasValue() && signature->numerator > 0 && signature->denominator > 0, 1))
            transportQuarterNotesPerBar = barLength.of(signature->numerator, signature->denominator);
        if (const auto samples = position->getTimeInSamples(); __builtin_expect(samples.hasValue(), 1))
            transportTimeInSamples = *samples;

        if (transportPlaying && std::isfinite(ppq))
        {
            transportPpq = ppq;
            if (const double barStart = reportedOr(position->getPpqPositionOfLastBarStart(), notGiven);
                std::isfinite(barStart))
                transportBarOrigin = barOriginOf(barStart);
        }
        else
        {
            transportPpq = transportPredictedPpq;
        }
    }
    else
    {
        transportPpq = transportPredictedPpq;
    }

    transportPredictedPpq = transportPpq + blockSongOffset.of(numSamples, tempo, sampleRate);
    // Each value is read on its own by the interface: release stores publish them.
    hostTempo.store(tempo, std::memory_order_release);
    hostPpq.store(transportPpq, std::memory_order_release);
    hostQuarterNotesPerBar.store(transportQuarterNotesPerBar, std::memory_order_release);
    hostBarOrigin.store(transportBarOrigin, std::memory_order_release);
    return recorderTransport;
}

forcedinline double KorvaneProcessor::SongOffset::of(int numSamples, double tempo, double rate) noexcept
{
    // Its two divisions wait on each other, and the sample count, the tempo and the rate seldom
    // move: the offset worked out last, as long as all three are the same to the bit.
    if (__builtin_expect(numSamples == samples && sameBits(tempo, offsetTempo) && sameBits(rate, offsetRate), 1))
        return quarterNotes;
    return workOut(numSamples, tempo, rate);
}

double KorvaneProcessor::SongOffset::workOut(int numSamples, double tempo, double rate) noexcept
{
    samples = numSamples;
    offsetTempo = tempo;
    offsetRate = rate;
    quarterNotes = quarterNotesIn(numSamples, tempo, rate);
    return quarterNotes;
}

forcedinline double KorvaneProcessor::BarLength::of(int numerator, int denominator) noexcept
{
    // A division in every block for a signature that moves once a song, if ever.
    if (__builtin_expect(numerator != signatureNumerator || denominator != signatureDenominator, 0))
    {
        signatureNumerator = numerator;
        signatureDenominator = denominator;
        quarterNotes = numerator * 4.0 / denominator;
    }
    return quarterNotes;
}

double KorvaneProcessor::barOriginOf(double barStart) noexcept
{
    // The bar start moves once a bar: between two moves the remainder is the one worked out
    // last. Compared bit for bit, so that even the sign of a zero is the library's.
    if (__builtin_expect(!sameBits(barStart, originBarStart) || !sameBits(transportQuarterNotesPerBar, originBarLength),
                         0))
    {
        originBarStart = barStart;
        originBarLength = transportQuarterNotesPerBar;
        originOfBar = std::fmod(barStart, transportQuarterNotesPerBar);
    }
    return originOfBar;
}

void KorvaneProcessor::resolveKeySource()
{
    if (keySourceLock.tryEnter())
    {
        if (keySourceSlot.load() < 0 && keySource.isNotEmpty())
            keySourceSlot.store(findLinkSlotByName(keySource.toRawUTF8(), linkSlot));
        keySourceLock.exit();
    }
}

forcedinline bool KorvaneProcessor::runInputSteps(const juce::AudioBuffer<float>& buffer, int numSamples, bool takeDry)
{
    if (++blockCounter >= keyResolveInterval)
    {
        blockCounter = 0;
        resolveKeySource();
    }

    // Pieces end on the link's 32-sample grid, so a long block publishes exactly what one pass
    // over it would.
    int piece = static_cast<int>(juce::jmin(monoInput.size(), keyEnvelope.size()));
    piece = piece >= 32 ? piece - piece % 32 : piece;
    if (piece <= 0)
        return false;
    takeDry = takeDry && numSamples <= dryBuffer.getNumSamples();

    keyLevelOfBlock = 0.0f;
    for (int start = 0; start < numSamples; start += piece)
        runInputPiece(buffer, start, juce::jmin(piece, numSamples - start), takeDry);

    const int keySlot = keySourceSlot.load(std::memory_order_relaxed);
    keyStatus.store(keySlot >= 0 ? 2 : 0, std::memory_order_release);
    // Another process writes the key's levels; whatever it left there must not stick.
    const float heldKey = keyMeter.load(std::memory_order_relaxed) * 0.85f;
    keyMeter.store(std::isfinite(keyLevelOfBlock) ? juce::jmax(heldKey, keyLevelOfBlock) : heldKey,
                   std::memory_order_release);
    return takeDry;
}

namespace
{
// The mono input of `count` samples from `start` on: per sample the channels summed in order from
// zero, times the reciprocal of their count (a power of two here, so the same bits as dividing by
// it). With TakeDry, channels 0 and 1 go into the dry buffer on the way.
template <int Channels, bool TakeDry>
void mixDown(const float* const* channels, int start, float* mono, float* dry0, float* dry1, int count) noexcept
{
    static_assert(Channels >= 2 && (Channels & (Channels - 1)) == 0);
    constexpr float reciprocal = 1.0f / static_cast<float>(Channels);
    const float* inputs[Channels];
    for (int channel = 0; channel < Channels; ++channel)
        inputs[channel] = channels[channel] + start;

    int i = 0;
#if KORVANE_PROCESSOR_SSE2
    const __m128 scale = _mm_set1_ps(reciprocal);
    for (; i + 4 <= count; i += 4)
    {
        __m128 sum = _mm_setzero_ps();
        for (int channel = 0; channel < Channels; ++channel)
        {
            const __m128 x = _mm_loadu_ps(inputs[channel] + i);
            if constexpr (TakeDry)
                if (channel < 2)
                    _mm_storeu_ps((channel == 0 ? dry0 : dry1) + i, x);
            sum = _mm_add_ps(sum, x);
        }
        _mm_storeu_ps(mono + i, _mm_mul_ps(sum, scale));
    }
#endif
    for (; i < count; ++i)
    {
        float sum = 0.0f;
        for (int channel = 0; channel < Channels; ++channel)
            sum += inputs[channel][i];
        mono[i] = sum * reciprocal;
        if constexpr (TakeDry)
        {
            dry0[i] = inputs[0][i];
            dry1[i] = inputs[1][i];
        }
    }
}

// Out of line: the input steps then stay a short body whose values fit the registers, and a
// block runs the code of its own channel count only.
template <int Channels>
[[gnu::noinline]] void mixDown(const float* const* channels, int start, float* mono, float* dry0, float* dry1,
                               int count) noexcept
{
    if (dry0 != nullptr)
        mixDown<Channels, true>(channels, start, mono, dry0, dry1, count);
    else
        mixDown<Channels, false>(channels, start, mono, dry0, dry1, count);
}
} // namespace

forcedinline void KorvaneProcessor::runInputPiece(const juce::AudioBuffer<float>& buffer, int start, int count,
                                                  bool takeDry)
{
    mixInput(buffer, start, count, takeDry);
    const float* mono = monoInput.data();

    // Without the link table or a slot of ours this does nothing.
    const std::int64_t songPosition = transportPlaying ? transportTimeInSamples + start : -1;
    publishLinkLevels(linkSlot, getInstanceId(), songPosition, mono, count);

    const int keySlot = keySourceSlot.load(std::memory_order_relaxed);
    if (keySlot < 0)
    {
        // Without a key the envelope is zeros; what is zero already stays so.
        if (count > keyEnvelopeZeros)
        {
            std::fill(keyEnvelope.data() + keyEnvelopeZeros, keyEnvelope.data() + count, 0.0f);
            keyEnvelopeZeros = count;
        }
    }
    else
    {
        readKeyLevels(keySlot, songPosition, count);
    }

    if (voiceFeed.enabled.load(std::memory_order_relaxed))
        for (int i = 0; i < count; ++i)
            voiceFeed.push(mono[i]);
}

void KorvaneProcessor::readKeyLevels(int keySlot, std::int64_t songPosition, int count)
{
    keyEnvelopeZeros = 0;
    float* key = keyEnvelope.data();
    const auto lookBack = static_cast<std::int64_t>(sampleRate * 60.0 / transportTempo * transportQuarterNotesPerBar);
    for (int i = 0; i < count; ++i)
    {
        key[i] = readLinkLevel(keySlot, transportPlaying ? songPosition + i : -1, lookBack);
        keyLevelOfBlock = juce::jmax(keyLevelOfBlock, key[i]);
    }
}

forcedinline void KorvaneProcessor::mixInput(const juce::AudioBuffer<float>& buffer, int start, int count, bool takeDry)
{
    float* mono = monoInput.data();
    float* dry0 = takeDry ? dryBuffer.getWritePointer(0, start) : nullptr;
    float* dry1 = takeDry ? dryBuffer.getWritePointer(1, start) : nullptr;
    const float* const* channels = buffer.getArrayOfReadPointers();
    switch (buffer.getNumChannels())
    {
    case 2:
        return mixDown<2>(channels, start, mono, dry0, dry1, count);
    case 4:
        return mixDown<4>(channels, start, mono, dry0, dry1, count);
    case 8:
        return mixDown<8>(channels, start, mono, dry0, dry1, count);
    default:
        break;
    }

    // Any other count (three channels): dividing by it differs from multiplying by its
    // reciprocal in the last bit, so it stays a division.
    const int numChannels = buffer.getNumChannels();
    const float channelCount = static_cast<float>(juce::jmax(1, numChannels));
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int channel = 0; channel < numChannels; ++channel)
            sum += channels[channel][start + i];
        mono[i] = sum / channelCount;
    }
    if (takeDry)
    {
        const auto bytes = static_cast<size_t>(count) * sizeof(float);
        std::memcpy(dry0, channels[0] + start, bytes);
        std::memcpy(dry1, channels[1] + start, bytes);
    }
}

EngineTargets KorvaneProcessor::readTargets() const noexcept
{
    EngineTargets t;
    readTargets(t);
    return t;
}

void KorvaneProcessor::readTargets(EngineTargets& t) const noexcept
{
    t.reverbOn = isOn(ParamId::revOn);
    t.echoOn = isOn(ParamId::dlyOn);
    t.spaceOn = isOn(ParamId::spaceOn);
    t.layersUpFront = isOn(ParamId::revFront);
    t.reverbSend = value(ParamId::revMix);
    t.layerLevels[0] = value(ParamId::revL1);
    t.layerLevels[1] = value(ParamId::revL2);
    t.layerLevels[2] = value(ParamId::revL3);
    t.layerLevels[3] = value(ParamId::revL4);
    t.clarity = value(ParamId::revClear);
    t.reverbDuckDb = value(ParamId::revDuck);
    t.echoTimeChoice = value(ParamId::dlyTime);
    t.tempo = transportTempo;
    t.echoRepeats = value(ParamId::dlyFb);
    t.echoMix = value(ParamId::dlyMix);
    t.spaceLevelDb = value(ParamId::spaceLevel);
    t.spaceWidthPercent = value(ParamId::spaceWidth);
    t.mix = value(ParamId::mix);
    t.outputDb = value(ParamId::sortie);
}

void KorvaneProcessor::processChain(juce::AudioBuffer<float>& buffer, int start, int count)
{
    if (!engine.process(buffer.getWritePointer(0, start), buffer.getWritePointer(1, start), count))
    {
        // The engine met something non-finite and cleared itself; the voice feed's filters may
        // hold it too.
        for (auto* section : {&voiceFeed.lowPass1, &voiceFeed.lowPass2})
            section->s1 = section->s2 = 0.0f;
    }
}

// ---- after the chain --------------------------------------------------------------------------

void KorvaneProcessor::applyBypass(juce::AudioBuffer<float>& buffer, int start, int count)
{
    bypassSmoother.setTargetValue(bypassOn ? 1.0f : 0.0f);
    if (!bypassSmoother.isSmoothing() && bypassSmoother.getCurrentValue() < 1.0e-4f)
        return;

    const float* dry0 = dryBuffer.getReadPointer(0);
    const float* dry1 = dryBuffer.getReadPointer(1);
    float* out0 = buffer.getWritePointer(0, start);
    float* out1 = buffer.getWritePointer(1, start);
    for (int i = 0; i < count; ++i)
    {
        const float w = bypassSmoother.getNextValue();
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

forcedinline int KorvaneProcessor::takeRunLevels(const float* dry0, const float* dry1, const float* out0,
                                                 const float* out1, int from, int to) noexcept
{
#if KORVANE_PROCESSOR_SSE2
    // Four samples at a time. Every level is at least +0 or no number, and jmax skips a level
    // that is no number (a running value that is no number stays so): the result is the largest
    // of the numbers, whatever the order they come in, so the lanes may take them apart.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peakIn = _mm_setzero_ps(), peakOut = _mm_setzero_ps();
    __m128 sumIn = _mm_setzero_ps(), sumOut = _mm_setzero_ps();
    int i = from;
    for (; i + 4 <= to; i += 4)
    {
        const __m128 dL = _mm_and_ps(_mm_loadu_ps(dry0 + i), magnitude);
        const __m128 dR = _mm_and_ps(_mm_loadu_ps(dry1 + i), magnitude);
        const __m128 oL = _mm_and_ps(_mm_loadu_ps(out0 + i), magnitude);
        const __m128 oR = _mm_and_ps(_mm_loadu_ps(out1 + i), magnitude);
        // max(x, kept) keeps the second operand where x is no number.
        peakIn = _mm_max_ps(dR, _mm_max_ps(dL, peakIn));
        peakOut = _mm_max_ps(oR, _mm_max_ps(oL, peakOut));
        sumIn = _mm_max_ps(_mm_add_ps(dL, dR), sumIn);
        sumOut = _mm_max_ps(_mm_add_ps(oL, oR), sumOut);
    }
    if (i == from)
        return from;

    // The lanes of the four levels side by side, then the largest of each: no lane holds a
    // value that is no number, so the order of the maxima does not matter. The levels go in the
    // order the running ones are kept in, so that they are read and written as they lie.
    _MM_TRANSPOSE4_PS(sumIn, sumOut, peakIn, peakOut);
    const __m128 largest = _mm_max_ps(_mm_max_ps(sumIn, sumOut), _mm_max_ps(peakIn, peakOut));
    // max(largest, kept) keeps a running level that is no number, as jmax(kept, largest) does,
    // and gives the running level where both are equal.
    alignas(16) float levels[4];
    _mm_store_ps(levels, _mm_max_ps(largest, _mm_setr_ps(barLevelIn, barLevelOut, chunkPeakIn, chunkPeakOut)));
    barLevelIn = levels[0];
    barLevelOut = levels[1];
    chunkPeakIn = levels[2];
    chunkPeakOut = levels[3];
    return i;
#else
    juce::ignoreUnused(dry0, dry1, out0, out1, to);
    return from;
#endif
}

namespace
{
// Where the samples of a chunk fall in the bar, in bars (a bar's start at a whole number).
struct BarClock
{
    double ppq, barOrigin, quarterNotesPerBar, tempo, rate;
    int start;

    // The offset is worked out from the sample index each time, not as index times a per-sample
    // step: where a bin edge falls exactly on a sample, the rounding of the step would move that
    // sample into the neighbouring bin.
    double at(double songOffset) const noexcept { return (ppq + songOffset - barOrigin) / quarterNotesPerBar; }
    double ofSample(int i) const noexcept { return at(quarterNotesIn(start + i, tempo, rate)); }
};

int meterBinAt(double x) noexcept
{
    return juce::jlimit(0, ombry::ProcessorBase::barMeterBins - 1,
                        static_cast<int>((x - std::floor(x)) * ombry::ProcessorBase::barMeterBins));
}

// The last sample in [from, last) of the run that starts at `from`, in the bar and bin `known`
// holds, when the chunk's last sample lies beyond it. Out of line: a run ends inside a chunk only
// at a bin's edge, a few times a bar, and the block's frame stays on fewer cache lines without it.
// The clock comes by value, so that a chunk lays it out in memory only when it calls this.
template <typename Known>
[[gnu::noinline]] int lastSampleOfRun(const Known& known, BarClock clock, int from, double x, int last) noexcept
{
    const double bar = known.bar;
    const int bin = known.bin;
    auto inRun = [&](int j) noexcept
    {
        const double y = clock.ofSample(j);
        return known.holds(y) || (std::floor(y) == bar && meterBinAt(y) == bin);
    };
    int inside = from, outside = last; // the run's last sample lies in [inside, outside)
    const double edge = bar + static_cast<double>(bin + 1) / ombry::ProcessorBase::barMeterBins;
    const double samplesToEdge = (edge - x) * clock.quarterNotesPerBar / (clock.tempo / 60.0 / clock.rate);
    if (samplesToEdge > 0.0 && samplesToEdge < static_cast<double>(outside - from))
    {
        // The sample just before the edge, then its neighbour on the other side.
        int probe = from + static_cast<int>(samplesToEdge);
        for (int probes = 0; probes < 2 && probe > inside && probe < outside; ++probes)
        {
            const bool in = inRun(probe);
            (in ? inside : outside) = probe;
            probe += in ? 1 : -1;
        }
    }
    while (outside - inside > 1)
    {
        const int middle = inside + (outside - inside) / 2;
        (inRun(middle) ? inside : outside) = middle;
    }
    return inside;
}
} // namespace

KorvaneProcessor::KnownBin KorvaneProcessor::KnownBin::of(double position, double bar, int bin) noexcept
{
    // Where the bin ends, worked out again, may be a few units in the last place off; within the
    // first 65536 bars that is far less than a billionth of a bar, itself far less than a bin.
    // Positions from here to a billionth short of that end have this bar and bin (a position in
    // that last billionth is worked out in full). Past that many bars the span is left empty.
    KnownBin known;
    known.from = position;
    known.bar = bar;
    known.bin = bin;
    const double safeEnd = bar + (static_cast<double>(bin + 1) * (1.0 / barMeterBins) - 1.0e-9);
    known.safeEnd = std::abs(bar) < 65536.0 ? safeEnd : position;
    return known;
}

forcedinline void KorvaneProcessor::updateMeters(const juce::AudioBuffer<float>& buffer, int start, int count)
{
    // The published values are each read on their own by the interface: release stores.
    const double q = juce::jmax(getQuarterNotesPerBar(), 0.25);
    meterQuarterNotesPerBar.store(q, std::memory_order_release);

    // A non-finite peak would stay in the decaying meters for good; that chunk shows nothing.
    if (!std::isfinite(chunkPeakIn))
        chunkPeakIn = 0.0f;
    if (!std::isfinite(chunkPeakOut))
        chunkPeakOut = 0.0f;
    inputPeak.store(juce::jmax(inputPeak.load(std::memory_order_relaxed) * 0.9f, chunkPeakIn),
                    std::memory_order_release);
    outputPeak.store(juce::jmax(outputPeak.load(std::memory_order_relaxed) * 0.9f, chunkPeakOut),
                     std::memory_order_release);
    chunkPeakIn = 0.0f;
    chunkPeakOut = 0.0f;

    const float* dry0 = dryBuffer.getReadPointer(0);
    const float* dry1 = dryBuffer.getReadPointer(1);
    const float* out0 = buffer.getReadPointer(0, start);
    const float* out1 = buffer.getReadPointer(1, start);
    const double tempo = transportTempo;
    const double fs = sampleRate;
    const BarClock clock{transportPpq, transportBarOrigin, q, tempo, fs, start};
    auto barPosition = [&clock](int i) noexcept { return clock.ofSample(i); };
    auto binAt = meterBinAt;
    // Every chunk asks for its first and last sample's position; their offsets from the block's
    // start stay the same from block to block.
    const double firstPosition = clock.at(meterFirstOffset.of(start, tempo, fs));
    const double lastPosition = clock.at(meterLastOffset.of(start + count - 1, tempo, fs));
    auto enterBin = [this](int bin) noexcept
    {
        if (bin == barMeterBin)
            return;
        barMeterIn[static_cast<size_t>(barMeterBin)].store(barLevelIn, std::memory_order_release);
        barMeterOut[static_cast<size_t>(barMeterBin)].store(barLevelOut, std::memory_order_release);
        barLevelIn = 0.0f;
        barLevelOut = 0.0f;
        barMeterBin = bin;
    };
    auto takeLevels = [&](int i) noexcept
    {
        const float dL = std::abs(dry0[i]), dR = std::abs(dry1[i]);
        const float oL = std::abs(out0[i]), oR = std::abs(out1[i]);
        barLevelIn = juce::jmax(barLevelIn, dL + dR);
        chunkPeakIn = juce::jmax(chunkPeakIn, dL, dR);
        chunkPeakOut = juce::jmax(chunkPeakOut, oL, oR);
        barLevelOut = juce::jmax(barLevelOut, oL + oR);
    };

    // The position only grows along the chunk, and so does the bin within one bar: the chunk
    // falls into runs of one bar and bin, and where each run ends is found by halving, so the
    // divisions run a few times per run instead of for every sample. The halving starts from
    // where the position's slope puts the bin's end, which it then only has to confirm.
    //
    // Most chunks lie inside the bin the last one ended in: positions inside the span known to be
    // in one bar and bin skip the floors and the bin's arithmetic (see KnownBin).
    for (int i = 0; i < count;)
    {
        const double x = i == 0 ? firstPosition : barPosition(i);
        if (!knownBin.holds(x))
        {
            if (!std::isfinite(x))
            {
                for (; i < count; ++i)
                {
                    enterBin(binAt(barPosition(i)));
                    takeLevels(i);
                }
                break;
            }
            knownBin = KnownBin::of(x, std::floor(x), binAt(x));
        }
        const double bar = knownBin.bar;
        const int bin = knownBin.bin;
        int last = count - 1;
        if (!(knownBin.holds(lastPosition) || (std::floor(lastPosition) == bar && meterBinAt(lastPosition) == bin)))
            last = lastSampleOfRun(knownBin, clock, i, x, last);
        enterBin(bin);
        i = takeRunLevels(dry0, dry1, out0, out1, i, last + 1);
        for (; i <= last; ++i)
            takeLevels(i);
    }
}

void KorvaneProcessor::postDiagnostics(quarn::diag::Log& log)
{
    const float peak = chunkPeakOut;
    const int sound = peak > soundThreshold ? 1 : 0;
    const double t = log.clockSeconds();
    if (sound == lastSoundState)
        return;

    if (lastSoundState >= 0)
    {
        const float silenceLength = sound != 0 ? static_cast<float>(t - silenceSince) : 0.0f;
        log.push(quarn::diag::Entry::make(log.clockSeconds(), static_cast<std::int64_t>(getInstanceId()),
                                          sound != 0 ? "SON" : "SILENCE", 20.0f * std::log10(peak + 1.0e-9f),
                                          silenceLength, getDisplayName()));
    }
    lastSoundState = sound;
    if (sound == 0)
        silenceSince = t;
}
