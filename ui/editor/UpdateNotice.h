#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip that tells the user a newer version is out, with a button to the maker's web site:
// opaque, in the kit's font and the current palette.
// The product panel places it along its bottom edge and hands it the interface language; the
// notice shows itself only while a newer version is known and hides otherwise.
// Message thread only.
class UpdateNotice : public juce::Component, private juce::Timer
{
public:
    // The newer version known at the moment, "" for none.
    using VersionSource = std::function<juce::String()>;
    // Opens an address in the user's browser; gives false when it could not.
    using Launcher = std::function<bool(const juce::URL&)>;

    struct Options
    {
        VersionSource latestVersion; // empty: the module-wide update checker
        Launcher launch;             // empty: the system's default browser
        juce::String downloadPage;   // empty: the maker's site root
    };

    static constexpr int refreshIntervalMs = 500;
    // The strip's right end that the button leaves free, in the strip's own pixels: the window's
    // bottom-right corner lies there when the strip runs along the panel's bottom edge.
    static constexpr int cornerClearance = 56;

    // The kit's font the message is written in.
    static juce::Font textFont();
    // Where the button sits in a strip of this size.
    static juce::Rectangle<int> buttonArea(juce::Rectangle<int> strip);

    UpdateNotice();
    explicit UpdateNotice(Options options);
    ~UpdateNotice() override;

    // The interface language; the texts follow at once.
    void setFrench(bool shouldBeFrench);

    // Reads the known version and shows, relabels or hides the notice (also run every 500 ms).
    void refresh();

    const juce::String& getMessageText() const noexcept { return message; }
    juce::TextButton& getDownloadButton() noexcept { return downloadButton; }
    const juce::String& getDownloadPage() const noexcept { return downloadPage; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void updateTexts();
    void openDownloadPage();

    VersionSource latestVersion;
    Launcher launch;
    juce::String downloadPage;

    juce::TextButton downloadButton;
    juce::String version;
    juce::String message;
    bool french = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateNotice)
};
