#pragma once

#include "ui/editor/ChainView.h"
#include "ui/editor/KorvaneTables.h"
#include "ui/editor/Panel.h"
#include "ui/editor/PillSlider.h"
#include "ui/editor/UpdateNotice.h"
#include "ui/kit/Knob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Korvane's panel: one effect module at a time (page 0 reverb, 1 echo, 2 background reverb) in a
// large card, in a simple view of two small windows and an advanced view with every setting; the
// chain strip on the left, the Output and Mix pills at the bottom, the echo's division pills and
// the reverb layers' "UP FRONT" switch. Every optional part of the generic panel is off.
// Message thread only.
class KorvanePanel : public ombry::ui::Panel
{
public:
    // What the panel would otherwise take from the outside world, for tests.
    struct Seams
    {
        ChainView::Launcher launch;               // the promotion's browser; empty: the default browser
        UpdateNotice::Options updateNotice;       // empty: the module-wide checker and browser
        std::function<void()> requestUpdateCheck; // empty: the module-wide checker's request
    };

    // One titled window of the current view, in panel coordinates.
    struct KorvaneWindow
    {
        int x, y, width, height;
        int section; // index into the current section table

        juce::Rectangle<int> bounds() const { return {x, y, width, height}; }
    };

    // The panel's own buttons: the back pill and the echo division pills.
    class Pill : public juce::TextButton
    {
    public:
        const char* iconName = nullptr; // null: text only

        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

    KorvanePanel(ombry::ProcessorBase& processor, int width, int height, Seams seams = {});
    ~KorvanePanel() override;

    void setPage(int n);
    void setAdvancedView(bool shouldBeAdvanced);

    // The clickable simple-view window under the point, or -1.
    int windowAt(juce::Point<int> p) const;
    ombry::ui::Knob* findKnob(const juce::String& paramId) const;
    juce::Rectangle<int> cardArea() const;
    juce::Rectangle<int> allSettingsArea() const;

    // The product's texts in the top bar's language.
    void updateTexts();
    // The tick: language, the lit division pill, the chain strip's lights and tempo.
    void syncDelayDivision();

    void onPageTab(int n);
    void toggleModule(int n);
    void closeAdvanced();
    void onDelayDivision(int index);
    void onValueTyped(const juce::String& paramId, const juce::String& text);

    // "QUARN_SNAP_PAGE" as a page: a decimal integer like atol reads it, clamped to 0..2; no
    // number at all reads as 0, and no length of digits overflows.
    static int snapPageFromText(const juce::String& text);

    int getPage() const noexcept { return page; }
    bool isAdvanced() const noexcept { return advanced; }
    int getHovered() const noexcept { return hovered; }
    const std::vector<KorvaneWindow>& getWindows() const noexcept { return windows; }
    const std::vector<std::pair<std::unique_ptr<ombry::ui::Knob>, juce::String>>& getKnobTable() const noexcept
    {
        return knobTable;
    }

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override;
    void paintContent(juce::Graphics& g) override;

private:
    struct Tick : public juce::Timer
    {
        ~Tick() override { stopTimer(); }
        void timerCallback() override
        {
            if (callback)
                callback();
        }
        std::function<void()> callback;
    };

    bool french() const;
    juce::RangedAudioParameter* parameter(const char* paramId) const;
    const std::vector<KorvaneSection>& shownSections() const;
    void setHovered(int newHovered);
    void repaintWindows();
    void paintWindow(juce::Graphics& g, const KorvaneWindow& window, const KorvaneSection& section);

    // Declaration order is destruction order reversed: every attachment goes before its widget.
    ombry::ProcessorBase& processor;

public:
    std::vector<std::pair<std::unique_ptr<ombry::ui::Knob>, juce::String>> knobTable;
    ChainView chainView;
    Pill backPill;
    std::array<Pill, numKorvaneDelayDivisions> divisionPills;
    juce::ToggleButton layersToggle;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> layersAttachment;
    std::vector<KorvaneWindow> windows;

public:
    PillSlider outputPill, mixPill;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment, mixAttachment;
    Tick tick;
    int page = 0;
    int moduleMask = -1;
    int hovered = -1;
    bool advanced = false;
    double lastTempo = 0.0;
    bool ready = false;
    bool lastFrench = false;

public:
    UpdateNotice updateNotice;

    static constexpr int allSettingsHover = 99;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvanePanel)
};

// The section table of the panel's page in its current view.
const std::vector<KorvaneSection>& currentSections(const KorvanePanel& panel);
