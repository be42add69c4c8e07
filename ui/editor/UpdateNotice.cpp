/*
 * Polls a version source twice a second and shows a message strip with a download button while the
 * source gives a non-empty version. The last version read is cached, and the texts are rebuilt
 * when it or the language changes. Clicking the button hands the page address, fixed at
 * construction, to the launcher.
 */
#include "ui/editor/UpdateNotice.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Themes.h"
#include "update/Checker.h"
#include "update/SiteRoot.h"

namespace
{
// The literal is split because a hex escape takes every hex digit that follows: the "c" of the
// second half would join the last escape.
const juce::CharPointer_UTF8 downloadFrench{"T\xc3\xa9l\xc3\xa9"
                                            "charger"};
constexpr int buttonWidth = 128;
constexpr int margin = 12;
constexpr float textHeight = 15.5f;

UpdateNotice::Options withDefaults(UpdateNotice::Options options)
{
    if (!options.latestVersion)
        options.latestVersion = [] { return quarn::update::Checker::shared().getLatestVersion(); };
    if (!options.launch)
        options.launch = [](const juce::URL& url) { return url.launchInDefaultBrowser(); };
    if (options.downloadPage.isEmpty())
        options.downloadPage = quarn::siteAddress({});
    return options;
}
} // namespace

UpdateNotice::UpdateNotice() : UpdateNotice(Options{})
{
}

UpdateNotice::UpdateNotice(Options options)
{
    // Defaults come first, since refresh() below already calls the version source.
    options = withDefaults(std::move(options));
    latestVersion = std::move(options.latestVersion);
    launch = std::move(options.launch);
    downloadPage = options.downloadPage;

    // Opaque: the panel's hint line underneath never shows through.
    setOpaque(true);
    setWantsKeyboardFocus(false);
    // Without this a click could still pass the focus to a parent that accepts it, taking it from
    // a field being typed in.
    setMouseClickGrabsKeyboardFocus(false);
    downloadButton.setWantsKeyboardFocus(false);
    downloadButton.setMouseClickGrabsKeyboardFocus(false);
    downloadButton.onClick = [this] { openDownloadPage(); };
    addAndMakeVisible(downloadButton);

    setVisible(false);
    // Labels the button even when no version is known: refresh() skips the texts while the version
    // stays empty.
    updateTexts();
    refresh();
    startTimer(refreshIntervalMs);
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
}

void UpdateNotice::setFrench(bool shouldBeFrench)
{
    french = shouldBeFrench;
    updateTexts();
}

void UpdateNotice::refresh()
{
    auto known = latestVersion ? latestVersion() : juce::String();
    if (known != version)
    {
        version = known;
        updateTexts();
    }
    setVisible(version.isNotEmpty());
}

void UpdateNotice::timerCallback()
{
    refresh();
}

void UpdateNotice::updateTexts()
{
    message = version.isEmpty() ? juce::String()
              : french          ? "Korvane " + version + " est disponible."
                                : "Korvane " + version + " is available.";
    downloadButton.setButtonText(french ? juce::String(downloadFrench) : juce::String("Download"));
    repaint();
}

void UpdateNotice::openDownloadPage()
{
    // The address is this product's own setting; nothing from the version list reaches it.
    if (launch)
        launch(juce::URL(downloadPage));
}

juce::Font UpdateNotice::textFont()
{
    return ombry::ui::regularFont(textHeight);
}

juce::Rectangle<int> UpdateNotice::buttonArea(juce::Rectangle<int> strip)
{
    // The window's bottom-right corner holds the resize grip and the zoom menu's right-click; at
    // the smallest zoom its 28 window pixels span 50 of the panel's.
    auto area = strip.withTrimmedRight(cornerClearance).reduced(0, 4);
    // A 600 x 40 strip loses 56 on the right and 4 above and below, so the button spans x 416 to
    // 544 and is 32 high.
    return area.removeFromRight(buttonWidth);
}

void UpdateNotice::paint(juce::Graphics& g)
{
    // Colours are read here, so that a theme change reaches a notice already open.
    g.fillAll(ombry::ui::Palette::alertBackground.withAlpha(1.0f));
    g.setColour(ombry::ui::Palette::accent);
    g.fillRect(0, 0, getWidth(), 1);

    g.setColour(ombry::ui::Palette::text);
    g.setFont(textFont());
    // The text ends one margin before the button: with the button at x 416 it runs from 12 to 404.
    const auto textArea =
        getLocalBounds().withTrimmedLeft(margin).withRight(buttonArea(getLocalBounds()).getX() - margin);
    // A long message is squeezed to 85 % of its width at most, then cut with an ellipsis.
    g.drawFittedText(message, textArea, juce::Justification::centredLeft, 1, 0.85f);
}

void UpdateNotice::resized()
{
    downloadButton.setBounds(buttonArea(getLocalBounds()));
}
