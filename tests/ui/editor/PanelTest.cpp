/*
 * Builds a Panel from hand-written section tables and checks which widgets come of them, where
 * they are laid out, and what they say in both languages. The fixture owns the processor and the
 * panel; a test calls build before it touches the panel, then works on its members directly.
 * Clicks go through the message queue, while language, tab and layout changes are plain calls. The
 * tests that paint attach a local look and detach it before they end, and save their pictures to
 * the gallery folder.
 */
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace ombry::ui;

// Two sections on the first tab, one on the second; "mix" named twice (the last one wins), an
// entry without an id and one whose parameter does not exist.
std::vector<SectionSpec> fixtureSections()
{
    std::vector<SectionSpec> sections;
    sections.push_back({"Reverb",
                        "Réverbe",
                        {{"rev_mix", "cloud", "Amount", "Dose", "Reverb amount.", "Dose de réverbe."},
                         {"rev_time", "clock", "Time", nullptr, "Reverb time.", nullptr},
                         {"mix", "mix", "First mix", nullptr, "first", nullptr}},
                        {{"dly_time", "Division", "Division", "Echo time.", nullptr, {}}},
                        0,
                        0,
                        1.0f,
                        0});
    sections.push_back(
        {"Echo",
         nullptr,
         {{"dly_mix", "echo", "Echo", nullptr, "", nullptr}, {"dly_fb", nullptr, "Feedback", nullptr, "", nullptr}},
         {},
         0,
         0,
         0.0f,
         0});
    // Of these four knob entries one becomes a knob in the section: "mix" goes to the Output
    // column, and the empty entry and the unknown id build nothing. The choice without an id
    // builds nothing either.
    sections.push_back({"Space",
                        "Espace",
                        {{"space_level", "planet", "Level", "Niveau", "", nullptr},
                         {"mix", "mix", "Last mix", "Dernier mix", "The mix.", "Le mix."},
                         {},
                         {"no_such_id", "x", "Nothing", nullptr, "", nullptr}},
                        {{nullptr, "Null", nullptr, "", nullptr, {}}},
                        0,
                        1,
                        2.0f,
                        0});
    return sections;
}

// Lets a test set the notes that the bottom line shows, the same ones whatever the argument.
struct NotesProcessor : KorvaneProcessor
{
    juce::StringArray notes;
    juce::StringArray getPanelNotes(bool) override { return notes; }
};

struct PanelFixture : ::testing::Test
{
    // Declared before the panel, so it is destroyed after it; the panel is built on a reference to
    // this processor.
    NotesProcessor processor;
    std::unique_ptr<Panel> panel;

    // Replaces any earlier panel. The table is moved into the new one, so every call needs a table
    // of its own.
    void build(std::vector<SectionSpec> sections)
    {
        panel =
            std::make_unique<Panel>(processor, ombry::Txt{"Korvane", "Korvane"}, std::move(sections), 1000, 780, false);
    }

    static bool inside(juce::Rectangle<int> outer, juce::Rectangle<int> inner) { return outer.contains(inner); }
};

TEST_F(PanelFixture, SectionTableBuildsOnlyWhatItCanAndTheLastMixWins)
{
    build(fixtureSections());
    ASSERT_EQ(panel->sections.size(), 3u);
    // Three entries are listed, but "mix" is taken out, which leaves rev_mix and rev_time.
    EXPECT_EQ(panel->sections[0].knobs.size(), 2u);
    EXPECT_EQ(panel->sections[0].choices.size(), 1u);
    EXPECT_EQ(panel->sections[1].knobs.size(), 2u);
    EXPECT_EQ(panel->sections[2].knobs.size(), 1u);
    EXPECT_EQ(panel->sections[2].choices.size(), 0u);
    // The specs keep entries that built no widget: four minus "mix" makes three, against one knob
    // in the section. Knob and spec indices within a section therefore need not match.
    EXPECT_EQ(panel->sectionSpecs[2].knobs.size(), 3u); // the "mix" entry moved to the Output column

    ASSERT_NE(panel->mixKnob, nullptr);
    ASSERT_NE(panel->outputKnob, nullptr);
    // The first section also names "mix", as "First mix"; caption and tooltip both have to come
    // from the later entry.
    EXPECT_EQ(panel->mixKnob->caption, "Last mix");
    EXPECT_EQ(panel->mixKnob->slider.getTooltip(), "The mix.");
    EXPECT_EQ(panel->outputKnob->caption, "Output");
    EXPECT_EQ(panel->sections[0].knobs[0]->caption, "Amount");
    EXPECT_EQ(panel->sections[0].choices[0]->caption, "Division");
}

