#pragma once

#include "ui/editor/KorvanePanel.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/LookAndFeel.h"

#include <memory>
#include <vector>

// A product panel over its own processor, drawn with the kit's look, that opens no browser and
// asks no web site: what it would open is recorded instead.
struct PanelFixture
{
    PanelFixture() { build(); }
    ~PanelFixture() { destroy(); }

    void build()
    {
        destroy();
        KorvanePanel::Seams seams;
        seams.launch = [this](const juce::URL& url)
        {
            opened.push_back(url.toString(true));
            return true;
        };
        seams.updateNotice.latestVersion = [] { return juce::String(); };
        seams.updateNotice.launch = [this](const juce::URL& url)
        {
            opened.push_back(url.toString(true));
            return true;
        };
        seams.requestUpdateCheck = [this] { ++updateChecks; };
        panel = std::make_unique<KorvanePanel>(processor, 1000, 780, std::move(seams));
        panel->setLookAndFeel(&lookAndFeel);
    }

    void destroy()
    {
        if (panel != nullptr)
            panel->setLookAndFeel(nullptr);
        panel.reset();
    }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return controltest::parameter(processor, id); }

    juce::var storedPage() { return processor.getParameterState()->state.getProperty("page"); }

    void click(juce::Point<int> at, juce::ModifierKeys mods = controltest::leftButton(), bool dragged = false)
    {
        const auto p = at.toFloat();
        // As JUCE delivers it, a release carries the button it releases.
        panel->mouseUp(controltest::mouseEvent(*panel, p, mods, p, dragged));
    }

    KorvaneProcessor processor;
    ombry::ui::LookAndFeel lookAndFeel;
    std::vector<juce::String> opened;
    int updateChecks = 0;
    std::unique_ptr<KorvanePanel> panel;
};
