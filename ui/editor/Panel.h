#pragma once

#include "processor/ProcessorBase.h"
#include "ui/editor/Controls.h"
#include "ui/kit/Choice.h"
#include "ui/kit/Knob.h"
#include "ui/kit/Settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace ombry::ui
{
// One knob of a section table. Texts are UTF-8 literals; a null French text falls back to the
// English one, a null English text to "". A null paramId builds nothing.
struct KnobSpec
{
    const char* paramId = nullptr;
    const char* iconName = nullptr;
    const char* labelEn = "";
    const char* labelFr = nullptr;
    const char* tipEn = "";
    const char* tipFr = nullptr;
};

// One choice box of a section table; empty items keep the parameter's own item names.
struct ChoiceSpec
{
    const char* paramId = nullptr;
    const char* labelEn = "";
    const char* labelFr = nullptr;
    const char* tipEn = "";
    const char* tipFr = nullptr;
    std::vector<Txt> items;
};

// One titled section: its widgets, its band (row), its tab (0 or 1), the band's relative height
// (0 or less counts as 1) and its width in layout units (0 or less: from its widgets).
struct SectionSpec
{
    const char* titleEn = "";
    const char* titleFr = nullptr;
    std::vector<KnobSpec> knobs;
    std::vector<ChoiceSpec> choices;
    int row = 0;
    int tab = 0;
    float rowWeight = 1.0f;
    int units = 0;
};

// The widgets the panel built for one section, and where the layout put the section.
struct SectionWidgets
{
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Choice>> choices;
    juce::Rectangle<int> bounds;
};

// A part another component supplies to the panel (the sidechain strip): the panel owns it,
// places it and tells it the language.
class PanelPart : public juce::Component
{
public:
    virtual void setFrench(bool french) { juce::ignoreUnused(french); }
};

// The maker's generic plug-in panel, drawn at a fixed design size and scaled by the window. It
// owns the top bar and lays out its widgets, paints the background, the logo and the hint line,
// and offers optional parts a product panel may use or switch off: the sidechain strip, a row with
// a tempo box, a bar meter and a voice box, parameter sections on up to two tabs, and an Output
// column with the "mix" and "sortie" knobs and two level meters. Message thread only.
class Panel : public juce::Component, public juce::Timer
{
public:
    static constexpr int tabRadioGroup = 5150;

    // The last argument has no effect.
    Panel(ProcessorBase& processor, Txt title, std::vector<SectionSpec>&& sections, int width, int height, bool unused);
    ~Panel() override;

    // The product panel's drawing, between the panel's optional row and its section boxes.
    virtual void paintContent(juce::Graphics& g) { juce::ignoreUnused(g); }
    // The bypass state changed (the BYPASS button, or the parameter crossing 0.5).
    virtual void bypassChanged(bool bypassed);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void updateTexts();
    void showTab(int tab);
    void layoutSections(juce::Rectangle<int> area);

    // Installs the sidechain strip (placed at the top, told the language); null removes it.
    void setKeyStrip(std::unique_ptr<PanelPart> strip);

    // The tooltip of the control at a panel position: the deepest child there, or the first of
    // its parents below the panel that has one; "" when there is none.
    juce::String hintAt(juce::Point<int> position);
    // What the bottom line shows now: the hint, or the panel notes joined.
    juce::String bottomLineText();
    // The language of the panel's texts (the top bar's).
    bool isFrenchNow() const { return controls.french; }

    // Areas, in panel coordinates.
    juce::Rectangle<int> voiceBox() const;
    juce::Rectangle<int> bottomLine() const;

    // Painters of the optional parts.
    void drawTempo(juce::Graphics& g);
    void drawMeterBox(juce::Graphics& g);
    void drawVoiceBox(juce::Graphics& g);
    void drawOutputMeters(juce::Graphics& g);
    void drawBottomLine(juce::Graphics& g);

    // The published meter value, with anything that is not a finite number read as 0.
    static float meterValue(float published);

    // The panel's clock in seconds (the high-resolution counter); tests set their own.
    std::function<double()> clock;
    double now() const { return clock ? clock() : 0.0; }

    ProcessorBase& processor;
    Controls controls;
    std::unique_ptr<PanelPart> keyStrip;
    juce::String hintText;
    Txt title;
    std::vector<SectionSpec> sectionSpecs;
    std::vector<SectionWidgets> sections;
    std::array<juce::TextButton, 2> tabButtons;
    juce::Rectangle<int> meterBox, tempoBox;
    juce::Rectangle<int> outputColumn;
    std::unique_ptr<Knob> mixKnob, outputKnob;
    KnobSpec mixSpec, outputSpec;
    int currentTab = 0;
    bool tabsHidden = true;
    int topOffset = 0;
    int insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;
    bool noOutputColumn = false;
    bool showTopRow = true;
    int hintTick = 0;

    // Animation state: the bypass overlay, the logo eye and the view flash.
    float logoFade = 0.0f;
    bool animationsOn = true;
    bool bypassed = false;
    bool logoHover = false;
    bool snapshotBusy = false;
    float bypassFade = 0.0f;
    float eyeLevel = 0.0f;
    float fadeFrom = 0.0f;
    double hoverStart = 0.0, lastSnapshot = 0.0, flashStart = 0.0, fadeStart = 0.0;
    juce::Image lightBlur, heavyBlur;

private:
    // The overlay's steps on each tick (PanelOverlay.cpp).
    void animationStep();
    void paintLogo(juce::Graphics& g);
    void paintTabStrip(juce::Graphics& g);
    void paintSectionBoxes(juce::Graphics& g);
    void paintOutputColumn(juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};
} // namespace ombry::ui