TEST_F(PanelFixture, TabsShowTheirOwnSections)
{
    build(fixtureSections());
    EXPECT_FALSE(panel->tabsHidden);
    EXPECT_TRUE(panel->tabButtons[0].isVisible() && panel->tabButtons[1].isVisible());
    EXPECT_EQ(panel->tabButtons[0].getButtonText(), "MAIN");
    EXPECT_TRUE(panel->sections[0].knobs[0]->isVisible());
    EXPECT_FALSE(panel->sections[2].knobs[0]->isVisible());

    // The click arrives as a message, so currentTab changes once the queue has run.
    panel->tabButtons[1].triggerClick();
    controltest::runPendingMessages();
    EXPECT_EQ(panel->currentTab, 1);
    EXPECT_FALSE(panel->sections[0].knobs[0]->isVisible());
    EXPECT_FALSE(panel->sections[0].choices[0]->isVisible());
    EXPECT_TRUE(panel->sections[2].knobs[0]->isVisible());
    EXPECT_FALSE(panel->sections[2].bounds.isEmpty());

    // Captions have to follow the language at once, including those of widgets on the hidden tab.
    // The second toggle at the end leaves the language as the test found it.
    panel->controls.toggleLanguage();
    EXPECT_EQ(panel->tabButtons[0].getButtonText(), "ESSENTIEL");
    EXPECT_EQ(panel->tabButtons[1].getButtonText(), "PLUS");
    EXPECT_EQ(panel->mixKnob->caption, "Dernier mix");
    EXPECT_EQ(panel->sections[0].knobs[1]->caption, "Time"); // no French text: the English one
    panel->controls.toggleLanguage();
}

TEST_F(PanelFixture, SectionsFillTheirBandAndHoldTheirWidgets)
{
    build(fixtureSections());
    // The band for sections at the design size: x runs from 24 to 24 + 752 = 776 and y from 190 to
    // 736. The Output column starts at 792, which leaves a gap of 16.
    const juce::Rectangle<int> area{24, 190, 1000 - 248, 780 - 234};
    const auto& first = panel->sections[0].bounds;
    const auto& second = panel->sections[1].bounds;
    EXPECT_TRUE(inside(area, first));
    EXPECT_TRUE(inside(area, second));
    EXPECT_EQ(first.getX(), area.getX());
    EXPECT_EQ(second.getX() - first.getRight(), 16);
    EXPECT_EQ(second.getRight(), area.getRight());
    EXPECT_EQ(first.getHeight(), area.getHeight());
    // Just the first two sections, because the third belongs to the other tab and is not laid out
    // beside them.
    for (size_t i = 0; i < 2; ++i)
    {
        for (auto& knob : panel->sections[i].knobs)
            EXPECT_TRUE(inside(panel->sections[i].bounds, knob->getBounds())) << i;
        for (auto& choice : panel->sections[i].choices)
            EXPECT_TRUE(inside(panel->sections[i].bounds, choice->getBounds())) << i;
    }
    // The union also spans the gap between the two sections, so the Output column may not overlap
    // that either.
    EXPECT_FALSE(panel->outputColumn.getIntersection(first.getUnion(second)).getWidth() > 0);
}

