/*
 * Loads one VST3 module through JUCE and drives it as a host would: parameters, state, audio in
 * blocks and the editor window. open() checks its arguments, scans the module, creates the
 * instance and attaches the transport, and the destructor takes this apart again. render()
 * prepares the plug-in on first use and moves the transport on after each block, so the plug-in
 * sees a running song position. State travels in two layers, the host's XML around the plug-in's
 * own, which a pair of helpers remove and put back. The window methods run the message loop
 * themselves for short, fixed times.
 */
#include "HostSession.h"

#include "WindowCapture.h"

#include <cmath>

namespace juce
{
// JUCE's own step of its message loop (declared in none of its headers).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace korvanehost
{
namespace
{
// Goes with the 4/4 signature that getPosition() reports; the two must change together.
constexpr double quarterNotesPerBar = 4.0;

// A character test, not a parse: "-3" and "1e-2" pass, "1/4" and "fast" do not. It is needed
// because JUCE's reading of a number from a word gives 0 and no error.
bool looksNumeric(const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() && trimmed.containsOnly("0123456789.-+eE") && trimmed.containsAnyOf("0123456789");
}

bool isWholeNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() && trimmed.containsOnly("0123456789");
}
} // namespace

// getPosition() divides by this rate, so it must not be zero; open() has already held it to 8000
// or more.
void TransportPlayHead::reset(double sampleRate, double bpm)
{
    rate = sampleRate;
    tempo = bpm;
    timeInSamples = 0;
}

// Everything derives from the sample count. At 48000 Hz and 120 BPM, 144000 samples are 3 seconds
// and 6 quarter notes, so the last bar began at 4 and the bar count is 1.
juce::Optional<juce::AudioPlayHead::PositionInfo> TransportPlayHead::getPosition() const
{
    const double seconds = static_cast<double>(timeInSamples) / rate;
    const double ppq = seconds * tempo / 60.0;

    PositionInfo info;
    info.setBpm(tempo);
    info.setTimeSignature(TimeSignature{4, 4});
    info.setTimeInSamples(timeInSamples);
    info.setTimeInSeconds(seconds);
    info.setPpqPosition(ppq);
    info.setPpqPositionOfLastBarStart(std::floor(ppq / quarterNotesPerBar) * quarterNotesPerBar);
    info.setBarCount(static_cast<juce::int64>(std::floor(ppq / quarterNotesPerBar)));
    info.setIsPlaying(true);
    info.setIsRecording(false);
    info.setIsLooping(false);
    return info;
}

std::unique_ptr<HostSession> HostSession::open(const juce::File& bundle, double rate, int block, juce::String& error)
{
    if (!bundle.exists())
    {
        error = "no module at " + bundle.getFullPathName();
        return nullptr;
    }
    // Checked here as well as on the command line, because the rate of an input file never passes
    // the parser's limits.
    if (rate < 8000.0 || rate > 768000.0)
    {
        error = "sample rate out of range (8000..768000 Hz): " + juce::String(rate);
        return nullptr;
    }
    if (block < 1 || block > 65536)
    {
        error = "block size out of range (1..65536): " + juce::String(block);
        return nullptr;
    }

    // The session owns each piece from here on, so an early return below also frees what has been
    // built so far.
    std::unique_ptr<HostSession> session(new HostSession());
    session->sampleRate = rate;
    session->blockSize = block;
    session->formats.addFormat(new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> found;
    auto* format = session->formats.getFormat(0);
    format->findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no VST3 plug-in class found in " + bundle.getFullPathName();
        return nullptr;
    }
    // Copied, since the list deletes its entries on return. A module with several plug-in classes
    // is represented by the first one found.
    session->description = *found.getFirst();

    juce::String creationError;
    session->instance = session->formats.createPluginInstance(session->description, rate, block, creationError);
    if (session->instance == nullptr)
    {
        error = "could not create the plug-in: " + creationError;
        return nullptr;
    }
    // The instance keeps a plain pointer into the session. Handing the unique_ptr to the caller
    // does not move the session itself, so the pointer stays valid until the destructor clears it.
    session->instance->setPlayHead(&session->playHead);
    return session;
}

// The editor has to go before the processor it belongs to. The instance is null when open() gave
// up before creating it.
HostSession::~HostSession()
{
    closeEditor();
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance->setPlayHead(nullptr);
        instance.reset();
    }
}

