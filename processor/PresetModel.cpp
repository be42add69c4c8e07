/*
 * Moves the processor's whole state between preset files, factory presets, the undo and redo
 * stacks and two A/B slots. Parameter values travel as plain numbers in files and as normalised 0
 * to 1 values in snapshots, and both kinds come back through one gesture-wrapped setter. User
 * actions follow a fixed order: record the current state for undo, change the preset, then commit
 * a new baseline. Rule flags decide, per operation, which parameters are skipped. The state tree's
 * properties sit behind a lock, and the user preset names are cached against the folder's write
 * time.
 */
#include "core/JsonFile.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"
#include "processor/ProcessorBase.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace ombry
{
namespace
{
// Written into exported files and absent from saved ones; importPreset checks it and then strips
// it from the stored copy.
const juce::Identifier pluginKey{"_plugin"};
const juce::Identifier presetProperty{"preset"};

// Ids of the maker's other plug-ins that its shared preset, undo and A/B rules name, with the
// rules that keep them.
struct SharedRule
{
    const char* id;
    // ParamFlag bits joined with OR, so one id can answer to several operations.
    std::uint32_t rules;
};
constexpr std::uint32_t allPresetRules = ParamFlag::keptByFactoryPresets | ParamFlag::ignoredByUndo |
                                         ParamFlag::leftOutOfUserPresets | ParamFlag::keptByAbSwitch;
constexpr SharedRule sharedRules[] = {
    {"role", allPresetRules},
    {"link_amt", allPresetRules},
    {"out_pan", ParamFlag::keptByFactoryPresets},
    {"fl_fader", ParamFlag::ignoredByUndo},
    {"key", ParamFlag::leftOutOfUserPresets},
    {"scale", ParamFlag::leftOutOfUserPresets},
    {"notes", ParamFlag::leftOutOfUserPresets},
    {"solo", ParamFlag::leftOutOfUserPresets},
};

// The stored value of a parameter in a preset file: its plain value, on a legal step.
double plainValueOf(const juce::RangedAudioParameter& parameter)
{
    // The clamp comes first because a host may leave a value outside 0 to 1. On a linear range of
    // 0 to 10 with step 1, a normalised 0.52 becomes 5.2 and is stored as 5.
    const auto normalised = juce::jlimit(0.0f, 1.0f, parameter.getValue());
    const auto& range = parameter.getNormalisableRange();
    return static_cast<double>(range.snapToLegalValue(range.convertFrom0to1(normalised)));
}

// The begin and end calls bracket the change so that a host sees one complete edit, as if a
// control had been grabbed and released.
void setWithGesture(juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}

// The name a preset file stands for: its file name without the extension.
juce::String presetNameOf(const juce::File& file)
{
    // Only the last extension goes: "Warm.Pad.json" gives "Warm.Pad".
    return file.getFileNameWithoutExtension();
}
} // namespace

bool isLeftAloneBy(std::uint32_t rule, const juce::String& parameterId)
{
    // The parameter table has the last word on its own ids; the shared list is consulted just for
    // ids the table lacks. There, "out_pan" answers true for keptByFactoryPresets and false for
    // ignoredByUndo.
    if (params::find(parameterId).has_value())
        return params::has(parameterId, rule);
    for (const auto& shared : sharedRules)
        if (parameterId == shared.id)
            return (shared.rules & rule) != 0;
    return false;
}

bool isLeftOutOfExport(const juce::String& parameterId)
{
    // The prefix test goes further than the flags: "fl_fader" carries only ignoredByUndo, so a
    // saved preset would keep it while an export drops it.
    return isLeftAloneBy(ParamFlag::leftOutOfUserPresets, parameterId) || parameterId.startsWith("fl_");
}

// Turns a plain value into the normalised one that setWithGesture expects. On a linear range of 0
// to 10 with step 1, 12 is clamped to 10 and gives 1.0, while 5.2 snaps to 5 and gives 0.5.
float fitPlainValue(const juce::RangedAudioParameter& parameter, float plain)
{
    // JUCE's ranged conversion clamps into the range and snaps onto its steps first.
    return parameter.convertTo0to1(plain);
}

// Compares the lists position by position, which works because captureSnapshot walks parameters
// and properties in their own order each time. The same entries in another order count as a
// difference.
bool StateSnapshot::matchesForUndo(const StateSnapshot& other) const
{
    if (text != other.text || presetIndex != other.presetIndex || presetName != other.presetName)
        return false;
    if (parameters.size() != other.parameters.size() || properties.size() != other.properties.size())
        return false;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& [id, value] = parameters[i];
        if (id != other.parameters[i].first)
            return false;
        // A session parameter must still match by id, but its value is ignored. For the others,
        // 0.5 and 0.5000005 count as equal, which absorbs float rounding.
        if (!ProcessorBase::isSessionParameter(id) && std::abs(value - other.parameters[i].second) > 1.0e-6f)
            return false;
    }
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].first != other.properties[i].first || properties[i].second != other.properties[i].second)
            return false;
    return true;
}

