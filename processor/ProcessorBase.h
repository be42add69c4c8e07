#pragma once

#include "processor/PresetModel.h"
#include "processor/VoiceFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct FactoryPreset;

namespace ombry
{
// Removes a leading "Quarn " (the maker word and one space) from a name.
juce::String stripMakerPrefix(const juce::String& name);

// Copies `text` as UTF-8 into `dest` (capacity bytes, including the terminating zero), cut to
// at most capacity - 1 bytes without splitting a character.
void copyUtf8Truncated(const juce::String& text, char* dest, size_t capacity);

// A plain value brought into a parameter's range and, for switches and choices, onto its nearest
// step, as the normalised value the parameter then reports exactly.
float fitPlainValue(const juce::RangedAudioParameter& parameter, float plain);

// State properties that snapshots, undo and A/B leave alone: the per-character flags the maker's
// other plug-ins keep in the same tree.
inline bool isHiddenStateProperty(const juce::Identifier& name)
{
    return name.toString().startsWith("char_") || name.toString().startsWith("uchar_");
}

// Every parameter of the processor that has a range (all of ours), in host order.
template <typename Visit> void forEachRangedParameter(juce::AudioProcessor& processor, Visit&& visit)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            visit(*ranged);
}

// A positive, odd, non-zero 64-bit id drawn from a per-thread generator seeded by the system.
std::uint64_t makeInstanceId();

// The maker's shared processor base: buses, instance identity, the parameter state, the values
// published for the interface and the voice-analysis feed.
class ProcessorBase : public juce::AudioProcessor
{
public:
    static constexpr int barMeterBins = 384;

    ProcessorBase();
    ~ProcessorBase() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 4.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Quarn"; }
    void changeProgramName(int, const juce::String&) override {}
    void updateTrackProperties(const TrackProperties& properties) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The base part of a restore: replaces the parameter state from a chunk and takes
    // presetIndex from it. Returns false, having changed nothing, when the chunk is refused.
    bool restoreParameterState(const void* data, int sizeInBytes);
    // A restored tree as the instance will use and save it (built before the tree replaces the
    // parameter state).
    juce::ValueTree canonicalState(const juce::ValueTree& stored);

    // The maker's own customisation points.
    virtual int getLinkKind() { return 0; }
    // The user picked a key source by its link name (empty for none): stores it for the audio
    // thread and in the state, and resolves its slot. Message thread.
    virtual void keySourceChosen(const juce::String& name);
    // The chosen key source's name (empty for none), read under its lock.
    juce::String chosenKeySource() const;
    virtual juce::StringArray getPanelNotes(bool french) { return {}; }
    virtual juce::String getRoleTag() = 0;
    virtual const std::vector<FactoryPreset>& getFactoryPresets() = 0;
    virtual bool hasFrenchPresetNames() { return false; }
    virtual juce::StringArray getPresetGroupNames(bool french) { return {}; }
    virtual int getPresetGroup(int presetIndex) { return -1; }
    virtual double getQuarterNotesPerBar() { return transportQuarterNotesPerBar; }
    virtual float getDisplayCurveAt(double x) { return -1.0f; }
    virtual std::pair<const void*, size_t> getEmbeddedData() { return {nullptr, 0}; }
    virtual void afterUserPresetLoaded() {}
    virtual void afterFactoryPresetSelected(int presetIndex) {}
    virtual void beforeFactoryPresetSelected(int presetIndex) {}
    virtual juce::String getSnapshotText() { return {}; }
    virtual void setSnapshotText(const juce::String& text) {}

    // Appends "voix_hz", "bypass", "duck" and "duck_depth" to a layout.
    static void addCommonParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    // The base part of preparation, run first by prepareToPlay on the host's preparation thread
    // (never while processBlock runs): sizes the working buffers, resets the bypass ramp, claims
    // and names the link slot, resolves the saved key source and designs the voice feed's
    // anti-alias filters and decimation.
    void prepareCommon(double sampleRate, int maximumBlockSize);

    // Sets "voix_hz" to the pitch (clamped to 60..800 Hz) without a change gesture. Message thread.
    void setVoicePitch(double hz);

    // The window's splash flag (true: this processor shows no splash any more). Takes over a stored
    // "splash_done" into it; the window marks the state once its splash has really been shown.
    // Message thread.
    bool* takeSplashFlag();