juce::String HostSession::hostIdForParameterId(const juce::String& parameterId)
{
    // JUCE's VST3 client publishes a parameter under the hash of its string id with the top bit
    // cleared (some hosts refuse negative ids).
    const auto hash = static_cast<juce::uint32>(parameterId.hashCode()) & 0x7fffffffu;
    // Clearing the top bit keeps the number in the positive 32-bit range: a hash of -2 becomes
    // 2147483646.
    return juce::String(hash);
}

// Accepts both the plug-in's own id and the number --info prints, trying the two on each
// parameter. The result belongs to the instance and is null for an unknown id.
juce::AudioProcessorParameter* HostSession::findParameter(const juce::String& id) const
{
    const auto hashed = hostIdForParameterId(id);
    for (auto* parameter : instance->getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
        {
            const auto hostId = hosted->getParameterID();
            if (hostId == hashed || hostId == id)
                return parameter;
        }
    }
    return nullptr;
}

// Discrete parameters (switches, choices) take their index as plain value ("1" = on, "3" = the
// fourth choice) or one of their own value texts ("On", "1/4"). Continuous parameters take a
// number in their unit; it goes through the plug-in's own text-to-value conversion
// (getValueForText), which for a JUCE float parameter reads the number as a plain value and maps
// it through the parameter's (skewed) range, clamping at its ends.
bool HostSession::setPlainValue(const juce::String& id, const juce::String& plainValue, juce::String& error)
{
    auto* parameter = findParameter(id);
    if (parameter == nullptr)
    {
        error = "unknown parameter id \"" + id + "\"";
        return false;
    }

    const auto text = plainValue.trim();
    float normalised = 0.0f;

    // More than one step is required because the index is divided by steps - 1 below.
    if (parameter->isDiscrete() && parameter->getNumSteps() > 1)
    {
        const int steps = parameter->getNumSteps();
        if (isWholeNumber(text))
        {
            const int index = text.getIntValue();
            if (index >= steps)
            {
                error = "value " + text + " out of range for \"" + id + "\" (0.." + juce::String(steps - 1) + ")";
                return false;
            }
            // Spreads the indices evenly over 0 to 1: with five choices, index 3 gives 3 / 4 =
            // 0.75, while index 5 was refused above. The digit test has already kept negatives
            // out.
            normalised = static_cast<float>(index) / static_cast<float>(steps - 1);
        }
        else
        {
            // An unknown text still converts to some value, so the result is turned back into text
            // and compared, ignoring case. Only a text that survives the round trip is accepted.
            normalised = parameter->getValueForText(text);
            if (!parameter->getText(normalised, 128).trim().equalsIgnoreCase(text))
            {
                error = "\"" + text + "\" is not a value of \"" + id + "\"";
                return false;
            }
        }
    }
    else
    {
        if (!looksNumeric(text))
        {
            error = "\"" + text + "\" is not a number (parameter \"" + id + "\")";
            return false;
        }
        // The limit also covers a conversion that does not clamp by itself. A number past the end
        // is moved to the end without an error, unlike an index past the last choice.
        normalised = juce::jlimit(0.0f, 1.0f, parameter->getValueForText(text));
    }

    parameter->setValueNotifyingHost(normalised);
    return true;
}

void HostSession::prepare()
{
    // Only the first call reaches the plug-in. A second render() therefore goes on with whatever
    // the plug-in still holds from the one before.
    if (prepared)
        return;
    // Set before prepareToPlay, so the plug-in already knows during its setup that it runs
    // offline.
    instance->setNonRealtime(true);
    instance->prepareToPlay(sampleRate, blockSize);
    prepared = true;
}