// Gives preset indices in browsing order: group by group, and by index within a group. Four
// visible presets in groups 1, 0, 1, 0 come out as 1, 3, 0, 2.
std::vector<int> ProcessorBase::getFactoryPresetOrder()
{
    const auto& presets = getFactoryPresets();
    const int count = static_cast<int>(presets.size());
    const int groups = getPresetGroupNames(false).size();

    std::vector<int> order;
    std::vector<bool> listed(presets.size(), false);
    for (int group = 0; group < groups; ++group)
        for (int index = 0; index < count; ++index)
            if (!presets[(size_t)index].hidden && getPresetGroup(index) == group)
            {
                order.push_back(index);
                listed[(size_t)index] = true;
            }
    // Visible presets whose group number matches none of the groups go to the end, so that
    // stepping can still reach them.
    for (int index = 0; index < count; ++index)
        if (!presets[(size_t)index].hidden && !listed[(size_t)index])
            order.push_back(index);
    return order;
}

// Leaves the text field empty. The undo paths fill it themselves from getSnapshotText, and A/B
// slots have no such field.
StateSnapshot ProcessorBase::captureSnapshot()
{
    StateSnapshot snapshot;
    snapshot.version = 1;
    snapshot.presetIndex = presetIndex;
    snapshot.presetName = presetName;
    // A switch that a host left between its steps (JUCE's switches keep whatever they were
    // given) is kept at the step it stands for, so applying the snapshot gives exactly 0 or 1.
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               // On a 0 to 1 switch with step 1, a raw 0.7 is stored as 1.
                               // Continuous parameters keep their raw normalised value.
                               const float value = parameter.getValue();
                               snapshot.parameters.emplace_back(
                                   parameter.paramID, parameter.isDiscrete()
                                                          ? fitPlainValue(parameter, parameter.convertFrom0to1(value))
                                                          : value);
                           });
    const auto& tree = parameters->state;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        // applySnapshot skips the same hidden properties when it clears the tree; the two tests
        // must agree, or a restore would delete properties that no snapshot holds.
        const auto name = tree.getPropertyName(i);
        if (!isHiddenStateProperty(name))
            snapshot.properties.emplace_back(name, tree.getProperty(name));
    }
    return snapshot;
}

juce::File ProcessorBase::getUserPresetFolder(const juce::String& subFolder)
{
    // The prefix is stripped and then added again, so a name with or without it leads to the same
    // folder.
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
    // The search is not recursive: presets in a subfolder appear only when that subfolder is asked
    // for.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
        names.add(presetNameOf(file));
    // Natural order puts "Pad 2" before "Pad 10".
    names.sortNatural();
    return names;
}