    // Stores the label other instances see, and writes it into the held link slot.
    void publishLinkLabel(const juce::String& label);
    juce::String getLinkLabel() const;

    // The current plain value of a parameter, read without locking; 0 for an unknown id.
    float paramValue(const juce::String& id) const;

    juce::AudioProcessorValueTreeState* getParameterState() const { return parameters.get(); }

    // ---- the state tree's properties, shared with the host's save -------------------------
    // Hosts may save or restore the state on a thread of their own while the window writes its
    // properties ("uiZoom", "page", "auto_drawer", "key_source", "preset", ...): every write of
    // the window goes through setStateProperty, and the save copies the tree, under stateLock.
    void setStateProperty(const juce::Identifier& name, const juce::var& value);
    juce::var getStateProperty(const juce::Identifier& name, const juce::var& fallback = {}) const;
    // A copy of the parameter state tree with the current parameter values, as the save writes it.
    juce::ValueTree copyStateTree();

    // ---- preset, undo and A/B model (message thread only) --------------------------------
    static constexpr int maxUndoSteps = 30;

    std::vector<int> getFactoryPresetOrder();
    StateSnapshot captureSnapshot();
    juce::File getUserPresetFolder(const juce::String& subFolder = {});
    juce::StringArray listUserPresets(const juce::String& subFolder = {});
    bool loadUserPreset(const juce::String& name, const juce::String& subFolder = {});
    // Stores a copy of a preset file among the user presets. Returns the name it was saved
    // under, or an empty name with errorCode "notpreset", "otherplugin:<name>" or "write".
    juce::String importPreset(const juce::File& source, juce::String& errorCode);
    void selectFactoryPreset(int index);
    static bool isSessionParameter(const juce::String& id);
    void pushUndo();
    void commitBaseline();

    // ---- the user's preset, undo and A/B actions (message thread only) -------------------
    // The preset actions record the step left behind in the undo history and commit the new
    // state as the baseline, so that an action that changed nothing adds no step.

    // A factory preset picked from the menu (selectFactoryPreset ignores an index outside the list).
    void chooseFactoryPreset(int index);
    // The previous or next factory preset in menu order (the first one when none is current).
    void stepFactoryPreset(bool forward);
    // A user preset picked from the menu; false (with the history step taken) when it cannot be read.
    bool chooseUserPreset(const juce::String& name);

    enum class SaveResult
    {
        nothingToSave, // the name trims or legalises to nothing
        saved,         // presetName is now the name the file was saved under
        failed         // the folder or the file could not be written
    };
    // Saves the current settings as a user preset under the legal form of the typed name.
    SaveResult saveUserPreset(const juce::String& typedName);
    // Writes the current settings, marked with this product's name, to a file (".json" is added
    // when it has no such extension); true when written.
    bool exportUserPreset(const juce::File& target);
    static juce::File withPresetExtension(const juce::File& target);
    // Stores a copy of a preset file among the user presets and loads it. Returns the name it
    // was saved under, or an empty name and importPreset's error code.
    juce::String importUserPreset(const juce::File& source, juce::String& errorCode);

    // One step back (or forward) in the history: the current state goes onto the other stack.
    // False when the stack was empty.
    bool undo();
    bool redo();
    bool canUndo() const { return !undoStack.empty(); }
    bool canRedo() const { return !redoStack.empty(); }

    // Switches the A/B comparison to a side (0 = A, 1 = B): the side left keeps the current
    // state; the side reached brings back what it kept, or carries the current settings over on
    // its first visit. False when the side was already current or does not exist.
    bool switchSide(int side);

    // presetIndex when it names a factory preset, else -1 (it comes from a project).
    int currentFactoryPreset();

    // The preset object of a save (or an export): the plain values of every ranged parameter
    // that it does not leave out, an export first naming the product.
    juce::var userPresetObject(bool forExport);

    // The user preset names as listUserPresets gives them, kept from the last listing: the
    // interface's timers read this and never the folder. Refreshed by this processor's own
    // save and import, and by refreshUserPresetsIfChanged when the folder changed since.
    const juce::StringArray& userPresetNames();
    // Lists the folder again when its modification time moved since the last listing (files
    // added, removed or renamed from outside); true when the names changed. Called when the
    // preset menu opens.
    bool refreshUserPresetsIfChanged();
    void refreshUserPresets();
    // Counts the listings whose names differed from the one before, so that every window of
    // this processor can tell that its list is out of date without reading the folder.
    int userPresetListingGeneration() const { return userPresetsGeneration; }

