#include "processor/LinkTable.h"
#include "processor/ProcessorBase.h"

#include <cmath>

namespace ombry
{
namespace
{
constexpr int minimumBlock = 512;
constexpr double bypassRampSeconds = 0.03;
// The pitch scan works on about 11 kHz of signal whatever the host's rate.
constexpr double analysisTargetRate = 11025.0;
constexpr double cutoffFraction = 0.42;
constexpr double lowestCutoffHz = 10.0;
constexpr double highestCutoffFraction = 0.49;
constexpr int minimumMonoReserve = 8192;

// A low-pass section of the RBJ cookbook for alpha = sin(w) / (2 Q), designed in double precision.
void designLowPass(FeedLowPass& section, double sampleRate, double cutoffHz, double twoQ)
{
    const double w = juce::MathConstants<double>::twoPi * cutoffHz / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double a0 = 1.0 + alpha;
    section.b0 = static_cast<float>((1.0 - c) / 2.0 / a0);
    section.b1 = static_cast<float>((1.0 - c) / a0);
    section.b2 = section.b0;
    section.a1 = static_cast<float>(-2.0 * c / a0);
    section.a2 = static_cast<float>((1.0 - alpha) / a0);
}
} // namespace

void ProcessorBase::prepareCommon(double fs, int maximumBlockSize)
{
    const int block = juce::jmax(minimumBlock, maximumBlockSize);
    keyEnvelope.resize(static_cast<size_t>(2 * block), 0.0f);

    // Steps given directly: SmoothedValue's own (rate, seconds) form floors the length.
    bypassSmoother.reset(static_cast<int>(std::lround(fs * bypassRampSeconds)));

    if (linkSlot < 0)
        linkSlot = claimLinkSlot(instanceId);

    // A label that the host's track name gave stays; otherwise the product name and the slot.
    if (getLinkLabel().isEmpty())
        publishLinkLabel(stripMakerPrefix(getName()) + " " + juce::String(linkSlot + 1));
    else
        publishLinkLabel(getLinkLabel());

    // The audio thread is not running during preparation, but the window may be reading the
    // source or writing the state on the message thread: both go through their locks.
    const auto storedSource = getStateProperty("key_source").toString();
    {
        const juce::SpinLock::ScopedLockType lock(keySourceLock);
        keySource = storedSource;
    }
    keySourceSlot.store(storedSource.isEmpty() ? -1 : findLinkSlotByName(storedSource.toRawUTF8(), linkSlot));

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != 2 * block)
    {
        dryBuffer.setSize(2, 2 * block);
        dryBuffer.clear();
    }

    sampleRate = fs;
    voiceFeed.analysisRate = fs;

    const auto decimation = std::lround(fs / analysisTargetRate);
    voiceFeed.decimation = decimation < 2 ? 1 : static_cast<int>(decimation);

    double cutoff = fs / voiceFeed.decimation * cutoffFraction;
    cutoff = cutoff < lowestCutoffHz ? lowestCutoffHz : juce::jmin(cutoff, highestCutoffFraction * fs);
    designLowPass(voiceFeed.lowPass1, fs, cutoff, 1.08);
    designLowPass(voiceFeed.lowPass2, fs, cutoff, 2.62);

    monoInput.reserve(static_cast<size_t>(juce::jmax(minimumMonoReserve, maximumBlockSize)));
}
} // namespace ombry