// Returns false, with no parameter touched, when the file yields no JSON object. Rule flags are
// not consulted here: they filter what is written, so an id present in the file is applied.
bool ProcessorBase::loadUserPreset(const juce::String& name, const juce::String& subFolder)
{
    const auto file = getUserPresetFolder(subFolder).getChildFile(juce::File::createLegalFileName(name) + ".json");
    const auto content = readJsonFile(file);
    auto* object = content.getDynamicObject();
    if (object == nullptr)
        return false;

    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               const juce::Identifier key{parameter.paramID};
                               // A parameter the file does not mention keeps its current value,
                               // unlike in selectFactoryPreset, where it falls back to its
                               // default.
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

// Copies a preset file into the user folder under a free name and returns that name without
// loading it. An empty result means failure, with errorCode set to "notpreset", "write", or
// "otherplugin:" followed by the owner found in the file.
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
    // A file without the marker passes this check, so presets saved without it can be imported
    // too; the count of known ids below then decides.
    if (object->hasProperty(pluginKey))
    {
        const auto owner = object->getProperty(pluginKey).toString();
        if (owner != productName)
        {
            errorCode = "otherplugin:" + owner;
            return {};
        }
    }

    int known = 0;
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               if (object->hasProperty(juce::Identifier{parameter.paramID}))
                                   ++known;
                           });
    // One matching id is enough. This turns away JSON objects that have nothing to do with this
    // processor's parameters.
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
    // Existing presets are not overwritten: if "Lead" and "Lead (2)" are there, the import becomes
    // "Lead (3)".
    for (int n = 2; platform::isExistingFile(folder.getChildFile(candidate + ".json")); ++n)
        candidate = base + " (" + juce::String(n) + ")";

    if (folder.createDirectory().failed() || !writeJsonFile(folder.getChildFile(candidate + ".json"), copy))
    {
        errorCode = "write";
        return {};
    }
    return candidate;
}

// Applies a factory preset without touching the undo history; chooseFactoryPreset adds that. An
// index out of range changes nothing.
void ProcessorBase::selectFactoryPreset(int index)
{
    const auto& presets = getFactoryPresets();
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return;

    // Runs while presetIndex and the parameters still hold the outgoing preset, so the hook can
    // see the old state.
    beforeFactoryPresetSelected(index);
    presetIndex = index;
    setStateProperty(presetProperty, index);

    const auto& preset = presets[(size_t)index];
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               if (isLeftAloneBy(ParamFlag::keptByFactoryPresets, parameter.paramID))
                                   return;
                               // Starting from the default means a preset need list only the
                               // values that differ, and nothing leaks in from the previous sound.
                               // If an id is listed twice, the last entry wins.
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

// Must run before the change it protects, because it stores the state as it is now.
void ProcessorBase::pushUndo()
{
    auto snapshot = captureSnapshot();
    snapshot.text = getSnapshotText();

    const bool unchanged = !undoStack.empty() && committed && snapshot.matchesForUndo(committedSnapshot);
    if (!unchanged)
    {
        undoStack.push_back(std::move(snapshot));
        // Drops the oldest steps, which sit at the front. With a limit of 3 and four entries, the
        // erase removes just the first.
        if (undoStack.size() > static_cast<size_t>(maxUndoSteps))
            undoStack.erase(undoStack.begin(), undoStack.end() - maxUndoSteps);
    }
    // Runs even when no step was added: once the user acts anew, the undone states no longer
    // follow from the current one.
    redoStack.clear();
}

// Records the state after a preset change for pushUndo to compare against. The text has to be
// included because matchesForUndo compares it as well.
void ProcessorBase::commitBaseline()
{
    auto snapshot = captureSnapshot();
    snapshot.text = getSnapshotText();
    committedSnapshot = std::move(snapshot);
    committed = true;
}

// ---- the user's actions ------------------------------------------------------------------

void ProcessorBase::chooseFactoryPreset(int index)
{
    pushUndo();
    // Cleared after pushUndo so that the undo step still carries the old user preset name.
    presetName.clear();
    selectFactoryPreset(index);
    commitBaseline();
}

void ProcessorBase::stepFactoryPreset(bool forward)
{
    const auto order = getFactoryPresetOrder();
    if (order.empty())
        return;

    const int n = static_cast<int>(order.size());
    // A current preset that is not in the order, such as a hidden one, leads to the first entry in
    // either direction.
    int position = 0;
    const auto found = std::find(order.begin(), order.end(), presetIndex);
    if (found != order.end())
    {
        const int p = static_cast<int>(found - order.begin());
        // Wraps at both ends. Adding n keeps the remainder from going negative: with three
        // presets, stepping back from position 0 gives (0 + 3 - 1) % 3 = 2.
        position = forward ? (p + 1) % n : (p + n - 1) % n;
    }
    chooseFactoryPreset(order[(size_t)position]);
}

bool ProcessorBase::chooseUserPreset(const juce::String& name)
{
    pushUndo();
    presetName = name;
    const bool loaded = loadUserPreset(name);
    commitBaseline();
    return loaded;
}

juce::var ProcessorBase::userPresetObject(bool forExport)
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference at once, so the object stays alive while it is filled and
    // is freed with its last holder.
    juce::var result{object};
    if (forExport)
        object->setProperty(pluginKey, stripMakerPrefix(getName()));
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               const auto& id = parameter.paramID;
                               if (forExport ? isLeftOutOfExport(id)
                                             : isLeftAloneBy(ParamFlag::leftOutOfUserPresets, id))
                                   return;
                               object->setProperty(id, plainValueOf(parameter));
                           });
    return result;
}

