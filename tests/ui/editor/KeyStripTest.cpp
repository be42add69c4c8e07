/*
 * Checks the key strip from its free functions up to the live component. Layout and name ordering
 * are tested as plain calls; the other tests share a fixture that sets up a link table, claims
 * slots in it for made-up peers and owns the processor the strips work on. A pick in the source
 * box travels to the processor's key source, its slot number and the stored state property, and
 * the tests read them back from there. A strip picks up peers when it is built and when its timer
 * ticks, so tests call the timer callback by hand after changing the table.
 */
#include "ui/editor/KeyStrip.h"
#include "processor/KorvaneProcessor.h"
#include "processor/LinkTable.h"
#include "support/PrivateLinkTable.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace ombry::ui;

// Popups and modal windows need a window system to open on. A DISPLAY variable that is set but
// empty counts as none.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

bool savePng(const juce::Image& image, const juce::String& name)
{
    return editortest::savePng(image, editortest::galleryFolder().getChildFile(name));
}

// The box starts at 128 and takes up to 232 px; the help, depth, slider and toggle hang from the
// right edge, so from 952 to 600 the help moves by 352, from 920 to 568. A part with no room left
// is cut to width 0 instead of overlapping its neighbour: at 600 the toggle would span 238 to 360,
// which the box already covers. The status starts 26 px after the box's right edge, even when it
// has no width.
TEST(KeyStripLayout, PartsAtAFewWidths)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int width;
        R box, help, depth, slider, toggle, status;
    };
    const Case cases[] = {
        {952,
         {128, 0, 232, 32},
         {920, 0, 32, 32},
         {854, 0, 48, 32},
         {714, 4, 140, 24},
         {590, 0, 122, 32},
         {386, 0, 82, 32}},
        {600,
         {128, 0, 232, 32},
         {568, 0, 32, 32},
         {502, 0, 48, 32},
         {362, 4, 140, 24},
         {360, 0, 0, 32},
         {386, 0, 0, 32}},
        {300, {128, 0, 172, 32}, {300, 0, 0, 32}, {300, 0, 0, 32}, {300, 4, 0, 24}, {300, 0, 0, 32}, {326, 0, 0, 32}},
        {127, {127, 0, 0, 32}, {127, 0, 0, 32}, {127, 0, 0, 32}, {127, 4, 0, 24}, {127, 0, 0, 32}, {153, 0, 0, 32}},
    };
    for (const auto& c : cases)
    {
        const auto l = keyStripLayout(c.width, 32);
        EXPECT_EQ(l.sourceBox, c.box) << c.width;
        EXPECT_EQ(l.helpButton, c.help) << c.width;
        EXPECT_EQ(l.depthArea, c.depth) << c.width;
        EXPECT_EQ(l.depthSlider, c.slider) << c.width;
        EXPECT_EQ(l.duckToggle, c.toggle) << c.width;
        EXPECT_EQ(l.statusArea, c.status) << c.width;
    }
    // The slider is inset by 4 px above and below: 32 leaves 24, and 8 leaves exactly 0.
    EXPECT_EQ(keyStripLayout(952, 8).depthSlider.getHeight(), 0) << "no slider height in a strip of 8 px";
}

// The peer with the flag set moves to the front, and the others keep the order they came in. A
// stored name that is already listed is not added twice; one that no peer carries goes to the end,
// even when there are no peers at all.
TEST(KeyStripSources, TolletKeysComeFirstAndAGoneSourceStaysListed)
{
    std::vector<LinkPeer> peers(3);
    peers[0] = {2, "VOX", 0.0f, false};
    peers[1] = {5, "KICK", 0.0f, true};
    peers[2] = {7, "BASS", 0.0f, false};
    EXPECT_EQ(orderedSourceNames(peers, {}), juce::StringArray({"KICK", "VOX", "BASS"}));
    EXPECT_EQ(orderedSourceNames(peers, "VOX"), juce::StringArray({"KICK", "VOX", "BASS"}));
    EXPECT_EQ(orderedSourceNames(peers, "GONE"), juce::StringArray({"KICK", "VOX", "BASS", "GONE"}));
    EXPECT_EQ(orderedSourceNames({}, "GONE"), juce::StringArray({"GONE"}));
}

