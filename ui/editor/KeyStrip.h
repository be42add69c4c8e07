#pragma once

#include "processor/LinkTable.h"
#include "ui/editor/Panel.h"
#include "ui/kit/SnapSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace ombry
{
class ProcessorBase;
}

namespace ombry::ui
{
// Where the strip's parts go in a strip of w x h (all integers).
struct KeyStripLayout
{
    juce::Rectangle<int> sourceBox, helpButton, depthArea, depthSlider, duckToggle, statusArea;
};

KeyStripLayout keyStripLayout(int width, int height);

// The key-source names in list order: the maker's Tollet key plug-ins first, then the others, each
// group in slot order; a stored source that is not among them is appended, so that it stays listed.
juce::StringArray orderedSourceNames(const std::vector<LinkPeer>& peers, const juce::String& storedSource);

// The sidechain strip of the shared panel: picks another instance of the maker's plug-ins as the
// key source by the name it publishes in the link table, switches "duck" and sets "duck_depth".
// Message thread only.
class KeyStrip : public PanelPart, private juce::Timer
{
public:
    static constexpr int noneItemId = 1;
    static constexpr int firstSourceItemId = 100;

    explicit KeyStrip(ProcessorBase& processor);
    ~KeyStrip() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;

    // Sets the strip's language and every text in it, then refills the source list.
    void setFrench(bool french) override;

    // Refills the source list when the names changed (or always, with force). A refill that the
    // timer asks for waits while the list is open, so that a pick is never applied to a new list.
    void refreshSources(bool force);
    void onSourceChosen();
    void showLinkHelp();

    // One step of the 200 ms timer, which runs while the strip is visible.
    void timerCallback() override;
    bool isPolling() const { return isTimerRunning(); }

    juce::ComboBox sourceBox;
    juce::ToggleButton duckToggle;
    ombry::ui::SnapSlider depthSlider;
    juce::TextButton helpButton;

    const juce::StringArray& getSourceNames() const { return sourceNames; }
    juce::Rectangle<int> getStatusArea() const { return statusArea; }
    juce::Rectangle<int> getDepthArea() const { return depthArea; }
    juce::AlertWindow* getHelpAlert() const { return helpAlert.getComponent(); }
    // The status line as paint draws it; empty when the status area is too narrow for it.
    juce::String statusText() const;

    bool french = false;

private:
    ProcessorBase& processor;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> duckAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;
    juce::StringArray sourceNames;
    // Whether the host's own sidechain input carried signal at the last refill.
    bool received = false;
    juce::Rectangle<int> statusArea, depthArea;
    bool refreshing = false;
    // The help, while it is open; deleted with the strip.
    juce::Component::SafePointer<juce::AlertWindow> helpAlert;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyStrip)
};
} // namespace ombry::ui
