// The window against hosts that do not take the sizes it asks for: whatever a host answers, an
// action of the user leads to a bounded number of size requests, the whole panel stays visible and
// the project keeps the zoom the user chose.

#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using editortest::sizeOf;
using Size = juce::Point<int>;

// Stands where a host's plug-in view holds the window (as JUCE's VST3 wrapper does): every size
// the window gives itself is a request to the host, which answers on a later turn of the message
// loop with the size its rule gives.
class FakeHost : public juce::Component
{
public:
    using Rule = std::function<Size(Size asked, int answerIndex)>;

    FakeHost(juce::Component& pluginWindow, Rule hostRule) : window(pluginWindow), rule(std::move(hostRule))
    {
        addAndMakeVisible(window);
        setSize(window.getWidth(), window.getHeight());
    }
    ~FakeHost() override { removeChildComponent(&window); }

    void childBoundsChanged(juce::Component*) override
    {
        if (answering)
            return;
        ++requests;
        const auto asked = sizeOf(window);
        juce::Component::SafePointer<FakeHost> safe(this);
        juce::MessageManager::callAsync(
            [safe, asked]
            {
                // A runaway exchange is cut here, so that a failing window still ends the test.
                if (safe == nullptr || safe->answers >= 200)
                    return;
                const auto answer = safe->rule(asked, safe->answers++);
                const juce::ScopedValueSetter<bool> answeringNow(safe->answering, true);
                safe->setSize(answer.x, answer.y);
                safe->window.setBounds(0, 0, answer.x, answer.y);
            });
    }

    juce::Component& window;
    Rule rule;
    int requests = 0;
    int answers = 0;
    bool answering = false;
};

struct HostCase
{
    const char* name;
    FakeHost::Rule rule;
};

std::vector<HostCase> hosts()
{
    return {
        {"agrees", [](Size asked, int) { return asked; }},
        {"keeps its own size",
         [](Size, int) {
             return Size{1032, 624};
         }},
        {"alternates",
         [](Size, int i) {
             return i % 2 == 0 ? Size{1360, 1095} : Size{800, 658};
         }},
        {"shrinks",
         [](Size asked, int) {
             return Size{asked.x * 9 / 10, asked.y * 9 / 10};
         }},
        {"grows",
         [](Size asked, int) {
             return Size{asked.x + 60, asked.y + 7};
         }},
        {"squashes",
         [](Size asked, int) {
             return Size{asked.x, asked.y / 2};
         }},
    };
}

struct Action
{
    const char* name;
    std::function<void(KorvaneEditor&)> run;
    double storedZoomAfter; // < 0: the zoom from before
};

// Runs the message loop until the host and the window are quiet.
void settle()
{
    for (int i = 0; i < 5; ++i)
        controltest::runPendingMessages();
}

// The whole panel (and the drawer when open) lies in the window, at the largest scale that fits
// (a pixel of slack for the rounding of transformed bounds).
void expectFullyVisible(KorvaneEditor& editor, const std::string& where)
{
    const auto window = editor.getLocalBounds().toFloat().expanded(1.0f);
    const auto panel = editor.panel.getBoundsInParent().toFloat();
    EXPECT_TRUE(window.contains(panel)) << where << ": panel " << panel.toString() << " in " << window.toString();
    if (editor.sideOpen)
    {
        const auto* drawer = editor.sideComponent.getComponent();
        ASSERT_NE(drawer, nullptr) << where;
        const auto drawerArea = drawer->getBoundsInParent().toFloat();
        EXPECT_TRUE(window.contains(drawerArea)) << where << ": drawer " << drawerArea.toString();
    }
    const float scale = editor.panel.getTransform().mat00;
    const float across = static_cast<float>(editor.getWidth()) / ((editor.sideOpen ? 1290.0f : 1000.0f) * scale);
    const float down = static_cast<float>(editor.getHeight()) / (780.0f * scale);
    EXPECT_NEAR(juce::jmin(across, down), 1.0f, 1.0e-4f) << where << ": the panel fills one of the two sides";
    EXPECT_NEAR(editor.zoom * 0.8f, scale, 1.0e-4f) << where;
}

