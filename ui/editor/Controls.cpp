/*
 * Wires up the preset box, the step, undo, A/B, bypass, language, scan and theme buttons and the
 * pitch field, and keeps them in step with the processor. Clicks act on the processor first and
 * refresh the display afterwards, while a timer picks up changes made elsewhere by comparing what
 * is shown with the current values. buildPresetMenu and presetItemId share one numbering of the
 * menu items, which onPresetChosen turns back into a preset or a command. Dialogs, choosers and
 * the theme menu answer later, so their callbacks hold a weak reference and do nothing once the
 * bar is gone.
 */
#include "ui/editor/Controls.h"

#include "platform/Platform.h"
#include "processor/FactoryPresets.h"
#include "ui/editor/VoiceScan.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <cmath>

namespace ombry::ui
{
namespace
{
// JUCE applies a radio group among the children of one parent, so no other group of buttons in
// that parent may use this number.
constexpr int abRadioGroup = 4712;
constexpr int timerIntervalMs = 66;
// About two seconds of ticks between looks at the shared language setting.
constexpr int languageCheckTicks = 30;
constexpr float disabledAlpha = 0.35f;

} // namespace

// Decodes the bytes as UTF-8 explicitly, since juce::String's plain constructor from a char
// pointer is meant for ASCII and would spoil accents. Null gives an empty string.
juce::String textOf(const char* utf8)
{
    return utf8 == nullptr ? juce::String() : juce::String::fromUTF8(utf8);
}

// The hook runs before the base class builds the popup, so items changed by it are already in the
// list that opens.
void PresetBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    juce::ComboBox::showPopup();
}

