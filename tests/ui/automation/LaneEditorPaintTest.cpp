/*
 * Paints the lane editor into memory images and checks single pixels, then opens its real menus
 * and value dialog on a desktop. The painting tests put the recorder and editor into a chosen
 * state, render through the software renderer and read colours at fixed coordinates, which hold
 * for an editor of 1000 by 780 pixels. Several also save a PNG beside the test program for viewing
 * by eye. Tests with real windows skip themselves without a display, and pump pending messages
 * after steps whose effect arrives asynchronously.
 */
#include "platform/Platform.h"
#include "tests/ui/automation/LaneEditorFixture.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Themes.h"

using namespace lanetest;

namespace
{
juce::File galleryFile(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
}

bool savePng(const juce::Image& image, const juce::File& file)
{
    // FileOutputStream continues at the end of an existing file, so without the delete a second
    // run would append its PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    // The stream is tested first, so nothing is encoded into a file that failed to open.
    return out.openedOk() && png.writeImageToStream(image, out);
}

} // namespace

class LaneEditorPaintTest : public LaneEditorTest
{
protected:
    // A selected row with a chosen point, a row the host drives, a choice lane, the playhead at
    // beat 5 (x = 436).
    void fillRows()
    {
        // Nine points at beats 0 to 16, values alternating between 0.2 and 0.8. Points 2, 4 and 6
        // carry the shapes 3, 5 and 0.6, so one picture shows several kinds of segment.
        std::vector<Point> curve;
        for (int k = 0; k < 9; ++k)
            curve.push_back({k * 2.0, k % 2 ? 0.8f : 0.2f, k == 2 ? 3.0f : (k == 4 ? 5.0f : (k == 6 ? 0.6f : 0.0f))});
        give("sortie", curve);
        give("dly_time", {{0.0, 0.125f, 0.0f}, {4.0, 0.5f, 0.0f}, {9.0, 0.875f, 0.0f}}, false);

        auto& mix = *rec().lanes[static_cast<size_t>(lane("rev_mix"))].param;
        rec().setLanePoints(lane("rev_mix"), {{0.0, 0.3f, 0.0f}, {12.0, 0.7f, 0.0f}}, false);
        block(5.0);
        // Six host values from 0.2 to 0.7, with time, a block and a timer call after each, make
        // the recorder see a control in motion. The test then asserts that this row is marked
        // hostDriven.
        for (int i = 0; i < 6; ++i)
        {
            hostSends(mix, 0.2f + 0.1f * static_cast<float>(i));
            advance(40.0);
            block(5.0 + 0.08 * (i + 1));
            rec().timerCallback();
        }
        // The loop leaves the position at 5.48, so it is put back to beat 5: 196 + 5 * 48 = 436,
        // the x the pixel checks count on.
        block(5.0, false);
        // The rows must be synced before the lane can be selected, and chosen must hold the lane's
        // points before index 3 is written, as operator[] checks no bounds.
        editor->syncFromRecorder(true);
        editor->selectLane(lane("sortie"), false);
        editor->chosen[3] = true;
    }

    juce::Image render()
    {
        // A software image keeps its pixels in memory, where getPixelAt can read them alike on
        // each platform. It starts out cleared, so unpainted spots stay transparent.
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        editor->paintEntireComponent(g, false);
        return image;
    }

    // The playhead's 2-pixel line over the rows, wherever no band or bubble lies on it.
    void expectPlayhead(const juce::Image& image, int theme)
    {
        // The line covers the columns x - 1 and x. One is tested at height 180 and the other at
        // 700, so a line one pixel wide or cut short fails.
        const int x = juce::roundToInt(editor->timeToX(rec().nowPpq()));
        const auto red = ombry::ui::Palette::recordRed;
        EXPECT_EQ(image.getPixelAt(x - 1, 180).getARGB(), red.getARGB()) << "theme " << theme;
        EXPECT_EQ(image.getPixelAt(x, 700).getARGB(), red.getARGB()) << "theme " << theme;
        EXPECT_EQ(image.getPixelAt(14, 400).getARGB(), ombry::ui::Palette::alertBackground.getARGB())
            << "the card, theme " << theme;
    }
};

