// Writes the seed corpus of the state fuzzer: real chunks and preset files as the product makes
// them, each behind the byte that picks its road (0 chunk, 1 import, 2 load).

#include "FuzzProcessor.h"

#include "core/JsonFile.h"
#include "processor/AutoRecState.h"

#include <cstdio>

namespace
{
// The payload follows the road byte unchanged, so n bytes of data give a file of n + 1. An
// existing file of that name is replaced, not added to.
void writeSeed(const juce::File& folder, const juce::String& name, std::uint8_t road, const void* data, size_t size)
{
    juce::MemoryBlock seed;
    seed.append(&road, 1);
    seed.append(data, size);
    folder.getChildFile(name).replaceWithData(seed.getData(), seed.getSize());
}

void writeChunk(const juce::File& folder, const juce::String& name, const juce::MemoryBlock& chunk)
{
    writeSeed(folder, name, 0, chunk.getData(), chunk.getSize());
}

// One text gives two seeds, since import and load read the same kind of file in different ways.
// The size is the UTF-8 byte count without the closing zero, as in a real file.
void writePreset(const juce::File& folder, const juce::String& name, const juce::String& text)
{
    writeSeed(folder, name + "-import", 1, text.toRawUTF8(), text.getNumBytesAsUTF8());
    writeSeed(folder, name + "-load", 2, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// copyXmlToBinary puts JUCE's binary header before the XML, which a host chunk needs to be
// recognised. Text that does not parse gives an empty block.
juce::MemoryBlock chunkOfText(const juce::String& text)
{
    juce::MemoryBlock chunk;
    if (auto xml = juce::parseXML(text))
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
    return chunk;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: korvane_fuzz_seeds FOLDER\n");
        return 2;
    }
    // Declared first and so destroyed last: the parameter tree runs a JUCE timer, which needs the
    // message manager for as long as a processor lives.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = fuzzing::isolateUserFolders();
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();

    {
        fuzzing::FuzzProcessor processor;
        writeChunk(folder, "fresh", processor.saved());

        auto& rec = processor.recorder();
        {
            // The inner scope releases the lane lock before the state is saved further down.
            AutoRec::ScopedLaneLock hold(rec);
            // Each point is time, value, shape. Times rise and values lie within 0..1, so the seed
            // meets what requireSoundState asks; shapes may go above 1.
            rec.lanes[5].points = {{0.0, 0.25f, 0.5f}, {4.0, 0.75f, 3.0f}, {8.0, 0.5f, 5.0f}};
            rec.lanes[8].flPoints = {{1.0, 0.5f, 0.0f}, {2.0, 0.25f, 0.0f}};
            rec.lanes[8].fl = true;
            rec.markLanesChanged();
        }
        rec.flMuted[9].store(true);
        processor.selectFactoryPreset(9);
        processor.getParameterState()->state.setProperty("uiZoom", 1.25, nullptr);
        processor.getParameterState()->state.setProperty("key_source", "Lead", nullptr);
        writeChunk(folder, "lanes", processor.saved());

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty("_plugin", "Korvane");
        // Values are written in each parameter's own units, not as 0..1. Parameters that are not
        // ranged have no paramID to serve as a key and are left out.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                object->setProperty(ranged->paramID, (double)ranged->convertFrom0to1(ranged->getValue()));
        // release() hands the object to the var, which counts references and deletes it.
        writePreset(folder, "exported", ombry::formatJsonText(juce::var(object.release())));
    }

    // Written by hand to get a lane list marked pv="1". The "base64:" prefix is how JUCE stores a
    // binary property in XML, so the points come back as a block of bytes.
    writeChunk(folder, "version1",
               chunkOfText("<QuarnKorvane preset=\"3\"><PARAM id=\"rev_mix\" value=\"0.5\"/><AUTOREC pv=\"1\">"
                           "<LANE id=\"rev_mix\" base64:pts=\"" +
                           autorecstate::pointsToBlob({{0.0, 0.25f, 0.5f}, {4.0, 0.75f, 3.0f}}).toBase64Encoding() +
                           "\"/>"
                           "</AUTOREC></QuarnKorvane>"));
    // Sound XML under another root name: it decodes, yet the state fuzzer counts it as refused.
    writeChunk(folder, "other-root", chunkOfText("<QuarnTollet preset=\"1\"/>"));
    // These cover Windows line ends without a "_plugin" entry, a file that names another plug-in,
    // and one with a single "gain" key.
    writePreset(folder, "small", "{\r\n  \"rev_mix\": 0.4,\r\n  \"dly_time\": 2.6,\r\n  \"sortie\": 40\r\n}");
    writePreset(folder, "other", "{ \"_plugin\": \"Tollet\", \"rev_mix\": 0.4 }");
    writePreset(folder, "unknown", "{ \"gain\": 1 }");

    // The processor's scope has ended by now, so the folder goes only after its user.
    home.deleteRecursively();
    return 0;
}