Controls::Controls(ProcessorBase& p, juce::Component& parentComponent) : processor(p), parent(parentComponent)
{
    // Export, import and savePresetAs report and ask for files through these two function members,
    // so assigning another function redirects them without touching the callers.
    showMessage = [this](juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    { defaultShowMessage(icon, title, message); };
    chooseFile = [this](const juce::String& title, const juce::File& start, bool saving,
                        std::function<void(const juce::File&)> done)
    { defaultChooseFile(title, start, saving, std::move(done)); };

    presetBox.getProperties().set(componentProperty::preset, true);
    presetBox.onChange = [this] { onPresetChosen(); };
    presetBox.beforePopup = [this] { onPresetListOpening(); };

    prevButton.getProperties().set(componentProperty::icon, "chevronL");
    nextButton.getProperties().set(componentProperty::icon, "chevronR");
    prevButton.onClick = [this] { stepPreset(false); };
    nextButton.onClick = [this] { stepPreset(true); };

    undoButton.onClick = [this] { undoOrRedo(); };

    // isFrench() is asked directly because `french` is filled from it only further down.
    // updateTexts later replaces this shared tooltip with one for each button.
    const auto abTip = Txt{"A / B: two complete, separate settings. B starts as a copy of A; tweak it, then switch "
                           "between them to compare.",
                           "A / B : deux réglages complets et séparés. B part d'une copie de A ; règle-le, puis "
                           "bascule de l'un à l'autre pour comparer."}
                           .get(isFrench());
    for (int i = 0; i < 2; ++i)
    {
        auto& button = abButtons[(size_t)i];
        button.setButtonText(i == 0 ? "A" : "B");
        button.setRadioGroupId(abRadioGroup, juce::dontSendNotification);
        button.setClickingTogglesState(true);
        // Set without notification: showing the side the processor is already on must not run
        // onAbClicked and switch sides.
        button.setToggleState(processor.abSide == i, juce::dontSendNotification);
        button.setTooltip(abTip);
        button.onClick = [this, i] { onAbClicked(i); };
    }

    bypassButton.setButtonText("BYPASS");
    bypassButton.setClickingTogglesState(true);
    bypassButton.onClick = [this] { onBypassToggled(); };
    // Without a parameter state or a "bypass" parameter the button still toggles but drives no
    // parameter. With the attachment, a change of the parameter by the host sets the button and
    // fires its onClick too, so onBypassToggled follows automation as well as the mouse.
    if (auto* state = processor.getParameterState(); state != nullptr && state->getParameter("bypass") != nullptr)
        bypassAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(*state, "bypass", bypassButton);

    languageButton.onClick = [this] { toggleLanguage(); };

    scanButton.getProperties().set(componentProperty::icon, "ear");
    scanButton.setClickingTogglesState(true);
    scanButton.onClick = [this] { onScanToggled(); };
    pitchLabel.setJustificationType(juce::Justification::centredRight);
    // One click or a double click starts editing; the last argument keeps the typed text when the
    // field loses focus instead of discarding it.
    pitchLabel.setEditable(true, true, false);
    pitchLabel.onEditorShow = [this] { refreshPitchField(); };
    pitchLabel.onTextChange = [this] { onPitchTyped(); };
    voiceScan = std::make_unique<VoiceScan>(processor, scanButton, pitchLabel, scanning, scanStartMs);

    for (auto* component : std::initializer_list<juce::Component*>{
             &presetBox, &prevButton, &nextButton, &undoButton, &abButtons[0], &abButtons[1], &bypassButton,
             &zoomButton, &languageButton, &scanButton, &pitchLabel})
        parent.addAndMakeVisible(component);

    updateUndoButtons();

    themeButton.getProperties().set(componentProperty::icon, "palette");
    themeButton.onClick = [this] { showThemeMenu(); };
    parent.addAndMakeVisible(themeButton);

    french = isFrench();
    showPitch();
    // Started last, so that the first tick finds the controls and the voice scan built.
    startTimer(timerIntervalMs);
}

Controls::~Controls()
{
    // First of all: no tick, dialog result or chooser result may reach a bar being taken apart
    // (destroying an open native chooser can run the message loop).
    stopTimer();
    // The lambdas given to the dialog, the chooser and the theme menu hold weak references made
    // from this master; after the clear they find null and return. It has to come before the
    // dialog and the chooser are destroyed.
    masterReference.clear();
    if (auto* dialog = saveDialog.getComponent())
        delete dialog;
    chooser.reset();
    endScanFeed();
    // The attachment refers to both the button and the parameter, so it is dropped here while both
    // still exist, whatever the order of the members.
    bypassAttachment.reset();
}

// ---- texts ------------------------------------------------------------------------------

void Controls::updateTexts()
{
    const auto pick = [this](const char* en, const char* fr) { return Txt{en, fr}.get(french); };

    const juce::String languageText = french ? "FR" : "EN";
    // Only the button's text is compared before it is set; the tooltips below are simply set
    // again.
    if (languageButton.getButtonText() != languageText)
    {
        languageButton.setButtonText(languageText);
        languageButton.repaint();
    }

    presetBox.setTooltip(
        pick("Ready-made presets, named by use case.", "Presets prêts à l'emploi, nommés selon l'usage."));
    abButtons[0].setTooltip(
        pick("Setting A: compare two settings in one click.", "Réglage A : compare deux réglages d'un clic."));
    abButtons[1].setTooltip(
        pick("Setting B: compare two settings in one click.", "Réglage B : compare deux réglages d'un clic."));
    bypassButton.setTooltip(pick("Bypass: hear without / with the plugin (click-free).",
                                 "Bypass : écoute sans / avec le plugin (fondu sans clic)."));
    zoomButton.setTooltip(pick("Window size: 85 / 100 / 120 / 145 %. You can also drag the corner.",
                               "Taille de la fenêtre : 85 / 100 / 120 / 145 %. Tu peux aussi étirer le coin."));
    languageButton.setTooltip(
        pick("Language: English (click for French)", "Langue : français (cliquer pour l'anglais)"));
    themeButton.setTooltip(
        pick("Theme: the look of every Quarn plugin (Quarn, Prestige, Alu, Ember, Phosphor).",
             "Thème : l'habillage de tous les plugins Quarn (Quarn, Prestige, Alu, Braise, Phosphore)."));
    scanButton.setTooltip(
        pick("Scan the pitch of your voice (play it through the plugin, then click again). Specific to this "
             "instance; also used as the starting value for new instances.",
             "Scanne la hauteur de ta voix (joue-la dans le plugin puis reclique). Propre à cette instance ; sert "
             "aussi de départ aux nouvelles instances."));
    pitchLabel.setTooltip(pick("Click to type your pitch: in Hz (196.6) or as a note (G3, Sol3…).",
                               "Clique pour taper ta hauteur : en Hz (196.6) ou en note (Sol3, G3…)."));

    // Forced, because a change of language alters the names of the items but can leave their
    // number the same, which an unforced rebuild would not notice.
    buildPresetMenu(true);
    updateUndoButtons();
    if (onLanguageChanged)
        onLanguageChanged();
}

// Chooses between the undo and redo looks of the single button. With one step in the history it
// shows undo; once that step is undone, canUndo is false and canRedo true, so it shows redo. With
// neither it is greyed out and keeps the undo icon.
void Controls::updateUndoButtons()
{
    const bool redoMode = !processor.canUndo() && processor.canRedo();
    undoButton.setButtonText({});
    undoButton.getProperties().set(componentProperty::icon, redoMode ? "redo" : "undo");

    const bool enabled = processor.canUndo() || redoMode;
    undoButton.setEnabled(enabled);
    undoButton.setAlpha(enabled ? 1.0f : disabledAlpha);

    undoButton.setTooltip(
        redoMode ? Txt{"Go back to the preset you just left.", "Revenir au preset que tu viens de quitter."}.get(french)
                 : Txt{"Undo: brings back your settings from before the preset change.",
                       "Retour arrière : retrouve tes réglages d'avant le changement de preset."}
                       .get(french));
    undoButton.repaint();
}

// ---- preset box -------------------------------------------------------------------------

juce::StringArray Controls::listedUserPresets()
{
    // The list is cut from the end, so a preset's position stays the same as in the processor's
    // own list. The limit also keeps the item ids inside the range that onPresetChosen recognises
    // as user presets.
    auto names = processor.userPresetNames();
    if (names.size() > maxListedUserPresets)
        names.removeRange(maxListedUserPresets, names.size() - maxListedUserPresets);
    return names;
}

// An index outside the list, such as -1 when no factory preset is current, gives an empty name.
// The French name is used only if the processor has such names and this preset's is neither null
// nor empty; otherwise the English one stands in.
juce::String Controls::factoryPresetName(int index)
{
    const auto& presets = processor.getFactoryPresets();
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return {};
    const auto& preset = presets[(size_t)index];
    if (french && processor.hasFrenchPresetNames() && preset.frenchName != nullptr && *preset.frenchName != 0)
        return textOf(preset.frenchName);
    return textOf(preset.englishName);
}

// Refills the items when forced, or when the listing or the item count has changed, and then sets
// the selection in either case. Callers that only need the box back on the current preset
// therefore call it with false.
void Controls::buildPresetMenu(bool force)
{
    // A refill under the open list would apply the id picked there to the new items.
    if (!force && presetBox.isPopupActive())
        return;

    // A forced rebuild follows an action (a save, an import, a language change, the list
    // opening), so it may look at the folder; the timer's rebuilds use the cached names.
    if (force)
        processor.refreshUserPresetsIfChanged();

    // Makes onPresetChosen ignore changes of the box while it is being refilled; the setter puts
    // the old value back at the end of the scope.
    const juce::ScopedValueSetter<bool> building(rebuildingMenu, true);
    const auto users = listedUserPresets();
    const auto& presets = processor.getFactoryPresets();
    const auto order = processor.getFactoryPresetOrder();

    // Counts only presets with a name, as the filling loop below skips the others; counting them
    // too would make the comparison fail and refill the box each time.
    int factoryItems = 0;
    for (int index : order)
        if (factoryPresetName(index).isNotEmpty())
            ++factoryItems;

    // A listing newer than the box's (this processor's save or import, perhaps from another
    // window of it) is shown at once: its names may differ at the same count.
    const int listing = processor.userPresetListingGeneration();
    if (force || listing != listedGeneration || presetBox.getNumItems() != users.size() + factoryItems + 3)
    {
        // Remembered so that the next tick compares against the listing these items came from and
        // does not refill them again.
        listedGeneration = listing;
        presetBox.clear(juce::dontSendNotification);
        const auto groupNames = processor.getPresetGroupNames(french);
        const auto isValidGroup = [&](int group) { return group >= 0 && group < groupNames.size(); };

        // Differs from a valid group and from -1, the value used when there are no groups, so the
        // first preset always passes through the group change below. As -2 is not a valid group
        // either, no separator is put ahead of the first item.
        int previousGroup = -2;
        for (int index : order)
        {
            const int group = groupNames.isEmpty() ? -1 : processor.getPresetGroup(index);
            if (group != previousGroup)
            {
                // A valid group starts with its heading, if it has a name. Presets outside a valid
                // group are set apart by a separator only when they follow a valid one.
                if (isValidGroup(group))
                {
                    if (groupNames[group].isNotEmpty())
                        presetBox.addSectionHeading(groupNames[group]);
                }
                else if (isValidGroup(previousGroup))
                {
                    presetBox.addSeparator();
                }
                previousGroup = group;
            }
            const auto name = factoryPresetName(index);
            // A combo box keeps id 0 for "nothing selected", so ids start one above the index:
            // preset 0 becomes item 1, and onPresetChosen takes the 1 off again.
            if (name.isNotEmpty())
                presetBox.addItem(name, index + 1);
        }

        if (!users.isEmpty())
        {
            presetBox.addSeparator();
            // The third user preset gets firstUserItemId + 2; presetItemId works out the same
            // number from the preset's position in the cached names.
            for (int i = 0; i < users.size(); ++i)
                presetBox.addItem(users[i], firstUserItemId + i);
        }

        presetBox.addSeparator();
        const auto pick = [this](const char* en, const char* fr) { return Txt{en, fr}.get(french); };
        presetBox.addItem(pick("Save my preset…", "Enregistrer mon preset…"), saveItemId);
        presetBox.addItem(pick("Export to a file…", "Exporter en fichier…"), exportItemId);
        presetBox.addItem(pick("Import a file…", "Importer un fichier…"), importItemId);
    }

    // Runs even when the items were kept, which is what takes the box off "Save my preset…" or
    // another command. Without notification, so that the preset is not loaded again.
    presetBox.setSelectedId(presetItemId(), juce::dontSendNotification);

    // A hidden preset can be current without being picked from the list, so its name is written
    // into the box directly. A user preset's name takes precedence.
    const int current = processor.currentFactoryPreset();
    if (processor.presetName.isEmpty() && current >= 0 && presets[(size_t)current].hidden)
        presetBox.setText(factoryPresetName(current), juce::dontSendNotification);
}

// Gives the id the box should show. A user preset wins over the factory one as long as its name is
// in the cached list and within the limit; otherwise the factory index plus one is used. With -1
// for no factory preset that makes 0, an empty selection.
int Controls::presetItemId()
{
    if (processor.presetName.isNotEmpty())
    {
        // The cached names, never the folder: this runs on every tick.
        const int position = processor.userPresetNames().indexOf(processor.presetName);
        if (position >= 0 && position < maxListedUserPresets)
            return firstUserItemId + position;
    }
    return processor.currentFactoryPreset() + 1;
}

void Controls::onPresetChosen()
{
    if (rebuildingMenu)
        return;

    // The three commands share the box with the presets, so their ids are tested before the
    // ranges. An id that matches nothing, such as 0, only refreshes the undo button.
    const int id = presetBox.getSelectedId();
    if (id == saveItemId)
    {
        askSavePreset();
    }
    else if (id == exportItemId)
    {
        // Puts the box back on the current preset before the chooser opens, so the command's own
        // text does not stay there as if it were a preset.
        buildPresetMenu(false);
        exportPresetFile();
    }
    else if (id == importItemId)
    {
        buildPresetMenu(false);
        importPresetFile();
    }
    else if (id >= firstUserItemId && id < firstUserItemId + maxListedUserPresets)
    {
        // Chosen by name and not by position, since the processor's list may have changed since
        // the box was filled.
        processor.chooseUserPreset(presetBox.getText());
    }
    else if (id >= 1 && id < firstUserItemId)
    {
        processor.chooseFactoryPreset(id - 1);
    }
    updateUndoButtons();
}

void Controls::onPresetListOpening()
{
    // A file added, removed or renamed from outside shows up when the user looks at the list.
    processor.refreshUserPresetsIfChanged();
    // Forced because JUCE can already count the popup as active at this point, and an unforced
    // rebuild would then return without doing anything.
    if (listedGeneration != processor.userPresetListingGeneration())
        buildPresetMenu(true);
}

// ---- preset files -----------------------------------------------------------------------

void Controls::askSavePreset()
{
    // At most one save dialog exists. Deleting the old one clears the safe pointers to it, so its
    // callbacks find null and leave the new dialog alone.
    if (auto* open = saveDialog.getComponent())
        delete open;

    const auto pick = [this](const char* en, const char* fr) { return Txt{en, fr}.get(french); };
    auto* dialog = new juce::AlertWindow(pick("Save my preset", "Enregistrer mon preset"),
                                         pick("All current settings of the plugin will be kept under this name.",
                                              "Tous les réglages actuels du plugin seront gardés sous ce nom."),
                                         juce::MessageBoxIconType::NoIcon, &presetBox);
    // The dialog is a window of its own and not a child of the box, so it would not inherit the
    // box's look.
    dialog->setLookAndFeel(&presetBox.getLookAndFeel());
    dialog->addTextEditor("name", processor.presetName, pick("Name", "Nom"));
    // The number becomes the button's command ID, by which the loop below finds Save. Giving that
    // button a new onClick replaces AlertWindow's own, which would close the dialog at once;
    // Cancel keeps its own and ends with 0.
    dialog->addButton(pick("Save", "Enregistrer"), 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton(pick("Cancel", "Annuler"), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    saveDialog = dialog;

    juce::WeakReference<Controls> self(this);
    juce::Component::SafePointer<juce::AlertWindow> shown(dialog);
    // Save (and Return, its shortcut) writes first and closes only once the file is written: an
    // empty name or a failed write says why in the dialog, which stays open with what was typed.
    for (auto* child : dialog->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getCommandID() == 1)
            button->onClick = [self, shown]
            {
                if (self.get() != nullptr && shown != nullptr)
                    self->trySaveFromDialog(*shown);
            };
    dialog->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [self, shown](int result)
                                {
                                    // A null `shown` means that the dialog was deleted rather than
                                    // answered, for instance because a second one took its place.
                                    if (self.get() == nullptr || shown == nullptr)
                                        return;
                                    self->saveDialogFocus.cancel();
                                    // A result of 1 comes from trySaveFromDialog, where
                                    // savePresetAs has already rebuilt the menu. After a cancel
                                    // the box may still show the save command and has to return to
                                    // the current preset.
                                    if (result != 1)
                                        self->buildPresetMenu(true);
                                }),
                            true);
    // The buttons come first in the dialog's focus order: the name field is given the keyboard
    // explicitly, once the dialog's window is on screen.
    if (auto* field = dialog->getTextEditor("name"))
        saveDialogFocus.grab(*field);
}

void Controls::trySaveFromDialog(juce::AlertWindow& dialog)
{
    const auto pick = [this](const char* en, const char* fr) { return Txt{en, fr}.get(french); };
    const auto typed = dialog.getTextEditorContents("name");
    if (juce::File::createLegalFileName(typed.trim()).isEmpty())
        dialog.setMessage(pick("Type a name for the preset first.", "Tape d'abord un nom pour le preset."));
    else if (savePresetAs(typed, false))
    {
        // Ends the modal state with the result the callback in askSavePreset takes for "saved".
        // The return keeps the focus from being sent to a dialog that is closing.
        dialog.exitModalState(1);
        return;
    }
    else
        dialog.setMessage(pick("Could not write this file.", "Impossible d'écrire ce fichier."));
    if (auto* field = dialog.getTextEditor("name"))
        saveDialogFocus.grab(*field);
}

// Gives true only for `saved`. With reportFailure false a failed write shows no message box,
// because the save dialog reports it in its own text.
bool Controls::savePresetAs(const juce::String& typedName, bool reportFailure)
{
    const auto result = processor.saveUserPreset(typedName);
    if (result == ProcessorBase::SaveResult::failed && reportFailure)
        showMessage(juce::MessageBoxIconType::WarningIcon, Txt{"Save my preset", "Enregistrer mon preset"}.get(french),
                    Txt{"Could not write this file.", "Impossible d'écrire ce fichier."}.get(french));
    // Also runs after a failure, so the box leaves the save command and shows the current preset
    // either way.
    buildPresetMenu(true);
    return result == ProcessorBase::SaveResult::saved;
}

void Controls::exportPresetFile()
{
    // The suggested name is the user preset's, else the factory preset's in the language shown,
    // else "Preset".
    juce::String baseName = processor.presetName;
    if (baseName.isEmpty())
        baseName = processor.currentFactoryPreset() >= 0 ? factoryPresetName(processor.currentFactoryPreset())
                                                         : juce::String("Preset");

    const auto desktop = platform::desktopFolder();
    const auto fileName =
        juce::File::createLegalFileName(stripMakerPrefix(processor.getName()) + " - " + baseName) + ".json";
    // Without a desktop folder an empty file is passed, which lets the chooser pick its own
    // starting folder.
    const auto start = desktop.isDirectory() ? desktop.getChildFile(fileName) : juce::File();

    juce::WeakReference<Controls> self(this);
    chooseFile(Txt{"Export the preset", "Exporter le preset"}.get(french), start, true,
               [self](const juce::File& chosen)
               {
                   // A cancelled chooser returns an empty file, so nothing is written and no
                   // message appears.
                   if (self.get() != nullptr && chosen != juce::File())
                       self->exportPresetTo(chosen);
               });
}

void Controls::exportPresetTo(juce::File target)
{
    // Done before writing, so the message below names the file that was really written and not the
    // one typed.
    target = ProcessorBase::withPresetExtension(target);
    const auto title = Txt{"Export the preset", "Exporter le preset"}.get(french);
    if (processor.exportUserPreset(target))
        showMessage(juce::MessageBoxIconType::InfoIcon, title,
                    Txt{"Done: ", "C'est fait : "}.get(french) + target.getFileName());
    else
        showMessage(juce::MessageBoxIconType::WarningIcon, title,
                    Txt{"Could not write this file.", "Impossible d'écrire ce fichier."}.get(french));
}

void Controls::importPresetFile()
{
    juce::WeakReference<Controls> self(this);
    chooseFile(Txt{"Import a preset", "Importer un preset"}.get(french), platform::desktopFolder(), false,
               [self](const juce::File& chosen)
               {
                   if (self.get() != nullptr)
                       self->importPresetFrom(chosen);
               });
}

void Controls::importPresetFrom(const juce::File& source)
{
    // Takes care of the cancelled chooser too, which importPresetFile passes on as an empty file.
    if (source == juce::File() || source.isDirectory())
        return;

    juce::String reason;
    // An empty name means that the import failed; `reason` then decides which of the two messages
    // is shown.
    const auto name = processor.importUserPreset(source, reason);
    if (name.isNotEmpty())
    {
        buildPresetMenu(true);
        updateUndoButtons();
        return;
    }

    const auto title = Txt{"Import a preset", "Importer un preset"}.get(french);
    if (reason.startsWith("otherplugin"))
    {
        // The product follows the first colon: "otherplugin:X" gives "X". Without a colon it is
        // left empty.
        const auto product = reason.contains(":") ? reason.fromFirstOccurrenceOf(":", false, false) : juce::String();
        showMessage(juce::MessageBoxIconType::WarningIcon, title,
                    french ? "Ce preset est fait pour " + product + ", pas pour ce plugin."
                           : "This preset is made for " + product + ", not for this plugin.");
    }
    else
    {
        showMessage(juce::MessageBoxIconType::WarningIcon, title,
                    Txt{"This file is not a Quarn preset.", "Ce fichier n'est pas un preset Quarn."}.get(french));
    }
}

// ---- previous / next, undo, A/B -----------------------------------------------------------

void Controls::stepPreset(bool forward)
{
    // With no presets to step through, the processor is not called and the display stays as it is.
    if (processor.getFactoryPresetOrder().empty())
        return;
    processor.stepFactoryPreset(forward);
    buildPresetMenu(false);
    updateUndoButtons();
}

void Controls::undoOrRedo()
{
    // One button for both: it redoes once every step has been undone.
    if (processor.canUndo())
        processor.undo();
    else
        processor.redo();

    // The box and the button are brought up to date before onStateRestored, so its receiver finds
    // this bar already showing the restored state.
    buildPresetMenu(false);
    updateUndoButtons();
    if (onStateRestored)
        onStateRestored();
}

void Controls::onAbClicked(int index)
{
    // Switching one button of a radio group on switches the other off, which can fire that one's
    // onClick as well. Only the button that is now on may act, or one click would switch sides
    // twice.
    if (index < 0 || index > 1 || !abButtons[(size_t)index].getToggleState())
        return;
    processor.switchSide(index);
}

void Controls::onBypassToggled()
{
    if (onBypassChanged)
        onBypassChanged(bypassButton.getToggleState());
}

// ---- language and theme -------------------------------------------------------------------

void Controls::toggleLanguage()
{
    french = !french;
    // The stored setting and cachedFrench change together with `french`, because timerCallback
    // compares `french` with isFrench() and takes over a different answer.
    writeSetting("lang", french ? "fr" : "en");
    cachedFrench.store(french ? 1 : 0);
    updateTexts();
}

void Controls::showThemeMenu()
{
    // A negative index means that the theme has not been read yet.
    if (cachedThemeIndex < 0)
        cachedThemeIndex = themeIndex();

    const bool inFrench = isFrench();
    juce::PopupMenu menu;
    menu.setLookAndFeel(&parent.getLookAndFeel());
    menu.addSectionHeader(Txt{"QUARN SUITE THEME", "THÈME DE LA SUITE QUARN"}.get(inFrench));
    // The menu's order is independent of the theme numbers: the second entry is theme 4 with item
    // id 5, and onThemeChosen stores 4 again. The 1 is added because a popup menu returns 0 when
    // it is dismissed.
    for (int theme : {0, 4, 2, 3, 1})
        menu.addItem(theme + 1,
                     themeNames[(size_t)theme].get(inFrench) + "  ·  " + themeDescriptions[(size_t)theme].get(inFrench),
                     true, theme == cachedThemeIndex);

    juce::WeakReference<Controls> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&themeButton),
                       [self](int result)
                       {
                           if (self.get() != nullptr)
                               self->onThemeChosen(result);
                       });
}

