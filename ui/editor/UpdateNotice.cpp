/*
 * Shows a strip with a download button once the version source names a version. A timer calls
 * refresh(), which polls that source and drives both text and visibility; an empty version hides
 * the strip. updateTexts() caches the message that paint() draws, so language and version changes
 * both pass through it.
 */
#include "ui/editor/UpdateNotice.h"

#include "update/Checker.h"
#include "update/SiteRoot.h"

namespace
{
// The strip's own colours: a near-opaque dark band over the panel's bottom hint line, so the
// hint underneath does not show through the text.
const juce::Colour stripColour{0xf21f2023};
const juce::Colour lineColour{0xffffc75a};
const juce::Colour textColour{0xfff4f1ea};
// The literal is split because a hex escape takes every hex digit after it, and the c of the next
// part would join the escape.
const juce::CharPointer_UTF8 downloadFrench{"T\xc3\xa9l\xc3\xa9"
                                            "charger"};
constexpr int buttonWidth = 128;
constexpr int margin = 12;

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
    options = withDefaults(std::move(options));
    latestVersion = std::move(options.latestVersion);
    launch = std::move(options.launch);
    downloadPage = options.downloadPage;

    // Neither the strip nor its button takes the keyboard, so clicking them leaves the focus where
    // it was.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    downloadButton.setWantsKeyboardFocus(false);
    downloadButton.setMouseClickGrabsKeyboardFocus(false);
    downloadButton.onClick = [this] { openDownloadPage(); };
    addAndMakeVisible(downloadButton);

    setVisible(false);
    // Needed although refresh() follows: with no version known it sees no change, and the button
    // would stay without a caption.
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

void UpdateNotice::paint(juce::Graphics& g)
{
    g.fillAll(stripColour);
    g.setColour(lineColour.withAlpha(0.6f));
    g.fillRect(0, 0, getWidth(), 1);

    g.setColour(textColour);
    g.setFont(juce::Font(14.0f, juce::Font::bold));
    // In a strip 800 wide the text runs from 12 to 648 and the button starts at 660, which leaves
    // a gap of one margin.
    auto textArea = getLocalBounds().reduced(margin, 0).withTrimmedRight(buttonWidth + margin);
    // Kept to one line, which may be squeezed to 85 % of its width before it is cut with an
    // ellipsis.
    g.drawFittedText(message, textArea, juce::Justification::centredLeft, 1, 0.85f);
}

void UpdateNotice::resized()
{
    auto area = getLocalBounds().reduced(margin, 4);
    downloadButton.setBounds(area.removeFromRight(buttonWidth));
}