// A strip over a table of its own, with other instances that the test places in chosen slots.
class KeyStripTable : public ::testing::Test
{
protected:
    // The fixture's members, the processor included, are constructed before SetUp runs, while the
    // strips are built in the test bodies and so come after the call for the private table. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        KitThemeGuard::useTheme(0);
        testenv::usePrivateLinkTable();
        ASSERT_NE(getLinkTable(), nullptr);
    }

    // Each slot is released with the id that claimed it. A slot given back by removePeer is still
    // in the list, so it is released here once more.
    void TearDown() override
    {
        for (auto [slot, id] : held)
            releaseLinkSlot(slot, id);
        testenv::usePrivateLinkTable();
    }

    // Claims slots up to `slot` and names that one.
    void addPeer(int slot, const char* name, int kind)
    {
        // Slots can't be picked directly, so the lower ones are claimed first, and the table must
        // hand them out in ascending order from 0. After addPeer(2), addPeer(5) claims 3, 4 and 5
        // with ids 1007, 1009 and 1011. Slots claimed on the way get no name and don't show in the
        // strip's list. A failed assertion leaves only this helper, not the calling test.
        for (int s = static_cast<int>(held.size()); s <= slot; ++s)
        {
            const std::uint64_t id = 1001 + 2 * static_cast<std::uint64_t>(s);
            ASSERT_EQ(claimLinkSlot(id), s);
            held.push_back({s, id});
        }
        writeLinkName(slot, held[static_cast<size_t>(slot)].second, name, kind);
    }

    // The entry stays in the list of held slots, because addPeer takes that list's size as the
    // next slot to claim. A removed slot is therefore not claimed again by a later addPeer.
    void removePeer(int slot) { releaseLinkSlot(slot, held[static_cast<size_t>(slot)].second); }

    // Id and text are joined so that one comparison covers numbering, wording and order.
    juce::StringArray items(const KeyStrip& strip) const
    {
        juce::StringArray texts;
        for (int i = 0; i < strip.sourceBox.getNumItems(); ++i)
            texts.add(juce::String(strip.sourceBox.getItemId(i)) + " " + strip.sourceBox.getItemText(i));
        return texts;
    }

    // The returned copy is made before the lock is released, so the string can't change while it
    // is being read.
    juce::String keySource()
    {
        const juce::SpinLock::ScopedLockType lock(processor.keySourceLock);
        return processor.keySource;
    }

    KitThemeGuard themeGuard;
    KorvaneProcessor processor;
    // Entry i holds slot i and its id; addPeer and removePeer index by slot and rely on this.
    std::vector<std::pair<int, std::uint64_t>> held;
};

// Decoded explicitly, since juce::String's plain char constructor is meant for ASCII only.
const juce::String arrow = juce::String::fromUTF8("\xe2\x96\xb6 ");

// Source ids count from 100 in list order, not by slot: KICK in slot 5 gets 100 and VOX in slot 2
// gets 101. Choosing 101 must therefore store slot 2, and choosing none must store -1.
TEST_F(KeyStripTable, PeersAreListedTolletFirstAndAChosenOneIsStored)
{
    addPeer(2, "VOX", 0);
    addPeer(5, "KICK", 1);
    KeyStrip strip(processor);
    EXPECT_EQ(items(strip), juce::StringArray(juce::String("1 None (FL sidechain auto)"), "100 " + arrow + "KICK",
                                              "101 " + arrow + "VOX"));
    EXPECT_EQ(strip.sourceBox.getSelectedId(), 1);

    strip.sourceBox.setSelectedId(101, juce::sendNotificationSync);
    EXPECT_EQ(keySource(), "VOX");
    EXPECT_EQ(processor.getParameterState()->state.getProperty("key_source").toString(), "VOX");
    EXPECT_EQ(processor.keySourceSlot.load(), 2);

    strip.sourceBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(keySource(), "");
    EXPECT_EQ(processor.getParameterState()->state.getProperty("key_source").toString(), "");
    EXPECT_EQ(processor.keySourceSlot.load(), -1);
}

