/*
 * Exercises the update notice as a component, with no version check or browser behind it. The
 * fixture supplies the version through one callback and records opened addresses through the
 * other; a test changes the version, calls refresh() and looks at visibility, texts, layout or
 * pixels.
 */
#include "ui/editor/UpdateNotice.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
struct Fixture
{
    juce::String version;
    juce::Array<juce::URL> opened;

    // The callbacks hold a pointer to this fixture, so it must outlive the notice. Each test
    // declares the fixture first, which makes it the last to be destroyed.
    UpdateNotice::Options options()
    {
        UpdateNotice::Options o;
        o.latestVersion = [this] { return version; };
        o.launch = [this](const juce::URL& url)
        {
            opened.add(url);
            return true;
        };
        return o;
    }
};

TEST(UpdateNotice, ShownOnlyWhileANewerVersionIsKnown)
{
    Fixture f;
    UpdateNotice notice(f.options());
    EXPECT_FALSE(notice.isVisible());

    f.version = "1.2.0";
    notice.refresh();
    EXPECT_TRUE(notice.isVisible());

    // An empty version means that nothing newer is known; the notice must then hide and drop its
    // old text too.
    f.version = "";
    notice.refresh();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(notice.getMessageText(), "");
}

struct TextCase
{
    bool french;
    const char* message;
    const char* button;
};

TEST(UpdateNotice, TextsFollowTheLanguage)
{
    // English comes twice so that switching back from French is covered. The French button text is
    // split into two literals because a hex escape takes in all hex digits after it, and the "c"
    // of "charger" would be read as one.
    const std::vector<TextCase> cases{
        {false, "Korvane 1.3 is available.", "Download"},
        {true, "Korvane 1.3 est disponible.",
         "T\xc3\xa9l\xc3\xa9"
         "charger"},
        {false, "Korvane 1.3 is available.", "Download"},
    };

    Fixture f;
    f.version = "1.3";
    UpdateNotice notice(f.options());
    for (const auto& c : cases)
    {
        notice.setFrench(c.french);
        EXPECT_EQ(notice.getMessageText(), juce::String::fromUTF8(c.message));
        EXPECT_EQ(notice.getDownloadButton().getButtonText(), juce::String::fromUTF8(c.button));
    }
}

TEST(UpdateNotice, DownloadOpensTheSiteRootInTheBrowser)
{
    testenv::ScopedEnv root("QUARN_SITE_ROOT", "https://site.example.test/");
    Fixture f;
    f.version = "9.9";
    UpdateNotice notice(f.options());
    notice.refresh();

    // Calls the handler directly, so no mouse event or message loop is needed. The count is
    // asserted next because the line after it indexes the first entry.
    notice.getDownloadButton().onClick();
    ASSERT_EQ(f.opened.size(), 1);
    EXPECT_EQ(f.opened[0].toString(false), "https://site.example.test/");
}

TEST(UpdateNotice, ButtonSitsInsideTheStripAtItsRightEnd)
{
    Fixture f;
    f.version = "1.2";
    UpdateNotice notice(f.options());
    notice.setBounds(0, 750, 1000, 30);

    // The button's bounds are relative to the strip, so the strip's own offset of 750 plays no
    // part; an x above 500 means the right half of its 1000 pixels.
    const auto button = notice.getDownloadButton().getBounds();
    EXPECT_TRUE(notice.getLocalBounds().contains(button));
    EXPECT_GT(button.getX(), 500);
    EXPECT_FALSE(notice.getWantsKeyboardFocus());
    EXPECT_FALSE(notice.getDownloadButton().getWantsKeyboardFocus());

    const auto image = notice.createComponentSnapshot(notice.getLocalBounds());
    EXPECT_EQ(image.getWidth(), 1000);
    EXPECT_GT(image.getPixelAt(4, 15).getAlpha(), 200); // the strip covers the hint line below
}
} // namespace