TEST(HostSize, EveryActionEndsWithinTwoRequestsFullyVisible)
{
    const Action actions[] = {
        {"170 % from the menu", [](KorvaneEditor& e) { e.onZoomChosen(6); }, 1.7},
        {"the zoom button", [](KorvaneEditor& e) { e.cycleZoom(); }, -1.0},
        {"70 % from the menu", [](KorvaneEditor& e) { e.onZoomChosen(1); }, 0.7},
        {"the drawer opens", [](KorvaneEditor& e) { e.setSideOpen(true); }, -1.0},
        {"the drawer closes", [](KorvaneEditor& e) { e.setSideOpen(false); }, -1.0},
        {"100 % from the menu", [](KorvaneEditor& e) { e.onZoomChosen(3); }, 1.0},
    };
    editortest::DisplayAreaGuard display;
    for (const auto& host : hosts())
    {
        KorvaneProcessor processor;
        auto editor = editortest::openEditor(processor);
        FakeHost fakeHost(*editor, host.rule);
        settle();
        expectFullyVisible(*editor, std::string(host.name) + ", opened");

        for (const auto& action : actions)
        {
            const std::string where = std::string(host.name) + ", " + action.name;
            const double zoomBefore = editortest::storedZoom(processor);
            const bool wasCycle = std::string(action.name) == "the zoom button";
            const float shownBefore = editor->zoom;
            fakeHost.requests = 0;
            action.run(*editor);
            settle();
            EXPECT_LE(fakeHost.requests, 2) << where;

            const int requestsSoFar = fakeHost.requests;
            settle();
            EXPECT_EQ(fakeHost.requests, requestsSoFar) << where << ": the exchange has ended";
            expectFullyVisible(*editor, where);

            const double expected = action.storedZoomAfter >= 0.0 ? action.storedZoomAfter
                                    : wasCycle                    ? ombry::ui::zoom::nextZoom(shownBefore)
                                                                  : zoomBefore;
            EXPECT_NEAR(static_cast<double>(editortest::storedZoom(processor)), expected, 1.0e-4) << where;
        }
        settle();
        editor->setSideOpen(false);
        settle();
    }
}

// A host that keeps the window at the size it had with the drawer open: the panel is scaled to the
// smaller ratio and shown whole, the rest is the window's background, and the zoom in the project
// does not grow from one opening to the next.
TEST(HostSize, AHostThatKeepsTheDrawersWidthNeitherClipsNorGrowsTheZoom)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    for (int opening = 0; opening < 3; ++opening)
    {
        const std::string where = "opening " + std::to_string(opening);
        auto editor = editortest::openEditor(processor);
        FakeHost fakeHost(*editor, [](Size asked, int) { return asked.x >= 1032 ? asked : Size{1032, 624}; });
        editor->setSideOpen(true);
        settle();
        ASSERT_EQ(sizeOf(*editor), Size(1032, 624)) << where;
        editor->setSideOpen(false);
        settle();
        EXPECT_EQ(sizeOf(*editor), Size(1032, 624)) << where << ": the host kept its size";
        expectFullyVisible(*editor, where);
        EXPECT_EQ(editor->panel.getBoundsInParent(), juce::Rectangle<int>(116, 0, 800, 624)) << where;

        editor->onZoomChosen(3); // "100 %": the host still refuses, nothing is cut off
        settle();
        expectFullyVisible(*editor, where + ", 100 %");
        EXPECT_NEAR(static_cast<double>(editortest::storedZoom(processor)), 1.0, 1.0e-4) << where;

        // The margins show the window's background.
        const auto picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        for (const auto at : {juce::Point<int>(40, 300), juce::Point<int>(1000, 300)})
            EXPECT_EQ(picture.getPixelAt(at.x, at.y), ombry::ui::Palette::windowBackground)
                << where << " at " << at.toString();
        if (opening == 0)
        {
            EXPECT_TRUE(editortest::savePng(picture, editortest::galleryFolder().getChildFile("host_kept_size.png")));
        }
        settle();
    }
}

// A host that answers a size and then keeps it: the user's choice stays in the project, and the
// next opening asks for it again.
TEST(HostSize, TheProjectKeepsTheUsersZoomNotTheHostsSize)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    {
        auto editor = editortest::openEditor(processor);
        FakeHost fakeHost(*editor, [](Size, int) { return Size{800, 624}; });
        editor->onZoomChosen(6);
        settle();
        EXPECT_EQ(sizeOf(*editor), Size(800, 624));
        EXPECT_EQ(editor->panel.controls.zoomButton.getButtonText(), "100%") << "what the window shows";
        EXPECT_NEAR(static_cast<double>(editortest::storedZoom(processor)), 1.7, 1.0e-4);
    }
    settle();
    auto reopened = editortest::openEditor(processor);
    EXPECT_EQ(sizeOf(*reopened), Size(1360, 1061));
}
} // namespace