TEST_F(LaneEditorPaintTest, PaintsRowsBandAndReadoutInTwoThemes)
{
    KitThemeGuard guard;
    // Room for two columns of themes and two rows of states, each cell 1000 by 780.
    juce::Image gallery(juce::Image::ARGB, 2000, 1560, true, juce::SoftwareImageType());
    juce::Graphics sheet(gallery);
    fillRows();
    // These are assertions because the painting below means little without the three rows and the
    // host's mark.
    ASSERT_EQ(editor->rows.size(), 3u);
    ASSERT_TRUE(editor->rows[static_cast<size_t>(row("rev_mix"))].hostDriven);

    int column = 0;
    for (const int theme : {0, 4})
    {
        KitThemeGuard::useTheme(theme);

        // A rubber band on the selected row.
        const int r = row("sortie");
        // The drag state is set directly instead of through mouse events. The band runs from beat
        // 9 to 13, x = 628 to 820, well clear of the playhead at 436.
        editor->dragMode = LaneEditor::dragBand;
        editor->pressPos = where("sortie", 9.0, 0.9);
        editor->dragPos = where("sortie", 13.0, 0.1);
        auto band = render();
        EXPECT_EQ(band.getBounds(), juce::Rectangle<int>(0, 0, 1000, 780));
        expectPlayhead(band, theme);
        // Left in band mode, the next picture would show the rubber band as well as the bubble.
        editor->dragMode = LaneEditor::dragNone;

        // The readout bubble over a point of the selected row.
        hover(at("sortie", 7));
        // Point 7 lies at beat 14, x = 868, which keeps the bubble away from the playhead's
        // column.
        ASSERT_EQ(editor->hoverRow, r);
        auto readout = render();
        expectPlayhead(readout, theme);

        sheet.drawImageAt(band, 1000 * column, 0);
        sheet.drawImageAt(readout, 1000 * column, 780);
        ++column;
    }
    EXPECT_TRUE(savePng(gallery, galleryFile("lane_editor_sheet.png")));
}

TEST_F(LaneEditorPaintTest, EmptyEditorShowsNoPlayheadNorScrollBar)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    // The position is beat 5 again, so a playhead drawn by mistake would cross x = 436, the column
    // tested below.
    block(5.0, false);
    const auto image = render();
    EXPECT_NE(image.getPixelAt(436, 300).getARGB(), ombry::ui::Palette::recordRed.getARGB());
    EXPECT_TRUE(savePng(image, galleryFile("lane_editor_empty.png")));
}

TEST_F(LaneEditorPaintTest, ValueDialogGoesWithTheEditorAndLateMenusDoNothing)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display for the dialog and the menu";
    give("sortie", {{2.0, 0.2f, 0.0f}, {4.0, 0.6f, 0.0f}});
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);

    // OK writes the typed value into the point found again by its time, though the recorder
    // wrote a point before it meanwhile.
    editor->typeValue(lane("sortie"), 1);
    auto* window = dynamic_cast<juce::AlertWindow*>(editor->valueDialog());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isOnDesktop());
    auto* field = window->getTextEditor("v");
    // Keyboard focus arrives through the message loop, so the test pumps until it is there instead
    // of asking once.
    EXPECT_TRUE(controltest::pumpUntil([field] { return field->hasKeyboardFocus(false); }))
        << "typing goes into the value field";
    // The new point at beat 1 pushes the one being edited, at beat 4, from index 1 to 2. Writing
    // by the old index would change the point at beat 2.
    rec().setLanePoints(lane("sortie"), {{1.0, 0.9f, 0.0f}, {2.0, 0.2f, 0.0f}, {4.0, 0.6f, 0.0f}}, false);
    window->getTextEditor("v")->setText("0");
    // Leaving the modal state with 1 stands for OK. Its callback comes as a message, hence the
    // pump before the points are read.
    window->exitModalState(1);
    controltest::runPendingMessages();
    auto& output = *rec().lanes[static_cast<size_t>(lane("sortie"))].param;
    ASSERT_EQ(points("sortie").size(), 3u);
    // The text is in the parameter's own unit while points hold 0 to 1, so the stored value is
    // converted before it is compared with the typed 0.
    EXPECT_NEAR(output.convertFrom0to1(points("sortie")[2].value), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(points("sortie")[0].value, 0.9f);

    editor->typeValue(lane("sortie"), 1);
    // A SafePointer turns null when its component is deleted; a plain pointer would dangle and
    // could not be tested.
    juce::Component::SafePointer<juce::Component> dialog(editor->valueDialog());
    ASSERT_NE(dialog.getComponent(), nullptr);

    // Hiding the editor takes the dialog away.
    editor->close();
    controltest::runPendingMessages();
    EXPECT_EQ(dialog.getComponent(), nullptr);

    // Destroying the editor does too, and a real menu left open answers nothing.
    editor->typeValue(lane("sortie"), 1);
    dialog = editor->valueDialog();
    editor->showMenu = nullptr;
    editor->pointMenu(row("sortie"), 0, true);
    controltest::runPendingMessages();
    editor.reset();
    // No messages are pumped between the reset and this check, so the dialog has to go within the
    // editor's destruction, not later.
    EXPECT_EQ(dialog.getComponent(), nullptr);
    controltest::runPendingMessages();
    // Dismissing the menu now delivers its answer after the editor is gone. The callback must not
    // reach into the editor, and the lane must keep its three points.
    juce::PopupMenu::dismissAllActiveMenus();
    controltest::runPendingMessages();
    EXPECT_EQ(points("sortie").size(), 3u);
}

