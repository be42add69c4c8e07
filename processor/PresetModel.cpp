/*
 * Applies factory and user presets to the processor's parameters, stores imported preset files and
 * records snapshots for undo. Plain numbers from a file or a factory preset pass through
 * fitPlainValue, and setWithGesture then hands the normalised result to the host. captureSnapshot
 * reads the parameters and the root properties of the state tree, while pushUndo and
 * commitBaseline add the snapshot text and keep the result. pushUndo compares the current state
 * with the snapshot that commitBaseline last stored, so that baseline decides whether a new step
 * is kept.
 */
#include "core/JsonFile.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"
#include "processor/ProcessorBase.h"

#include "platform/Platform.h"

#include <cmath>

namespace ombry
{
namespace
{
// Marker in a preset file that names the plug-in it belongs to; importPreset checks it and leaves
// it out of the stored copy.
const juce::Identifier pluginKey{"_plugin"};
// restoreParameterState reads presetIndex back from a property of this same name, so the two texts
// must stay equal.
const juce::Identifier presetProperty{"preset"};

bool isHiddenProperty(const juce::Identifier& name)
{
    return name.toString().startsWith("char_") || name.toString().startsWith("uchar_");
}

template <typename Visit> void forEachRangedParameter(juce::AudioProcessor& processor, Visit&& visit)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            visit(*ranged);
}

// A plain value brought into the parameter's range (and onto its steps) and normalised.
float fitPlainValue(const juce::RangedAudioParameter& parameter, float plain)
{
    // JUCE clamps and snaps inside this call, so no limiting is needed before it: in a range of 0
    // to 10, a plain 12 becomes 10 and then 1.0.
    return parameter.convertTo0to1(plain);
}

// The begin and end calls must stay paired around the change, as hosts use them to treat it as one
// user edit. The value must already be normalised.
void setWithGesture(juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}

// The name a preset file stands for: its file name without the extension.
juce::String presetNameOf(const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}
} // namespace

bool StateSnapshot::matchesForUndo(const StateSnapshot& other) const
{
    if (text != other.text || presetIndex != other.presetIndex || presetName != other.presetName)
        return false;
    // Equal sizes are needed before the loops below, which index both snapshots with the same i.
    if (parameters.size() != other.parameters.size() || properties.size() != other.properties.size())
        return false;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& [id, value] = parameters[i];
        if (id != other.parameters[i].first)
            return false;
        // A session parameter must still sit at the same position with the same id; only its value
        // is ignored. For the others, a difference of 0.0000005 counts as equal and one of 0.00001
        // does not.
        if (!ProcessorBase::isSessionParameter(id) && std::abs(value - other.parameters[i].second) > 1.0e-6f)
            return false;
    }
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].first != other.properties[i].first || properties[i].second != other.properties[i].second)
            return false;
    return true;
}

std::vector<int> ProcessorBase::getFactoryPresetOrder()
{
    const auto& presets = getFactoryPresets();
    const int count = static_cast<int>(presets.size());
    const int groups = getPresetGroupNames(false).size();

    std::vector<int> order;
    std::vector<bool> listed(presets.size(), false);
    // Presets are listed group by group, keeping their index order within a group. With two groups
    // and presets in groups 1, 0, -1, 1, this pass gives 1, 0, 3 and the next one appends 2.
    for (int group = 0; group < groups; ++group)
        for (int index = 0; index < count; ++index)
            if (!presets[(size_t)index].hidden && getPresetGroup(index) == group)
            {
                order.push_back(index);
                listed[(size_t)index] = true;
            }
    // Visible presets whose group is outside the named groups would otherwise be missing. With the
    // default hooks there are no groups at all, so this pass lists everything in index order.
    for (int index = 0; index < count; ++index)
        if (!presets[(size_t)index].hidden && !listed[(size_t)index])
            order.push_back(index);
    return order;
}

// Leaves the snapshot's text empty; callers that need it fill it from getSnapshotText. Parameters
// are stored in host order, which lets matchesForUndo compare them by position.
StateSnapshot ProcessorBase::captureSnapshot()
{
    StateSnapshot snapshot;
    snapshot.version = 1;
    snapshot.presetIndex = presetIndex;
    snapshot.presetName = presetName;
    forEachRangedParameter(*this, [&](juce::RangedAudioParameter& parameter)
                           { snapshot.parameters.emplace_back(parameter.paramID, parameter.getValue()); });
    // Only properties on the root of the tree are copied. Parameter values were taken from the
    // parameters themselves above.
    const auto& tree = parameters->state;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (!isHiddenProperty(name))
            snapshot.properties.emplace_back(name, tree.getProperty(name));
    }
    return snapshot;
}

// Only builds the path and does not create the folder, so listUserPresets has to cope with a
// missing one and importPreset creates it before writing.
juce::File ProcessorBase::getUserPresetFolder(const juce::String& subFolder)
{
    auto folder = platform::makerFolder().getChildFile("presets").getChildFile(
        juce::File::createLegalFileName("Quarn " + stripMakerPrefix(getName())));
    return subFolder.isEmpty() ? folder : folder.getChildFile(subFolder);
}