// Searches for no free name, unlike importPreset, so an existing name is the target itself. A name
// left empty after trimming and removing illegal characters returns nothingToSave before the disk
// is touched.
ProcessorBase::SaveResult ProcessorBase::saveUserPreset(const juce::String& typedName)
{
    const auto legalName = juce::File::createLegalFileName(typedName.trim());
    if (legalName.isEmpty())
        return SaveResult::nothingToSave;

    const auto folder = getUserPresetFolder();
    const bool written = folder.createDirectory().wasOk() &&
                         writeJsonFile(folder.getChildFile(legalName + ".json"), userPresetObject(false));
    refreshUserPresets();
    if (!written)
        return SaveResult::failed;
    // Changed only after a successful write, so a failed save leaves the displayed preset name as
    // it was.
    presetName = legalName;
    return SaveResult::saved;
}

juce::File ProcessorBase::withPresetExtension(const juce::File& target)
{
    // The extension is appended, not substituted: "Lead.v2" becomes "Lead.v2.json" and keeps its
    // full name.
    return target.hasFileExtension("json") ? target : target.getSiblingFile(target.getFileName() + ".json");
}

bool ProcessorBase::exportUserPreset(const juce::File& target)
{
    return writeJsonFile(withPresetExtension(target), userPresetObject(true));
}

juce::String ProcessorBase::importUserPreset(const juce::File& source, juce::String& errorCode)
{
    const auto name = importPreset(source, errorCode);
    if (name.isEmpty())
        return {};
    // The cached list is renewed before the preset is chosen, so it already contains the new name
    // when the selection changes.
    refreshUserPresets();
    chooseUserPreset(name);
    return name;
}

// ---- undo, redo and A/B ------------------------------------------------------------------------

template <typename Snapshot> void ProcessorBase::applySnapshot(const Snapshot& snapshot, std::uint32_t keptByRule)
{
    // A parameter that the snapshot does not list keeps its value.
    forEachRangedParameter(*this,
                           [&](juce::RangedAudioParameter& parameter)
                           {
                               if (isLeftAloneBy(keptByRule, parameter.paramID))
                                   return;
                               for (const auto& [id, value] : snapshot.parameters)
                               {
                                   if (id != parameter.paramID)
                                       continue;
                                   // Skipping equal values spares the host a gesture and a
                                   // notification for each parameter that did not move.
                                   if (std::abs(value - parameter.getValue()) > 1.0e-6f)
                                       setWithGesture(parameter, value);
                                   break;
                               }
                           });

    {
        // The properties are replaced as a whole: a save in between sees the old set or the new.
        const juce::ScopedLock lock(stateLock);
        auto& tree = parameters->state;
        // Counts down because removing a property shifts the ones after it, which would make an
        // upward loop skip entries.
        for (int i = tree.getNumProperties(); --i >= 0;)
        {
            const auto name = tree.getPropertyName(i);
            if (!isHiddenStateProperty(name))
                tree.removeProperty(name, nullptr);
        }
        for (const auto& [name, value] : snapshot.properties)
            tree.setProperty(name, value, nullptr);
        // Written after the other properties so that the tree's preset entry agrees with
        // presetIndex, whatever the copied list held.
        tree.setProperty(presetProperty, snapshot.presetIndex, nullptr);
    }
    presetIndex = snapshot.presetIndex;
    presetName = snapshot.presetName;
}