void Controls::onThemeChosen(int itemId)
{
    if (itemId < 1)
        return;
    // Keeps the index within the themes, since it is stored and later used to mark the current
    // entry.
    const int theme = juce::jmin(itemId - 1, numThemes - 1);
    writeSetting("theme", theme);
    cachedThemeIndex = theme;
    rebuildPalette();
    // Raised after the palette is rebuilt, so code that notices a new count finds the new colours.
    ++paletteGeneration;
    if (auto* top = themeButton.getTopLevelComponent())
        top->repaint();
}

// ---- timer ----------------------------------------------------------------------------------

void Controls::timerCallback()
{
    if (scanning)
        scanStep();

    ++tickCount;
    // Looks every 30 ticks of 66 ms, or 1.98 s. The open list is left out because updateTexts
    // forces a rebuild, which would replace its items; a look skipped for that reason waits for
    // the next multiple of 30.
    if (tickCount % languageCheckTicks == 0 && !scanning && !presetBox.isPopupActive())
    {
        const bool nowFrench = isFrench();
        if (nowFrench != french)
        {
            french = nowFrench;
            updateTexts();
        }
    }

    // Catches a preset changed without this box, such as by undo or another window, and listings
    // newer than the items. While the list is open the call returns at once, and a later tick
    // catches up.
    if (presetBox.getSelectedId() != presetItemId() || listedGeneration != processor.userPresetListingGeneration())
        buildPresetMenu(false);

    const bool anyHistory = processor.canUndo() || processor.canRedo();
    // Only notices the history appearing or vanishing. A change between undo and redo leaves the
    // button enabled, which is why stepPreset, undoOrRedo and onPresetChosen call
    // updateUndoButtons themselves.
    if (anyHistory != undoButton.isEnabled())
        updateUndoButtons();

    showPitch();
}

void Controls::defaultShowMessage(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(icon, title, message);
}

void Controls::defaultChooseFile(const juce::String& title, const juce::File& start, bool saving,
                                 std::function<void(const juce::File&)> done)
{
    // Kept in a member because launchAsync returns at once and the chooser has to live until the
    // user answers. A new request destroys the previous chooser.
    chooser = std::make_unique<juce::FileChooser>(title, start, "*.json");
    const int flags = saving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                   juce::FileBrowserComponent::warnAboutOverwriting
                             : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::WeakReference<Controls> self(this);
    chooser->launchAsync(flags,
                         [self, done](const juce::FileChooser& finished)
                         {
                             // `done` is called after a cancel as well, with an empty file, so the
                             // functions given to chooseFile have to handle that.
                             if (self.get() != nullptr)
                                 done(finished.getResult());
                         });
}
} // namespace ombry::ui
