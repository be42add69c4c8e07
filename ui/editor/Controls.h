#pragma once

#include "processor/ProcessorBase.h"
#include "ui/kit/FocusOnShow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace ombry::ui
{
class VoiceScan;

// A juce::String of UTF-8 text; empty for a null pointer.
juce::String textOf(const char* utf8);

// The preset box: a combo box that says when its list is about to open, so that the list is
// brought up to date then and not on every tick.
class PresetBox : public juce::ComboBox
{
public:
    std::function<void()> beforePopup;
    void showPopup() override;
};

// The top bar shared by the maker's panels: preset box with its file actions, previous and next,
// undo/redo, A/B, BYPASS, window size, language, theme and the voice scan widgets. Not a component:
// it owns its widgets, adds them to the parent (which places them) and keeps them in step with the
// processor's preset, undo and A/B model every 66 ms. Message thread only.
class Controls : public juce::Timer
{
public:
    // Item ids of the preset box's three actions, after every preset.
    static constexpr int saveItemId = 9001;
    static constexpr int exportItemId = 9002;
    static constexpr int importItemId = 9003;
    static constexpr int firstUserItemId = 1000;
    // User presets beyond this many are not listed, so their ids never reach the action ids.
    static constexpr int maxListedUserPresets = 8000;

    Controls(ProcessorBase& processor, juce::Component& parent);
    ~Controls() override;

    // Set by the panel.
    std::function<void()> onLanguageChanged;
    std::function<void(bool)> onBypassChanged;
    std::function<void()> onStateRestored;

    // Seams, so tests never open a native dialog. showMessage shows an asynchronous message box;
    // chooseFile opens the export (saving) or import file chooser and calls back with the chosen
    // file (an empty File when cancelled).
    using MessageFunction =
        std::function<void(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)>;
    using FileChoiceFunction = std::function<void(const juce::String& title, const juce::File& start, bool saving,
                                                  std::function<void(const juce::File&)> done)>;
    MessageFunction showMessage;
    FileChoiceFunction chooseFile;

    // The one open export or import chooser (a new one replaces it).
    std::unique_ptr<juce::FileChooser> chooser;
    ProcessorBase& processor;
    juce::Component& parent;

    PresetBox presetBox;
    juce::TextButton prevButton, nextButton;
    juce::TextButton undoButton;
    std::array<juce::TextButton, 2> abButtons;
    juce::TextButton bypassButton;
    // Its action and later texts belong to the plug-in window.
    juce::TextButton zoomButton{"100%"};
    juce::TextButton languageButton;
    juce::TextButton scanButton;
    juce::TextButton themeButton;
    juce::Label pitchLabel;

    bool french = false;
    bool scanning = false;
    std::uint32_t scanStartMs = 0;
    bool rebuildingMenu = false;
    int tickCount = 0;
    // The processor's user preset listing that the box was last filled from.
    int listedGeneration = -1;

    // Drives the SCAN button, the pitch field and the scan state above.
    std::unique_ptr<VoiceScan> voiceScan;

    // The open "Save my preset" dialog, deleted with the bar.
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;
    // Puts the caret into the dialog's name field once the dialog is on screen.
    FocusOnShow saveDialogFocus;

    void updateTexts();
    void updateUndoButtons();
    void buildPresetMenu(bool force);
    int presetItemId();

    void askSavePreset();
    // The dialog's Save: writes under the typed name and closes it, or says in it why not.
    void trySaveFromDialog(juce::AlertWindow& dialog);
    void exportPresetFile();
    void importPresetFile();

    // The file actions once a name or file is known (the dialogs above end here). savePresetAs
    // returns true when the preset file was written; a failed write is reported by a message box
    // unless the caller says why itself (the save dialog does, and stays open).
    bool savePresetAs(const juce::String& typedName, bool reportFailure = true);
    void exportPresetTo(juce::File target);
    void importPresetFrom(const juce::File& source);

    void onPresetChosen();
    void stepPreset(bool forward);
    void undoOrRedo();
    void onAbClicked(int index);
    void onBypassToggled();
    void toggleLanguage();
    void showThemeMenu();
    void onThemeChosen(int itemId);

    void timerCallback() override;

    // The voice scan (its behaviour lives in ControlsScan.cpp).
    void onScanToggled();
    void scanStep();
    void showPitch();
    void refreshPitchField();
    void onPitchTyped();
    // Ends a running scan's feed when the bar goes, leaving "voix_hz" and the profile alone.
    void endScanFeed();

    // The user presets as the box lists them (at most maxListedUserPresets), from the
    // processor's cached listing.
    juce::StringArray listedUserPresets();
    // The name of a factory preset in the bar's language.
    juce::String factoryPresetName(int index);
    // The list is about to open: the user presets are listed again if their folder changed.
    void onPresetListOpening();

private:
    void defaultShowMessage(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);
    void defaultChooseFile(const juce::String& title, const juce::File& start, bool saving,
                           std::function<void(const juce::File&)> done);

    // Declared last so that it is destroyed first, before the button it binds.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Controls)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Controls)
};
} // namespace ombry::ui