juce::AudioBuffer<float> HostSession::render(const juce::AudioBuffer<float>& input, double tempo)
{
    prepare();
    playHead.reset(sampleRate, tempo);

    const int totalSamples = input.getNumSamples();
    const int inputChannels = input.getNumChannels();
    const int mainIn = instance->getMainBusNumInputChannels();
    const int mainOut = instance->getMainBusNumOutputChannels();
    // JUCE processes in place, in one buffer that must hold the larger of the two channel totals
    // over all buses. A stereo main input, a stereo side input and a stereo output need 4
    // channels.
    const int bufferChannels =
        juce::jmax(1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    // As long as the input, so sound that would ring on after the last input sample is not
    // collected.
    juce::AudioBuffer<float> output(mainOut, totalSamples);
    juce::AudioBuffer<float> work(bufferChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int length = juce::jmin(blockSize, totalSamples - start);
        // Refers to the memory of `work` with a shorter length where needed: 1100 samples in
        // blocks of 512 run as 512, 512 and 76.
        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), bufferChannels, length);
        // The buffer still holds the previous block's output. Clearing it also keeps channels
        // beyond the main input silent.
        block.clear();

        // A mono source feeds every channel of the main input; extra source channels are left out.
        for (int channel = 0; channel < mainIn && inputChannels > 0; ++channel)
            block.copyFrom(channel, 0, input, juce::jmin(channel, inputChannels - 1), start, length);

        midi.clear();
        instance->processBlock(block, midi);
        // Moved on after processing, so during processBlock the position is that of the block's
        // first sample.
        playHead.advance(length);

        for (int channel = 0; channel < mainOut; ++channel)
            output.copyFrom(channel, start, block, channel, 0, length);
    }
    return output;
}

juce::MemoryBlock HostSession::getState()
{
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state;
}

void HostSession::setState(const juce::MemoryBlock& state)
{
    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

// Unpacks in steps: binary to XML, the IComponent child, its base64 text, then the bytes. An empty
// block comes back if a step fails.
juce::MemoryBlock HostSession::productChunkOf(const juce::MemoryBlock& hostState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = outer != nullptr ? outer->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock data;
    // Nine bytes are the least a chunk can have: four for the magic word, four for the length and
    // one for the closing zero.
    if (component == nullptr || !data.fromBase64Encoding(component->getAllSubText()) || data.getSize() < 9)
        return {};
    // The chunk is JUCE's XML-to-binary form: a magic word, the text's length, the text and a zero.
    const auto* bytes = static_cast<const juce::uint8*>(data.getData());
    // The length is stored low byte first and put together byte by byte, whatever the machine's
    // own order. Bytes 0x2C, 0x01, 0, 0 mean 300, so 309 bytes are kept.
    const auto length = static_cast<size_t>(bytes[4]) | (static_cast<size_t>(bytes[5]) << 8) |
                        (static_cast<size_t>(bytes[6]) << 16) | (static_cast<size_t>(bytes[7]) << 24);
    // Drops whatever follows the chunk; the minimum keeps a length larger than the data from
    // reading past its end.
    return juce::MemoryBlock(data.getData(), juce::jmin(data.getSize(), 9 + length));
}

// The inverse of productChunkOf(): it writes the one child that function reads.
juce::MemoryBlock HostSession::hostStateFor(const juce::MemoryBlock& productChunk)
{
    juce::XmlElement outer("VST3PluginState");
    outer.createNewChildElement("IComponent")->addTextElement(productChunk.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(outer, state);
    return state;
}

// Works on a fresh copy of the state. A void result means that the state was unreadable or has no
// such attribute; otherwise the value comes back as text.
juce::var HostSession::getStateProperty(const juce::String& name)
{
    const auto chunk = productChunkOf(getState());
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    if (xml == nullptr || !xml->hasAttribute(name))
        return {};
    return xml->getStringAttribute(name);
}

bool HostSession::setStateProperty(const juce::String& name, const juce::var& value)
{
    const auto chunk = productChunkOf(getState());
    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), static_cast<int>(chunk.getSize()));
    if (xml == nullptr)
        return false;
    // Attributes are text: true is stored as "1" and 1.5 as "1.5".
    xml->setAttribute(name, value.toString());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    // Hands back the whole state, not just the one attribute. The true below says that the state
    // could be read and was passed on, not that the plug-in took the value.
    setState(hostStateFor(changed));
    return true;
}