// The parent is never made visible or put on the desktop, so polling follows the strip's own
// visible flag, not whether it can be seen on screen.
TEST_F(KeyStripTable, TheTimerRunsOnlyWhileTheStripIsVisible)
{
    juce::Component parent;
    KeyStrip strip(processor);
    EXPECT_FALSE(strip.isPolling());
    parent.addAndMakeVisible(strip);
    EXPECT_TRUE(strip.isPolling());
    strip.setVisible(false);
    EXPECT_FALSE(strip.isPolling());
    strip.setVisible(true);
    EXPECT_TRUE(strip.isPolling());

    // The product's window hides the strip: its timer never polls the link table.
    auto editor = editortest::openEditor(processor);
    // The panel holds the strip through another type; a null result means something else sits in
    // its place.
    auto* shown = dynamic_cast<KeyStrip*>(editor->panel.keyStrip.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(shown->isPolling());
}

TEST_F(KeyStripTable, AStoredSourceThatIsGoneStaysListedAndSelected)
{
    addPeer(0, "VOX", 0);
    processor.getParameterState()->state.setProperty("key_source", "GONE", nullptr);
    KeyStrip strip(processor);
    EXPECT_EQ(strip.getSourceNames(), juce::StringArray({"VOX", "GONE"}));
    EXPECT_EQ(strip.sourceBox.getSelectedId(), 101);

    // Choosing it again stores it, with no slot to read from.
    strip.sourceBox.setSelectedId(100, juce::dontSendNotification);
    // A combo box notifies only when its selection changes. The silent move to 100 just before
    // makes this pick of 101 a change.
    strip.sourceBox.setSelectedId(101, juce::sendNotificationSync);
    EXPECT_EQ(keySource(), "GONE");
    EXPECT_EQ(processor.keySourceSlot.load(), -1);
}

// KICK isn't the stored source, so it leaves the list on the first tick after its slot is
// released. A language switch renames the items and the toggle at once, without a tick.
TEST_F(KeyStripTable, TheListFollowsPeersAndTheLanguage)
{
    addPeer(0, "VOX", 0);
    KeyStrip strip(processor);
    addPeer(1, "KICK", 1);
    strip.timerCallback();
    EXPECT_EQ(strip.getSourceNames(), juce::StringArray({"KICK", "VOX"}));
    removePeer(1);
    strip.timerCallback();
    EXPECT_EQ(strip.getSourceNames(), juce::StringArray({"VOX"}));

    strip.setFrench(true);
    EXPECT_EQ(strip.sourceBox.getItemText(0), "Aucune (sidechain FL auto)");
    EXPECT_EQ(strip.duckToggle.getButtonText(), "RETRAIT");
    strip.setFrench(false);
    EXPECT_EQ(strip.sourceBox.getItemText(0), "None (FL sidechain auto)");
    EXPECT_EQ(strip.duckToggle.getButtonText(), "DUCK");
}

TEST_F(KeyStripTable, TheStatusNeedsRoomAndTheDepthDimsWithoutDuck)
{
    KeyStrip strip(processor);
    strip.setBounds(0, 0, 952, 32);
    EXPECT_EQ(strip.statusText(), "no source");
    {
        const juce::SpinLock::ScopedLockType lock(processor.keySourceLock);
        processor.keySource = "KICK";
    }
    // The key source was written straight into the processor, and the text follows without a tick
    // or a pick.
    EXPECT_EQ(strip.statusText(), juce::String::fromUTF8("KICK  \xe2\x86\x92  this track"));
    // The right-hand parts move left by 152 px, more than the 82 px the status had at 952, so
    // nothing is left of it.
    strip.setBounds(0, 0, 800, 32);
    EXPECT_EQ(strip.statusText(), "") << "a status area of 60 px or less shows nothing";

    strip.timerCallback();
    EXPECT_FLOAT_EQ(strip.depthSlider.getAlpha(), 0.4f);
    controltest::parameter(processor, "duck").setValueNotifyingHost(1.0f);
    controltest::runPendingMessages();
    strip.timerCallback();
    EXPECT_TRUE(strip.duckToggle.getToggleState());
    EXPECT_FLOAT_EQ(strip.depthSlider.getAlpha(), 1.0f);
}

TEST_F(KeyStripTable, AnOpenListIsNotRefilledByTheTimer)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    addPeer(0, "VOX", 0);
    // Declared before the strip so that it outlives it; a component must not keep a look-and-feel
    // that is gone.
    LookAndFeel lookAndFeel;
    KeyStrip strip(processor);
    strip.setLookAndFeel(&lookAndFeel);
    strip.setBounds(0, 0, 952, 32);
    strip.addToDesktop(0);
    strip.setVisible(true);
    strip.sourceBox.showPopup();
    controltest::runPendingMessages();
    ASSERT_TRUE(strip.sourceBox.isPopupActive());

    addPeer(1, "KICK", 1);
    // Refilling now would change the items under the open popup. The new peer has to wait for the
    // first tick after the list closes.
    strip.timerCallback();
    EXPECT_EQ(strip.getSourceNames(), juce::StringArray({"VOX"})) << "the open list keeps its items";

    strip.sourceBox.hidePopup();
    controltest::runPendingMessages();
    strip.timerCallback();
    EXPECT_EQ(strip.getSourceNames(), juce::StringArray({"KICK", "VOX"}));
    strip.removeFromDesktop();
    strip.setLookAndFeel(nullptr);
}

