// libFuzzer target over everything that reads outside data into the processor: the host's state
// chunk, the preset import and the user preset load. The first byte picks the road, the rest is
// the chunk or the file.
//
// Promises checked on every input: no crash, no hang (libFuzzer's -timeout), a refused chunk or
// preset changes nothing, and whatever is accepted leaves every parameter finite and every lane
// clean.

#include "FuzzProcessor.h"

#include "processor/StateChunk.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
using fuzzing::require;

// Set up once and shared by all inputs. The processor lives on from one input to the next, so each
// road has to set or record its own starting point.
struct World
{
    juce::File home;
    std::unique_ptr<fuzzing::FuzzProcessor> processor;
    juce::MemoryBlock baseline; // a state with changed values and lanes of every kind
    juce::File presetFolder;
    juce::File download;
};

// Set before the first input and kept until the process ends, so no destructor runs during exit.
World* world = nullptr;

// Lane 5 gets drawn points, lane 6 gets flPoints with its two flags, and lane 7 only a mute. With
// a changed parameter and preset index beside them, a refused chunk that reset one of these would
// show up in the comparison.
void buildBaseline(fuzzing::FuzzProcessor& processor)
{
    auto* mix = processor.getParameterState()->getParameter("rev_mix");
    mix->setValueNotifyingHost(0.77f);
    processor.presetIndex = 4;
    auto& rec = processor.recorder();
    {
        AutoRec::ScopedLaneLock hold(rec);
        rec.lanes[5].points = {{0.0, 0.2f, 0.0f}, {4.0, 0.8f, 3.0f}};
        rec.lanes[6].flPoints = {{1.0, 0.5f, 0.0f}};
        rec.lanes[6].fl = true;
        rec.flMirror[6].store(true);
        rec.markLanesChanged();
    }
    rec.flMuted[7].store(true);
    rec.playbackOn = false;
}

std::vector<float> values(fuzzing::FuzzProcessor& processor)
{
    std::vector<float> result;
    for (auto* parameter : processor.getParameters())
        result.push_back(parameter->getValue());
    return result;
}

// Restores the baseline, feeds the input, then works out separately whether the input should have
// been refused. Accepted and refused chunks both end in the soundness check.
void fuzzState(const std::uint8_t* data, size_t size)
{
    auto& processor = *world->processor;
    processor.setStateInformation(world->baseline.getData(), (int)world->baseline.getSize());
    // Saved again after the restore instead of using the baseline bytes, so the comparison shows
    // only what the fuzzed chunk changed, not whether a round trip is exact to the byte.
    const auto before = processor.saved();
    const int presetBefore = processor.presetIndex;

    processor.setStateInformation(data, (int)size);

    // Repeats the decision from outside: bytes that do not decode are refused, and so is a decoded
    // tree such as <QuarnTollet preset="1"/> with a foreign root.
    auto xml = ombry::decodeStateChunk(data, (int)size);
    const bool refused = xml == nullptr || xml->getTagName() != "QuarnKorvane";
    if (refused)
    {
        require(processor.saved() == before, "a refused chunk leaves parameters and lanes as they were");
        require(processor.presetIndex == presetBefore, "a refused chunk keeps the preset index");
    }
    fuzzing::requireSoundState(processor);
}

void clearPresetFolder()
{
    world->presetFolder.deleteRecursively();
}

// An empty name means refusal and must come with a message and no files; a name means success and
// must come without a message.
void fuzzImport(const std::uint8_t* data, size_t size)
{
    auto& processor = *world->processor;
    world->download.replaceWithData(data, size);
    juce::String error;
    const auto name = processor.importPreset(world->download, error);
    if (name.isEmpty())
    {
        require(error.isNotEmpty(), "a refused import says why");
        // A folder that was never created counts as empty.
        require(!world->presetFolder.exists() ||
                    world->presetFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0,
                "a refused import writes nothing");
    }
    else
    {
        require(error.isEmpty(), "an import that worked reports no error");
        require(processor.listUserPresets().contains(name), "the imported preset is listed");
        // The file that import wrote is read back by name, so this also tests that what import
        // accepts, load accepts too.
        require(processor.loadUserPreset(name), "the imported preset loads");
        fuzzing::requireSoundState(processor);
    }
    // Emptied after each input, otherwise a preset left here would make the next refused import
    // look as if it had written something.
    clearPresetFolder();
}

void fuzzLoad(const std::uint8_t* data, size_t size)
{
    auto& processor = *world->processor;
    world->presetFolder.createDirectory();
    world->presetFolder.getChildFile("Fuzz.json").replaceWithData(data, size);
    // The values are whatever earlier inputs left behind, so they are recorded here and not taken
    // from the baseline.
    const auto before = values(processor);
    if (!processor.loadUserPreset("Fuzz"))
        require(values(processor) == before, "a preset that does not load changes nothing");
    fuzzing::requireSoundState(processor);
    clearPresetFolder();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Makes this thread JUCE's message thread before a processor with its timer exists.
    juce::MessageManager::getInstance();
    world = new World();
    // Comes before the processor, so that the preset folder asked for below lies under the
    // temporary home.
    world->home = fuzzing::isolateUserFolders();
    world->processor = std::make_unique<fuzzing::FuzzProcessor>();
    buildBaseline(*world->processor);
    world->baseline = world->processor->saved();
    world->presetFolder = world->processor->getUserPresetFolder();
    world->download = world->home.getChildFile("Downloads").getChildFile("Fuzz.json");
    world->download.getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // An empty input has no road byte. The upper limit keeps the casts to int from turning a huge
    // size negative.
    if (size == 0 || size > (size_t)std::numeric_limits<int>::max())
        return 0;
    // The remainder gives every byte a road: the seeds' 0, 1 and 2 stay as they are, and 65 gives
    // 2, a load.
    switch (data[0] % 3)
    {
    case 0:
        fuzzState(data + 1, size - 1);
        break;
    case 1:
        fuzzImport(data + 1, size - 1);
        break;
    default:
        fuzzLoad(data + 1, size - 1);
        break;
    }
    return 0;
}