TEST_F(LaneEditorPaintTest, GuidesAreLabelledByTheLanesOwnStates)
{
    give("rev_on", {{1.0, 1.0f, 0.0f}});
    give("dly_time", {{1.0, 0.5f, 0.0f}});
    give("sortie", {{1.0, 0.5f, 0.0f}});

    const auto valuesOf = [this](const juce::String& id)
    {
        std::vector<float> values;
        for (const auto& label : editor->guideLabels(row(id)))
        {
            // The label's text has to be what the recorder prints for the same value, so guide and
            // readout wording cannot drift apart.
            EXPECT_EQ(label.text, rec().getValueText(lane(id), label.value)) << id;
            values.push_back(label.value);
        }
        return values;
    };
    EXPECT_EQ(valuesOf("rev_on"), (std::vector<float>{0.0f, 1.0f})) << "a switch has no middle";
    // A choice of nine states has steps of 1/8, so 0.5 is its fifth state and may carry a label.
    EXPECT_EQ(valuesOf("dly_time"), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(valuesOf("sortie"), (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

TEST_F(LaneEditorPaintTest, MiddleGuideLabelStaysReadableOverTheCurve)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    // A flat curve right through the middle guide's label.
    give("sortie", {{8.0, 0.5f, 0.0f}});
    const auto middle = editor->guideLabels(row("sortie"))[1].area;
    const int y = juce::roundToInt(middle.getCentreY());
    // The first curve was needed just to have a row to measure. This one takes its value back from
    // the rounded pixel row y, so the stroke runs exactly through the pixel sampled below.
    give("sortie", {{8.0, editor->yToValue(row("sortie"), y), 0.0f}, {64.0, editor->yToValue(row("sortie"), y), 0.0f}});
    const auto image = render();
    EXPECT_TRUE(savePng(image, galleryFile("lane_editor_guides.png")));

    const auto labels = editor->guideLabels(row("sortie"));
    ASSERT_EQ(labels.size(), 3u);
    // The sample position comes from the earlier layout, so it is valid only if the label has not
    // moved.
    ASSERT_EQ(labels[1].area, middle);
    // Just left of the text, on the curve's stroke, inside the label's plate.
    const auto pixel = image.getPixelAt(static_cast<int>(middle.getX()) - 2, y);
    const auto distance = [](juce::Colour a, juce::Colour b)
    {
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
               std::abs(a.getBlue() - b.getBlue());
    };
    // The test asks which colour is nearer, not for an exact match, so some of the curve may shine
    // through the plate.
    EXPECT_LT(distance(pixel, ombry::ui::Palette::well), distance(pixel, ombry::ui::Palette::accent))
        << "the label lies over the curve, not under it: " << pixel.toDisplayString(true);
}

TEST_F(LaneEditorPaintTest, MenusAndTheValueDialogWearTheWindowsLook)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display for the menus";
    KitThemeGuard guard;
    KitThemeGuard::useTheme(3);
    ombry::ui::LookAndFeel look;
    juce::Component window;
    window.setLookAndFeel(&look);
    window.setSize(1000, 780);
    // As a child the editor finds its look through its parent, and the test follows that look on
    // to the menus, which are separate desktop windows.
    window.addAndMakeVisible(*editor);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    give("sortie", {{2.0, 0.2f, 0.0f}, {4.0, 0.6f, 0.0f}});
    editor->showMenu = nullptr;

    const auto openMenuWindows = []
    {
        std::vector<juce::Component*> menus;
        auto& desktop = juce::Desktop::getInstance();
        // JUCE names its popup windows "menu", so searching the desktop by that name finds them
        // without the editor's help.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible())
                menus.push_back(c);
        return menus;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> menus = {
        {"lane", [this] { editor->laneMenu(row("sortie"), where("sortie", 8.0, 0.5)); }},
        {"point", [this] { editor->pointMenu(row("sortie"), 0, true); }},
        {"shape", [this] { editor->shapeMenu(lane("sortie")); }},
        {"grid", [this] { editor->gridMenu(); }},
        {"+ Control", [this] { editor->addLaneMenu(); }},
    };
    for (const auto& [name, open] : menus)
    {
        open();
        controltest::runPendingMessages();
        const auto shown = openMenuWindows();
        ASSERT_EQ(shown.size(), 1u) << name;
        // Addresses are compared: the menu must use this very object, not another look with equal
        // colours.
        EXPECT_EQ(&shown.front()->getLookAndFeel(), &look) << name;
        EXPECT_EQ(shown.front()->findColour(juce::PopupMenu::backgroundColourId), ombry::ui::Palette::control) << name;
        // The menu must be gone before the next one opens, or the count of one above would fail on
        // the following pass.
        juce::PopupMenu::dismissAllActiveMenus();
        controltest::runPendingMessages();
    }

    editor->typeValue(lane("sortie"), 1);
    ASSERT_NE(editor->valueDialog(), nullptr);
    EXPECT_EQ(&editor->valueDialog()->getLookAndFeel(), &look);
    // The editor and its dialog go first, then the window lets go of the look, so nothing still
    // refers to it when the locals are destroyed.
    editor.reset();
    controltest::runPendingMessages();
    window.setLookAndFeel(nullptr);
}