TEST_F(PanelFixture, WithoutSectionsTheTabsHideAndTheOutputColumnStays)
{
    build({});
    EXPECT_TRUE(panel->tabsHidden);
    EXPECT_FALSE(panel->tabButtons[0].isVisible());
    // Its right edge is 792 + 184 = 976, which is the panel width less the margin of 24. It has
    // the same top and height as the band for sections.
    EXPECT_EQ(panel->outputColumn, juce::Rectangle<int>(792, 190, 184, 546));
    EXPECT_TRUE(inside(panel->outputColumn, panel->outputKnob->getBounds()));
    EXPECT_TRUE(inside(panel->outputColumn, panel->mixKnob->getBounds()));
    EXPECT_LT(panel->outputKnob->getBottom(), panel->mixKnob->getY());

    // resized is called by hand because the panel keeps its size, and JUCE calls it by itself only
    // when the size changes.
    panel->noOutputColumn = true;
    panel->resized();
    EXPECT_TRUE(panel->outputColumn.isEmpty());
}

TEST_F(PanelFixture, TopBarLayoutAtTheDesignSize)
{
    build({});
    auto& c = panel->controls;
    // Positions in panel coordinates. In the upper row prev ends at 279 + 36 = 315 and the preset
    // box starts 6 further on, at 321; the same gap follows the box and the next button. The
    // language button ends at 976, on the right margin.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        {&c.prevButton, {279, 69, 36, 34}},           {&c.presetBox, {321, 69, 250, 34}},
        {&c.nextButton, {577, 69, 36, 34}},           {&c.undoButton, {619, 69, 34, 34}},
        {&c.abButtons[0], {667, 69, 34, 34}},         {&c.abButtons[1], {705, 69, 34, 34}},
        {&c.bypassButton, {738, 69, 124, 34}},        {&c.themeButton, {872, 69, 44, 34}},
        {&c.languageButton, {924, 69, 52, 34}},       {&c.scanButton, {895, 141, 78, 28}},
        {&c.pitchLabel, {748, 138, 140, 34}},         {&panel->tabButtons[0], {24, 138, 116, 34}},
        {&panel->tabButtons[1], {144, 138, 116, 34}},
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ(component->getBounds(), bounds) << component->getName();
    EXPECT_FALSE(c.zoomButton.isVisible());
    EXPECT_TRUE(c.zoomButton.getBounds().isEmpty());
    EXPECT_EQ(panel->tempoBox, juce::Rectangle<int>(272, 138, 216, 34));
    EXPECT_EQ(panel->meterBox, juce::Rectangle<int>(500, 138, 164, 34));
}

TEST_F(PanelFixture, KeyStripSlotIsPlacedAndToldTheLanguage)
{
    struct Strip : PanelPart
    {
        int languageCalls = 0;
        bool french = false;
        void setFrench(bool f) override
        {
            french = f;
            ++languageCalls;
        }
    };
    build({});
    auto strip = std::make_unique<Strip>();
    // Ownership passes to the panel with the move, so this pointer is good for as long as the
    // panel keeps the strip.
    auto* raw = strip.get();
    panel->setKeyStrip(std::move(strip));
    // The strip spans the panel between its margins of 24: 1000 - 48 = 952.
    EXPECT_EQ(raw->getBounds(), juce::Rectangle<int>(24, 10, 952, 32));
    EXPECT_TRUE(raw->isVisible());
    panel->controls.toggleLanguage();
    EXPECT_TRUE(raw->french);
    panel->controls.toggleLanguage();
    EXPECT_FALSE(raw->french);
}

TEST_F(PanelFixture, HintIsTheTooltipUnderThePointer)
{
    build(fixtureSections());
    // JUCE finds a component under a point only while it is visible, and a new component starts
    // out hidden.
    panel->setVisible(true);
    auto& knob = *panel->sections[0].knobs[0];
    // hintAt takes panel coordinates, while the slider's bounds are relative to its knob, so the
    // knob's position is added.
    const auto onFace = knob.slider.getBounds().getCentre() + knob.getPosition();
    EXPECT_EQ(panel->hintAt(onFace), "Reverb amount.");
    const auto onValue = knob.valueLabel.getBounds().getCentre() + knob.getPosition();
    EXPECT_TRUE(panel->hintAt(onValue).startsWith("Click to type a value"));
    // A point with no tooltip under it gives an empty text, not the last hint.
    EXPECT_EQ(panel->hintAt({600, 400}), "");
    EXPECT_EQ(panel->hintAt(panel->controls.bypassButton.getBounds().getCentre()),
              "Bypass: hear without / with the plugin (click-free).");
}

