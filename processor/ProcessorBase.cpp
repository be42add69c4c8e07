#include "processor/ProcessorBase.h"

#include "processor/DiagnosticsLog.h"
#include "processor/LinkTable.h"
#include "processor/ParameterFactories.h"
#include "processor/ParameterTable.h"
#include "processor/VoiceProfile.h"

#include <cmath>
#include <random>

namespace ombry
{
namespace
{
const juce::String productName{"Korvane"};
// The limits come from the parameter's own table row, so the clamp in setVoicePitch follows any
// change made there.
constexpr float voiceHzMin = params::spec(ParamId::voixHz).min;
constexpr float voiceHzMax = params::spec(ParamId::voixHz).max;
} // namespace

juce::String stripMakerPrefix(const juce::String& name)
{
    // The prefix is six characters long including its space, and only one is removed. A name
    // without it comes back unchanged.
    return name.startsWith("Quarn ") ? name.substring(6) : name;
}

void copyUtf8Truncated(const juce::String& text, char* dest, size_t capacity)
{
    // With no room even for the terminating zero, nothing is written; this also keeps capacity - 1
    // below from wrapping around.
    if (capacity == 0)
        return;
    const char* utf8 = text.toRawUTF8();
    size_t length = std::strlen(utf8);
    if (length > capacity - 1)
    {
        // Four bytes "a", "b", C2, B7 with a capacity of 4 start at length 3. Byte 3 is B7, a
        // continuation byte, so the length drops to 2, where C2 starts the character, and only
        // "ab" is kept.
        length = capacity - 1;
        // Never leave half a character behind: back up to the start of a UTF-8 sequence.
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(dest, utf8, length);
    // Zeroes the whole rest of the buffer, which ends the text and leaves no trace of a longer
    // earlier name.
    std::memset(dest + length, 0, capacity - length);
}

std::uint64_t makeInstanceId()
{
    // One generator per thread needs no lock, and its seeding runs once, on the first call in that
    // thread.
    thread_local std::mt19937_64 generator{[]
                                           {
                                               std::random_device device;
                                               std::seed_seq seeds{device(), device(), device(), device()};
                                               return std::mt19937_64(seeds);
                                           }()};
    auto id = generator();
    // Clearing the top bit keeps the id positive when read as a signed number, and setting the
    // lowest bit makes it odd and therefore never zero.
    id &= ~(std::uint64_t{1} << 63);
    id |= 1u;
    return id;
}

ProcessorBase::ProcessorBase()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)),
      instanceId(makeInstanceId())
{
    copyUtf8Truncated(productName, displayName, sizeof(displayName));
    // The first processor of the process decides, by the marker it finds now, whether the
    // diagnostics log runs for the life of the module.
    quarn::diag::Log::getInstance();
}

ProcessorBase::~ProcessorBase()
{
    // Only a slot still owned by this instance is given back; one taken over after a stall
    // belongs to its new owner.
    if (linkSlot >= 0)
        releaseLinkSlot(linkSlot, instanceId);
    // The parameter state refers to this processor, so it is destroyed here while the other
    // members still exist.
    parameters.reset();
}

const juce::String ProcessorBase::getName() const
{
    return productName;
}

juce::AudioProcessorParameter* ProcessorBase::getBypassParameter() const
{
    return parameters != nullptr ? parameters->getParameter(params::id(ParamId::bypass)) : nullptr;
}

void ProcessorBase::updateTrackProperties(const TrackProperties& properties)
{
    // An empty track name leaves the previous display name and link label in place.
    if (properties.name.isEmpty())
        return;
    copyUtf8Truncated(properties.name + " / " + productName, displayName, sizeof(displayName));
    publishLinkLabel(properties.name + juce::String::fromUTF8(" \xc2\xb7 ") + stripMakerPrefix(productName));
}

bool ProcessorBase::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();

    // The output must be stereo, while the main input may be mono or stereo; a disabled main input
    // is refused.
    if (layouts.getMainOutputChannelSet() != stereo)
        return false;

    const auto mainIn = layouts.getMainInputChannelSet();
    if (mainIn != stereo && mainIn != mono)
        return false;

    // A layout without a second input bus is accepted, so the reference to bus 1 below is only
    // taken when that bus exists.
    if (layouts.inputBuses.size() < 2)
        return true;

    const auto side = layouts.inputBuses.getReference(1);
    return side.isDisabled() || side == stereo || side == mono;
}

// Adds the table rows flagged as common, in table order. Only the voixHz row takes its default
// from the voice profile; the others use the table's value.
void ProcessorBase::addCommonParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    // JUCE keeps a float parameter's default unclamped, so the profile's value is brought into
    // the parameter's range before it becomes the default.
    const auto& voice = params::spec(ParamId::voixHz);
    const float voiceDefault = juce::jlimit(voice.min, voice.max, loadVoiceHz(voice.defaultValue));
    for (const auto& row : params::table)
        if (row.has(ParamFlag::common))
            layout.add(makeParameter(row, row.param == ParamId::voixHz ? voiceDefault : row.defaultValue));
}

void ProcessorBase::publishLinkLabel(const juce::String& label)
{
    {
        // The lock covers just the assignment and is released before the slot is written. Without
        // a slot, the label is only stored, for getLinkLabel to return.
        const juce::SpinLock::ScopedLockType lock(linkLabelLock);
        linkLabel = label;
    }
    if (linkSlot < 0)
        return;
    writeLinkName(linkSlot, instanceId, label, getLinkKind());
}

juce::String ProcessorBase::getLinkLabel() const
{
    const juce::SpinLock::ScopedLockType lock(linkLabelLock);
    return linkLabel;
}

void ProcessorBase::setVoicePitch(double hz)
{
    // NaN has to be stopped here because the clamp below would let it through.
    if (parameters == nullptr || !std::isfinite(hz))
        return;
    auto* parameter = parameters->getParameter(params::id(ParamId::voixHz));
    if (parameter == nullptr)
        return;
    const auto clamped = juce::jlimit(static_cast<double>(voiceHzMin), static_cast<double>(voiceHzMax), hz);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(clamped)));
}

void ProcessorBase::keySourceChosen(const juce::String& name)
{
    {
        // The audio thread only tries this lock once per re-resolution, so holding it is short.
        const juce::SpinLock::ScopedLockType lock(keySourceLock);
        keySource = name;
    }
    setStateProperty("key_source", name);
    keySourceSlot.store(name.isEmpty() ? -1 : findLinkSlotByName(name.toRawUTF8(), linkSlot));
}

juce::String ProcessorBase::chosenKeySource() const
{
    const juce::SpinLock::ScopedLockType lock(keySourceLock);
    return keySource;
}

bool* ProcessorBase::takeSplashFlag()
{
    if (parameters != nullptr)
    {
        auto& state = parameters->state;
        // A restored chunk brings the property back as text ("1"); anything that reads as false or
        // is absent shows the splash.
        if (static_cast<bool>(state.getProperty("splash_done", false)))
            splashFlag = true;
    }
    return &splashFlag;
}

float ProcessorBase::paramValue(const juce::String& id) const
{
    if (parameters == nullptr)
        return 0.0f;
    // JUCE keeps the plain value in an atomic. The relaxed load gives one whole value but no
    // ordering between different parameters.
    auto* raw = parameters->getRawParameterValue(id);
    return raw != nullptr ? raw->load(std::memory_order_relaxed) : 0.0f;
}
} // namespace ombry
