#pragma once

#include "processor/ProcessorBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "CHAIN" strip on the left of the product panel: one row per effect module with its number,
// icon, name and a red on/off light, the tempo the echo follows, and below them the promotion of
// the maker's full vocal chain, Bravik, with a locked grid of its other modules. Clicking a row
// shows its page, clicking its light switches the module, clicking the promotion opens Bravik's
// page in the browser. The right button is left to the host parameter menu and does nothing here.
// Message thread only.
class ChainView : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Opens an address in the user's browser; gives false when it could not.
    using Launcher = std::function<bool(const juce::URL&)>;

    static constexpr int noHover = -1;
    static constexpr int promotionHover = 10;
    static constexpr int numRows = 3;
    static constexpr int numLockedCards = 6;

    // launch empty: the system's default browser.
    explicit ChainView(ombry::ProcessorBase& processor, Launcher launch = {});
    ~ChainView() override;

    // Bravik's page on the maker's site, in the language.
    static juce::URL promoPageUrl(bool french);
    // The tempo line's number: one decimal unless the tempo is whole, then " BPM".
    static juce::String tempoText(double bpm);

    juce::Rectangle<float> rowBounds(int row) const;
    juce::Rectangle<float> lightBounds(int row) const;
    juce::Rectangle<float> lightClickZone(int row) const;
    juce::Rectangle<float> promotionBounds() const;
    juce::Rectangle<float> gridBounds() const;
    juce::Rectangle<float> cardBounds(int card) const;
    juce::Rectangle<float> buttonBounds() const;
    bool promotionContains(juce::Point<float> p) const;

    // What lies under the point: a row, the promotion area or nothing.
    int hoverAt(juce::Point<float> p) const;
    // The tooltip the strip shows with the pointer at p.
    juce::String tooltipAt(juce::Point<float> p) const;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::function<void(int)> onSelect; // a row was clicked: show its page
    std::function<void(int)> onToggle; // a row's light was clicked: switch its module
    int page = 0;
    bool french = false;
    ombry::ProcessorBase* const processor;
    int hovered = noHover;

private:
    void paintRow(juce::Graphics& g, int row);
    void paintPromotion(juce::Graphics& g);
    static void paintLight(juce::Graphics& g, juce::Rectangle<float> r, bool on);
    bool moduleIsOn(int row) const;

    Launcher launch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChainView)
};