juce::StringArray ProcessorBase::listUserPresets(const juce::String& subFolder)
{
    juce::StringArray names;
    const auto folder = getUserPresetFolder(subFolder);
    if (!folder.isDirectory())
        return names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
        names.add(presetNameOf(file));
    // Natural order puts "Pad 2" before "Pad 10".
    names.sortNatural();
    return names;
}

bool ProcessorBase::loadUserPreset(const juce::String& name, const juce::String& subFolder)
{
    const auto file = getUserPresetFolder(subFolder).getChildFile(juce::File::createLegalFileName(name) + ".json");
    const auto content = readJsonFile(file);
    // Content that is not a JSON object is refused here, before any parameter has moved.
    auto* object = content.getDynamicObject();
    if (object == nullptr)
        return false;

    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               const juce::Identifier key{parameter.paramID};
                               // A parameter the file does not mention keeps its current value,
                               // unlike in selectFactoryPreset, which resets it to its default.
                               if (!object->hasProperty(key))
                                   return;
                               const auto plain = static_cast<float>(static_cast<double>(object->getProperty(key)));
                               // A value that is no number at all cannot be fitted into any range.
                               if (std::isnan(plain))
                                   return;
                               setWithGesture(parameter, fitPlainValue(parameter, plain));
                           });
    afterUserPresetLoaded();
    return true;
}

juce::String ProcessorBase::importPreset(const juce::File& source, juce::String& errorCode)
{
    errorCode.clear();
    const auto content = readJsonFile(source);
    auto* object = content.getDynamicObject();
    if (object == nullptr)
    {
        errorCode = "notpreset";
        return {};
    }

    const auto productName = stripMakerPrefix(getName());
    // A file without the marker is not refused here; it still has to name a known parameter below.
    if (object->hasProperty(pluginKey))
    {
        const auto owner = object->getProperty(pluginKey).toString();
        if (owner != productName)
        {
            errorCode = "otherplugin:" + owner;
            return {};
        }
    }

    // Counts matching ids without applying any value: an import only stores the file, and the
    // current sound stays as it is.
    int known = 0;
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               if (object->hasProperty(juce::Identifier{parameter.paramID}))
                                   ++known;
                           });
    if (known == 0)
    {
        errorCode = "notpreset";
        return {};
    }

    // The copy is detached from the parsed file so that removing the marker edits only it.
    juce::var copy{object->clone().get()};
    copy.getDynamicObject()->removeProperty(pluginKey);

    auto base = juce::File::createLegalFileName(presetNameOf(source).trim());
    if (base.isEmpty())
        base = "Preset";

    const auto folder = getUserPresetFolder();
    auto candidate = base;
    // Finds the first free name so that an existing preset is not overwritten. If "Pad" and "Pad
    // (2)" are taken, the copy becomes "Pad (3)".
    for (int n = 2; platform::isExistingFile(folder.getChildFile(candidate + ".json")); ++n)
        candidate = base + " (" + juce::String(n) + ")";

    // The folder must exist before the write, and the short circuit skips the write when it cannot
    // be created.
    if (folder.createDirectory().failed() || !writeJsonFile(folder.getChildFile(candidate + ".json"), copy))
    {
        errorCode = "write";
        return {};
    }
    return candidate;
}

void ProcessorBase::selectFactoryPreset(int index)
{
    const auto& presets = getFactoryPresets();
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return;

    // The hook runs while presetIndex still holds the previous choice. The new index and its
    // property are then set before the host hears of any parameter change.
    beforeFactoryPresetSelected(index);
    presetIndex = index;
    parameters->state.setProperty(presetProperty, index, nullptr);

    const auto& preset = presets[(size_t)index];
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               if (params::has(parameter.paramID, ParamFlag::keptByFactoryPresets))
                                   return;
                               // Starting from the default resets parameters the preset does not
                               // list. The default is already normalised, while entry values are
                               // plain and need fitting; if an id appears twice, the last entry
                               // wins.
                               auto value = parameter.getDefaultValue();
                               for (const auto& entry : preset.values)
                                   if (parameter.paramID == entry.id)
                                       value = fitPlainValue(parameter, entry.value);
                               setWithGesture(parameter, value);
                           });
    afterFactoryPresetSelected(index);
}

bool ProcessorBase::isSessionParameter(const juce::String& id)
{
    return params::has(id, ParamFlag::ignoredByUndo);
}

void ProcessorBase::pushUndo()
{
    auto snapshot = captureSnapshot();
    snapshot.text = getSnapshotText();

    // A step is skipped only when the history is not empty, a baseline exists and the state still
    // matches it.
    const bool unchanged = !undoStack.empty() && committed && snapshot.matchesForUndo(committedSnapshot);
    if (!unchanged)
    {
        undoStack.push_back(std::move(snapshot));
        // The oldest steps are dropped. With 31 entries and a limit of 30, the range to erase
        // holds just the first one.
        if (undoStack.size() > static_cast<size_t>(maxUndoSteps))
            undoStack.erase(undoStack.begin(), undoStack.end() - maxUndoSteps);
    }
    redoStack.clear();
}

void ProcessorBase::commitBaseline()
{
    auto snapshot = captureSnapshot();
    snapshot.text = getSnapshotText();
    committedSnapshot = std::move(snapshot);
    // Until this is set, pushUndo does not compare with committedSnapshot, which starts out empty.
    committed = true;
}
} // namespace ombry
