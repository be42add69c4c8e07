/*
 * Checks the strip that announces a newer version: when it shows, what it says in both languages,
 * what its button opens, and how it is laid out and painted. A fixture stands in for the update
 * checker and the browser, so the tests set a version string, call refresh() and read back the
 * component's state or the recorded URLs. Painting is checked through off-screen snapshots, with
 * no window needed.
 */
#include "ui/editor/UpdateNotice.h"

#include "support/TestEnvironment.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

namespace
{
struct Fixture
{
    juce::String version;
    juce::Array<juce::URL> opened;

    // The callbacks capture this, so the fixture must stay in place and outlive the notice. The
    // tests declare it first, which means it is destroyed last.
    UpdateNotice::Options options()
    {
        UpdateNotice::Options o;
        o.latestVersion = [this] { return version; };
        o.launch = [this](const juce::URL& url)
        {
            // Records the address and reports success, so no browser is started.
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

    // An empty string means that no newer version is known. Changing it does nothing by itself;
    // the notice asks again in refresh().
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
    // English comes back at the end to show that the texts switch both ways on one notice. The
    // French button literal is split because "c" is a hex digit and would otherwise be read as
    // part of the escape before it.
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
    // Must be set before the notice is built and clicked, so that the address is taken from here
    // whichever of the two reads it.
    testenv::ScopedEnv root("QUARN_SITE_ROOT", "https://site.example.test/");
    Fixture f;
    f.version = "9.9";
    UpdateNotice notice(f.options());
    notice.refresh();

    // Calls the handler directly, so the result is there at once without a message loop.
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

    // A child's bounds are relative to its parent, hence the comparison with getLocalBounds(): the
    // strip's own offset of 750 must not enter into it.
    const auto button = notice.getDownloadButton().getBounds();
    EXPECT_TRUE(notice.getLocalBounds().contains(button));
    EXPECT_GT(button.getX(), 500);
    EXPECT_FALSE(notice.getWantsKeyboardFocus());
    EXPECT_FALSE(notice.getDownloadButton().getWantsKeyboardFocus());

    const auto image = notice.createComponentSnapshot(notice.getLocalBounds());
    EXPECT_EQ(image.getWidth(), 1000);
    EXPECT_GT(image.getPixelAt(4, 15).getAlpha(), 200); // the strip covers the hint line below
}
// The strip hides what lies under it in every theme, in the palette of the theme shown now and in
// the kit's own font.
TEST(UpdateNotice, AnOpaqueStripInTheKitsFontAndTheCurrentPalette)
{
    KitThemeGuard themeGuard;
    Fixture f;
    f.version = "1.2";
    UpdateNotice notice(f.options());
    notice.setBounds(0, 0, 1000, 30);
    EXPECT_TRUE(notice.isOpaque());
    EXPECT_EQ(UpdateNotice::textFont().getTypefaceName(), ombry::ui::regularFont(15.0f).getTypefaceName());
    // Without this, the check above would also pass if the kit's font had fallen back to the
    // default typeface.
    EXPECT_NE(UpdateNotice::textFont().getTypefaceName(), juce::Font(15.0f).getTypefaceName());

    for (int theme = 0; theme < 5; ++theme)
    {
        KitThemeGuard::useTheme(theme);
        // The same notice is painted again after the theme changes, so a colour kept from
        // construction would fail here.
        const auto image = notice.createComponentSnapshot(notice.getLocalBounds());
        // Near the left edge, low down right of the middle, and near the right edge. The colour
        // must match exactly, so the points have to stay clear of the text and the button.
        for (const auto at : {juce::Point<int>(4, 15), juce::Point<int>(700, 25), juce::Point<int>(996, 15)})
        {
            EXPECT_EQ(image.getPixelAt(at.x, at.y).getAlpha(), 255) << "theme " << theme << " at " << at.toString();
            EXPECT_EQ(image.getPixelAt(at.x, at.y), ombry::ui::Palette::alertBackground)
                << "theme " << theme << " at " << at.toString();
        }
    }
}
} // namespace