namespace
{
// Shared by all sessions in the process and never lowered, so it counts windows opened, not
// windows still open.
int windowsShown = 0;
}

int HostSession::windowsShownInProcess()
{
    return windowsShown;
}

bool HostSession::openEditor()
{
    if (editor != nullptr)
        return true;
    if (!instance->hasEditor())
        return false;
    // The caller owns the returned editor, hence the smart pointer.
    editor.reset(instance->createEditorIfNeeded());
    if (editor == nullptr)
        return false;

    editorWindow = std::make_unique<juce::Component>("Korvane host window");
    editorWindow->setOpaque(true);
    editorWindow->addAndMakeVisible(*editor);
    editorWindow->setBounds(
        juce::Rectangle<int>(40, 40, juce::jmax(1, editor->getWidth()), juce::jmax(1, editor->getHeight())));
    editorWindow->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editorWindow->setVisible(true);
    ++windowsShown;
    // Attaching and resizing are partly done by messages, so they get time to run before the
    // editor's size is read again.
    runMessages(100);
    // The plug-in may have settled on another size once its window was attached.
    editorWindow->setSize(juce::jmax(1, editor->getWidth()), juce::jmax(1, editor->getHeight()));
    runMessages(100);
    return true;
}

// Does nothing when no editor is open, so the destructor can call it after a caller already has.
void HostSession::closeEditor()
{
    if (editor != nullptr)
    {
        // As a host does: the plug-in's window goes first, then the host's own.
        editorWindow->removeChildComponent(editor.get());
        editor.reset();
    }
    editorWindow.reset();
}

juce::Rectangle<int> HostSession::editorBounds() const
{
    return editor != nullptr ? editor->getBounds() : juce::Rectangle<int>();
}

juce::Image HostSession::snapshotEditor()
{
    if (editorWindow == nullptr || editorWindow->getPeer() == nullptr)
        return {};
    // Gives the window time to paint before its pixels are read.
    runMessages(200);
#if JUCE_LINUX
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    const auto window = reinterpret_cast<std::uintptr_t>(editorWindow->getPeer()->getNativeHandle());
    if (!captureX11Window(static_cast<unsigned long>(window), width, height, pixels))
        return {};
    juce::Image image(juce::Image::ARGB, width, height, false);
    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        // Pixels lie row by row: in a window 100 wide, x = 2 and y = 1 is entry 102.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                data.setPixelColour(x, y, juce::Colour(pixels[(size_t)y * (size_t)width + (size_t)x]));
    }
#else
    auto image = juce::createSnapshotOfNativeWindow(editorWindow->getPeer()->getNativeHandle());
    if (image.isNull())
        return {};
#endif
    // Cuts the picture to the part the editor covers, or keeps it whole if the two do not overlap.
    // A clipped image shares the pixels of the full one, so the copy makes it independent.
    const auto area = editorBounds().getIntersection(image.getBounds());
    return area.isEmpty() ? image : image.getClippedImage(area).createCopy();
}

// Handles all waiting messages, sleeps briefly so as not to spin, and repeats until the time is
// up. It has no early exit, and JUCE expects it on the message thread.
void HostSession::runMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(5);
    }
}
} // namespace korvanehost