// Serves undo and redo alike by swapping the stacks. With A and B in from and C current, the call
// leaves A in from, adds C to to and restores B. The current state must be captured before
// applySnapshot overwrites it.
bool ProcessorBase::stepHistory(std::vector<StateSnapshot>& from, std::vector<StateSnapshot>& to)
{
    if (from.empty())
        return false;

    auto current = captureSnapshot();
    current.text = getSnapshotText();
    to.push_back(std::move(current));

    const auto restored = std::move(from.back());
    from.pop_back();
    applySnapshot(restored, ParamFlag::ignoredByUndo);
    if (restored.text.isNotEmpty())
        setSnapshotText(restored.text);
    // The baseline no longer describes the state just restored, so the next pushUndo must not
    // compare against it and records a step instead.
    committed = false;
    return true;
}

bool ProcessorBase::undo()
{
    return stepHistory(undoStack, redoStack);
}

bool ProcessorBase::redo()
{
    return stepHistory(redoStack, undoStack);
}

// Stores the current state in the side being left, then applies the other one. Returns false for a
// side outside 0 and 1 or the one already active.
bool ProcessorBase::switchSide(int side)
{
    if (side < 0 || side > 1 || side == abSide)
        return false;

    const auto current = captureSnapshot();
    auto& leaving = abSlots[(size_t)juce::jlimit(0, 1, abSide)];
    leaving.version = current.version;
    leaving.parameters = current.parameters;
    leaving.properties = current.properties;
    leaving.presetIndex = current.presetIndex;
    leaving.presetName = current.presetName;
    abSide = side;

    const auto& slot = abSlots[(size_t)side];
    // A side not visited before has nothing to apply, so the sound carries over unchanged. Going
    // from 0 to 1 for the first time only fills slot 0; going back fills slot 1 and restores slot
    // 0.
    if (slot.version != 0)
        applySnapshot(slot, ParamFlag::keptByAbSwitch);
    return true;
}

int ProcessorBase::currentFactoryPreset()
{
    const int count = static_cast<int>(getFactoryPresets().size());
    // Gives -1 when the stored index, for instance one restored from a snapshot, names no factory
    // preset.
    return presetIndex >= 0 && presetIndex < count ? presetIndex : -1;
}

// ---- the cached user preset listing --------------------------------------------------------------

const juce::StringArray& ProcessorBase::userPresetNames()
{
    // The flag is needed because an empty list is also a valid result; without it, an empty folder
    // would be listed again on each call.
    if (!userPresetsListed)
        refreshUserPresets();
    return cachedUserPresets;
}

void ProcessorBase::refreshUserPresets()
{
    // The time is read before the listing: a change during the listing shows as a newer time.
    cachedUserPresetsTime = platform::fileWriteTimeMs(getUserPresetFolder());
    auto names = listUserPresets();
    // The generation counts changes of the names, not refreshes, so a caller can compare numbers
    // instead of lists.
    if (names != cachedUserPresets)
        ++userPresetsGeneration;
    cachedUserPresets = std::move(names);
    userPresetsListed = true;
}

// Cheap enough to poll, as an unchanged write time ends it without a listing. A newer time with
// the same names, as after a file was rewritten, refreshes the cache but returns false.
bool ProcessorBase::refreshUserPresetsIfChanged()
{
    if (userPresetsListed && platform::fileWriteTimeMs(getUserPresetFolder()) == cachedUserPresetsTime)
        return false;
    const int before = userPresetsGeneration;
    refreshUserPresets();
    return userPresetsGeneration != before;
}

// ---- the state tree ------------------------------------------------------------------------------

void ProcessorBase::setStateProperty(const juce::Identifier& name, const juce::var& value)
{
    if (parameters == nullptr)
        return;
    const juce::ScopedLock lock(stateLock);
    // The null undo manager keeps this write out of JUCE's own undo; history here is held in
    // snapshots.
    parameters->state.setProperty(name, value, nullptr);
}

juce::var ProcessorBase::getStateProperty(const juce::Identifier& name, const juce::var& fallback) const
{
    if (parameters == nullptr)
        return fallback;
    const juce::ScopedLock lock(stateLock);
    return parameters->state.getProperty(name, fallback);
}

juce::ValueTree ProcessorBase::copyStateTree()
{
    // The lock covers the copying, so no property write made through this class lands halfway. The
    // caller gets a separate tree to use after the lock is gone.
    const juce::ScopedLock lock(stateLock);
    return parameters->copyState();
}
} // namespace ombry
