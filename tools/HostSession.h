#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace korvanehost
{
// A transport that is always playing at a fixed tempo in 4/4, moved on by the host after each
// block, so that tempo-synced effects see what they would see in a DAW during playback.
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    void reset(double sampleRate, double bpm);
    void advance(int numSamples) { timeInSamples += numSamples; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double rate = 48000.0;
    double tempo = 120.0;
    juce::int64 timeInSamples = 0;
};

// One hosted instance of a VST3 module, loaded through JUCE's VST3 hosting exactly as a DAW
// loads it. Everything here runs on the message thread of the hosting process.
class HostSession
{
public:
    // Loads the first class of the module at `bundle` and creates an instance at the given rate
    // and block size (not yet prepared). Returns nullptr and fills `error` on failure.
    static std::unique_ptr<HostSession> open(const juce::File& bundle, double sampleRate, int blockSize,
                                             juce::String& error);
    ~HostSession();

    juce::AudioPluginInstance& getInstance() { return *instance; }
    const juce::PluginDescription& getDescription() const { return description; }
    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

    // The id under which a JUCE plug-in's parameter with this string id appears to a VST3 host.
    static juce::String hostIdForParameterId(const juce::String& parameterId);

    // The hosted parameter with this string id (as the plug-in names it), this host id, or null.
    juce::AudioProcessorParameter* findParameter(const juce::String& id) const;

    // Sets a parameter from a plain value in its own unit (see the definition for how it is
    // converted). Returns false and fills `error` when the id is unknown or the value unusable.
    bool setPlainValue(const juce::String& id, const juce::String& plainValue, juce::String& error);

    // Prepares the instance (once) and processes `input` block by block with a playing transport
    // at `tempo`. The result has the instance's main output channel count and the input's length.
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, double tempo);

    // Prepares the instance for processing at the session's rate and block size (once).
    void prepare();

    juce::MemoryBlock getState();
    void setState(const juce::MemoryBlock& state);

    // The plug-in's own chunk inside a state as JUCE's VST3 hosting stores it, and a host state
    // that carries exactly that chunk.
    static juce::MemoryBlock productChunkOf(const juce::MemoryBlock& hostState);
    static juce::MemoryBlock hostStateFor(const juce::MemoryBlock& productChunk);

    // A property of the plug-in's saved state tree ("uiZoom", "preset", ...), void when absent;
    // and a restore of the state with one property changed.
    juce::var getStateProperty(const juce::String& name);
    bool setStateProperty(const juce::String& name, const juce::var& value);

    // The plug-in's window, opened in a window of this host's own on the desktop, as a DAW shows it.
    // Returns false when the plug-in has no editor or it could not be opened.
    bool openEditor();
    void closeEditor();
    bool isEditorOpen() const { return editorWindow != nullptr; }
    // The size the plug-in gave its window.
    juce::Rectangle<int> editorBounds() const;
    // What the display shows of the plug-in's window (it must be on screen).
    juce::Image snapshotEditor();

    // How many plug-in windows this process has put on screen (the module shows its splash once per
    // process, so a test of it needs a process that has shown none).
    static int windowsShownInProcess();

    // Runs this process's message loop (and so the plug-in's window) for a while.
    static void runMessages(int milliseconds);

private:
    HostSession() = default;

    std::unique_ptr<juce::Component> editorWindow;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    TransportPlayHead playHead;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool prepared = false;
};
} // namespace korvanehost