TEST_F(KeyStripTable, TheHelpGoesWithTheStrip)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs a display";
    LookAndFeel lookAndFeel;
    // Becomes null when the alert is deleted, which lets the test look at it after the strip has
    // gone.
    juce::Component::SafePointer<juce::AlertWindow> help;
    {
        KeyStrip strip(processor);
        strip.setLookAndFeel(&lookAndFeel);
        strip.setBounds(0, 0, 952, 32);
        strip.addToDesktop(0);
        strip.setVisible(true);
        strip.showLinkHelp();
        help = strip.getHelpAlert();
        ASSERT_NE(help.getComponent(), nullptr);
        EXPECT_EQ(help->getName(), "QUARN LINK");
        EXPECT_TRUE(help->isCurrentlyModal());
        strip.showLinkHelp();
        EXPECT_EQ(strip.getHelpAlert(), help.getComponent()) << "one help at a time";
        strip.removeFromDesktop();
    }
    EXPECT_EQ(help.getComponent(), nullptr);
    // Runs whatever the closed help may have left in the message queue while the strip no longer
    // exists.
    controltest::runPendingMessages();
}

// Random picks, peers coming and going and timer ticks: whatever happens, the selection names a
// listed source or none, and the processor's key source agrees with the stored property.
TEST_F(KeyStripTable, MonkeyPicksAndPeers)
{
    const char* names[] = {"A", "B", "C", "D"};
    for (int slot = 0; slot < 4; ++slot)
        addPeer(slot, names[slot], slot % 2);
    bool named[4] = {true, true, true, true};
    KeyStrip strip(processor);
    strip.setBounds(0, 0, 952, 32);
    // The fixed seed makes a failing step repeat on the next run.
    juce::Random random(1234);
    for (int step = 0; step < 3000; ++step)
    {
        const int what = random.nextInt(4);
        if (what == 0)
        {
            // A peer that stops or starts publishing its name.
            const int slot = random.nextInt(4);
            named[slot] = !named[slot];
            // The slot stays claimed, so its id remains valid for later writes. The random kind
            // also reorders the list, which moves names to other item ids.
            writeLinkName(slot, held[static_cast<size_t>(slot)].second, named[slot] ? names[slot] : "",
                          random.nextInt(2));
        }
        else if (what == 1)
        {
            const int n = strip.sourceBox.getNumItems();
            // Random::nextInt needs a range above zero.
            if (n > 0)
                strip.sourceBox.setSelectedItemIndex(random.nextInt(n), juce::sendNotificationSync);
        }
        else if (what == 2)
            strip.timerCallback();
        else
            strip.setFrench(random.nextBool());

        const int id = strip.sourceBox.getSelectedId();
        const auto stored = processor.getParameterState()->state.getProperty("key_source").toString();
        // An id of 0, a combo box's answer when nothing is selected, fits neither case. With three
        // sources the valid ids are 100 to 102.
        ASSERT_TRUE(id == KeyStrip::noneItemId || (id >= KeyStrip::firstSourceItemId &&
                                                   id < KeyStrip::firstSourceItemId + strip.getSourceNames().size()))
            << step;
        ASSERT_EQ(keySource(), stored) << step;
        if (stored.isNotEmpty())
        {
            // Holds even after the peer has withdrawn its name, because a stored source stays
            // listed.
            ASSERT_TRUE(strip.getSourceNames().contains(stored)) << step;
        }
    }
}

TEST_F(KeyStripTable, SnapshotSheet)
{
    addPeer(0, "VOX", 0);
    addPeer(1, "KICK", 1);
    LookAndFeel lookAndFeel;
    // Four rows of 40 px: a strip of 32 and a gap of 8.
    juce::Image sheet(juce::Image::ARGB, 952, 4 * 40, true);
    juce::Graphics g(sheet);
    g.fillAll(Palette::windowBackground);
    int row = 0;
    for (const bool french : {false, true})
        for (const bool withSource : {false, true})
        {
            KeyStrip strip(processor);
            strip.setLookAndFeel(&lookAndFeel);
            strip.setFrench(french);
            strip.setBounds(0, 0, 952, 32);
            // The processor keeps the pick of the row before, so the third row has to choose none
            // explicitly. Id 100 is KICK, which is sorted ahead of VOX.
            strip.sourceBox.setSelectedId(withSource ? 100 : 1, juce::sendNotificationSync);
            // Set before the snapshot, which paints the strip immediately.
            processor.keyStatus = withSource ? 2 : 0;
            g.drawImageAt(strip.createComponentSnapshot(strip.getLocalBounds()), 0, 40 * row++);
            strip.setLookAndFeel(nullptr);
        }
    processor.keyStatus = 0;
    EXPECT_TRUE(savePng(sheet, "editor_key_strip.png"));
}
} // namespace