TEST_F(PanelFixture, BottomLineShowsTheHintElseTheNotes)
{
    build({});
    EXPECT_EQ(panel->bottomLineText(), "");
    // The empty note is left out along with its separator; otherwise two dots would stand side by
    // side.
    processor.notes = {"Tip one", "", "Tip two"};
    EXPECT_EQ(panel->bottomLineText(), juce::String::fromUTF8("Tip one   ·   Tip two"));
    // A hint takes the place of the notes altogether and is not joined to them.
    panel->hintText = "A hint";
    EXPECT_EQ(panel->bottomLineText(), "A hint");
    // The line ends at 752 + 28 = 780, the lower edge of the panel.
    EXPECT_EQ(panel->bottomLine(), juce::Rectangle<int>(24, 752, 952, 28));
}

TEST_F(PanelFixture, MetersThatAreNoNumbersReadAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Panel::meterValue(nan), 0.0f);
    // Infinity reads as 0 as well, not as a full meter; finite values such as 0.5 pass through
    // unchanged.
    EXPECT_EQ(Panel::meterValue(inf), 0.0f);
    EXPECT_EQ(Panel::meterValue(-inf), 0.0f);
    EXPECT_EQ(Panel::meterValue(0.5f), 0.5f);

    KitThemeGuard themeGuard;
    KitThemeGuard::useTheme(0);
    LookAndFeel lookAndFeel;
    build({});
    panel->setLookAndFeel(&lookAndFeel);
    // Fills the bins with a wave between 0.1 and 0.5, so the bad values set next have ordinary
    // neighbours. The infinite bin has to be stored after this loop, which would overwrite it.
    for (size_t j = 0; j < ombry::ProcessorBase::barMeterBins; ++j)
        processor.barMeterOut[j].store(0.3f + 0.2f * std::sin(static_cast<float>(j) * 0.1f));
    processor.barMeterOut[5].store(inf);
    processor.barMeterIn[7].store(nan);
    processor.inputPeak.store(nan);
    processor.outputPeak.store(inf);
    // The song position is infinite while the tempo stays valid, so the painting code meets a mix
    // of usable and unusable host data.
    processor.hostPpq.store(std::numeric_limits<double>::infinity());
    processor.hostTempo.store(97.5);

    // The snapshot paints the whole panel at once with the values above. At scale 1.0 the image
    // has to match the panel's size; how the meters look is left to the saved picture.
    const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(editortest::savePng(image, editortest::galleryFolder().getChildFile("panel_meters.png")));
    EXPECT_EQ(image.getBounds(), panel->getLocalBounds());
    // The look is local to the test while the panel lives on in the fixture, so it has to be
    // detached before it goes out of scope.
    panel->setLookAndFeel(nullptr);
}
} // namespace

namespace
{
TEST_F(PanelFixture, PictureOfTheSectionsOnBothTabs)
{
    KitThemeGuard themeGuard;
    KitThemeGuard::useTheme(4);
    LookAndFeel lookAndFeel;
    build(fixtureSections());
    panel->setLookAndFeel(&lookAndFeel);
    for (int tab = 0; tab < 2; ++tab)
    {
        // showTab acts directly, so no messages have to run before the snapshot, unlike a click on
        // a tab button.
        panel->showTab(tab);
        const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE(editortest::savePng(
            image, editortest::galleryFolder().getChildFile("panel_sections_tab" + juce::String(tab) + ".png")));
    }
    panel->setLookAndFeel(nullptr);
}
} // namespace