    int abSide = 0;
    std::array<AbSlot, 2> abSlots;
    juce::String presetName;
    int presetIndex = 0;
    // The pages of the product's panel: a restored "page" is kept within them.
    int panelPageCount = 1;
    std::vector<StateSnapshot> undoStack; // oldest first
    std::vector<StateSnapshot> redoStack;
    StateSnapshot committedSnapshot;
    bool committed = false;
    const char* getDisplayName() const { return displayName; }
    std::uint64_t getInstanceId() const { return instanceId; }

    // ---- identity and key source -------------------------------------------------------
    int linkSlot = -1;
    std::atomic<int> keySourceSlot{-1};
    std::atomic<float> keyMeter{0.0f};
    std::atomic<int> keyStatus{0};
    juce::String keySource;
    juce::SpinLock keySourceLock;
    int lastSoundState = -1;
    double silenceSince = 0.0;
    double sampleRate = 44100.0;

    // ---- host transport, audio-thread working copies -----------------------------------
    double transportTempo = 120.0;
    double transportPpq = 0.0;
    double transportBarOrigin = 0.0;
    double transportQuarterNotesPerBar = 4.0;
    bool transportPlaying = false;
    std::int64_t transportTimeInSamples = 0;
    double transportPredictedPpq = 0.0;

    // ---- values published for the interface (written by the audio thread only) --------
    std::atomic<double> hostTempo{120.0};
    std::atomic<double> hostPpq{0.0};
    std::atomic<double> hostQuarterNotesPerBar{4.0};
    std::atomic<double> hostBarOrigin{0.0};
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<double> meterQuarterNotesPerBar{4.0};

    // ---- bar-meter working state (audio thread only) -----------------------------------
    int barMeterBin = 0;
    float barLevelIn = 0.0f, barLevelOut = 0.0f;
    float chunkPeakIn = 0.0f, chunkPeakOut = 0.0f;

    // ---- buffers sized by the common preparation ----------------------------------------
    // Right after the working state above, and the few bytes a block reads of the dry buffer
    // (its channel pointers at the start, its clear flag at the end) and of the voice feed (its
    // enabled flag, near the start) next to them and to each other: each cache line a block
    // touches is one more wait at short blocks, once the chain has pushed them out.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassSmoother;
    std::vector<float> keyEnvelope;
    int blockCounter = 0;
    std::vector<float> monoInput;
    juce::AudioBuffer<float> dryBuffer{2, 0};
    VoiceFeed voiceFeed;

    // ---- the bar meters' bins, published for the interface --------------------------------
    // After the working state, so that the values every block touches lie on a few cache lines
    // and the 3 KB of bins (one of which a block writes now and then) do not sit between them.
    std::array<std::atomic<float>, barMeterBins> barMeterIn{};
    std::array<std::atomic<float>, barMeterBins> barMeterOut{};

protected:
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameters;

private:
    // Guards the live state tree's shape between the message thread's writes and a save or
    // restore on the host's thread (see setStateProperty).
    mutable juce::CriticalSection stateLock;

    // Sets the parameters and state properties a snapshot or A/B slot holds, leaving alone the
    // parameters that the rule (a ParamFlag) keeps.
    template <typename Snapshot> void applySnapshot(const Snapshot& snapshot, std::uint32_t keptByRule);
    bool stepHistory(std::vector<StateSnapshot>& from, std::vector<StateSnapshot>& to);

    juce::StringArray cachedUserPresets;
    std::int64_t cachedUserPresetsTime = 0;
    bool userPresetsListed = false;
    int userPresetsGeneration = 0;

    // After the parameter state was replaced: every parameter takes exactly the value the new
    // state holds for it, telling the host of each one that moves.
    void settleParametersOnState();

    char displayName[48]{};
    bool splashFlag = false;

    mutable juce::SpinLock linkLabelLock; // readers are interface code, never the audio thread
    juce::String linkLabel;

    // Last, beside the derived processor's first members: every block publishes under it.
    const std::uint64_t instanceId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProcessorBase)
};
} // namespace ombry
