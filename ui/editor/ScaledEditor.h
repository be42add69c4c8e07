#pragma once

#include "platform/Platform.h"
#include "processor/ProcessorBase.h"
#include "ui/kit/HostParamMenu.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace ombry::ui
{
// Write time of "settings.json" last seen by any window's theme watch (all windows share it, so
// the first watch that sees a new write rebuilds the palette for all of them).
extern std::int64_t themeWatchSeenTime;

// The arithmetic of the window size, in one place.
namespace zoom
{
constexpr int designWidth = 1000;
constexpr int designHeight = 780;
// At zoom 1.0 the window shows the design at 0.8 of its size (800 x 624).
constexpr float baseScale = 0.8f;
constexpr float minimum = 0.7f;
constexpr float maximum = 1.8f;
constexpr int drawerWidth = 290;
// The sizes of the corner menu, in percent.
constexpr std::array<int, 6> menuPercentages{70, 85, 100, 120, 145, 170};

// The zoom a project stored as "uiZoom": 1.0 when absent, not a number or not finite; else
// clamped to minimum..maximum. Numbers restored from a project may come back as text.
float storedZoom(const juce::var& value);

// The window size for a zoom with the drawer's width (0 when closed), halves rounded away from zero.
juce::Point<int> sizeForZoom(float zoom, int openSideWidth);

// The zoom button's step: 1.0 -> 1.2 -> 1.45 -> 0.85 -> 1.0 (within 0.04); anything else -> 1.0.
float nextZoom(float zoom);

// The corner menu ticks a percentage within 2 of the zoom.
bool isTicked(float zoom, int percent);

struct Limits
{
    int minWidth, minHeight, maxWidth, maxHeight;
    double aspectRatio;
};
Limits limitsFor(int openSideWidth);

// Sizes within a pixel of each other count as the same (hosts round sizes for their displays).
bool sameSize(juce::Point<int> a, juce::Point<int> b);

// The largest size of the same proportions that fits the display area (unchanged when it fits
// or the area is empty), never below the minimum of the limits.
juce::Point<int> fitToArea(juce::Point<int> size, juce::Rectangle<int> area, const Limits& limits);
} // namespace zoom

// The usable area of the display that shows a window (its own display once on screen, else the
// main one); empty when there is none. Tests put their own screen in its place.
extern std::function<juce::Rectangle<int>(juce::Component&)> usableDisplayArea;

// One step of a theme watch: picks up a theme change written into "settings.json" by any of the
// maker's plug-ins (rebuilding the shared palette once), and returns true when the palette moved on
// since `generation`, which it then updates.
bool themeWatchStep(int& generation);

// Switches the kit's themed look on before the window's look and feel is built.
struct ThemedLookSwitch
{
    ThemedLookSwitch();
};

// The plug-in window: a panel laid out at the design size and shown scaled, zoomable from the
// corner menu, the zoom button or the corner resizer, with a slot for a drawer on the right that
// widens the window, a theme watch, and the Space key passed on to the host. P is the panel type;
// it must have a top bar `controls` with a `zoomButton`. Message thread only.
template <typename P> class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    template <typename... PanelArgs>
    explicit ScaledEditor(ProcessorBase& p, PanelArgs&&... panelArgs)
        : juce::AudioProcessorEditor(p), processor(p), panel(p, std::forward<PanelArgs>(panelArgs)...)
    {
        forwardSpace = [](void* nativeWindow)
        { return nativeWindow != nullptr && platform::forwardSpaceToHost(nativeWindow); };
        spaceKeyUp = [] { return platform::isSpaceKeyUp(); };
        millisecondClock = [] { return juce::Time::getMillisecondCounter(); };
        cornerDragged = [this] { return resizableCorner != nullptr && resizableCorner->isMouseButtonDown(); };

        const float z = zoom::storedZoom(stateTree().getProperty("uiZoom"));

        setLookAndFeel(&lookAndFeel);
        setWantsKeyboardFocus(true);
        addAndMakeVisible(panel);

        hostParamMenu.state = processor.getParameterState();
        hostParamMenu.root = this;
        themeWatch.editor = this;
        themeWatch.startTimer(500);
        addMouseListener(&hostParamMenu, true);
        zoomMenu.editor = this;
        addMouseListener(&zoomMenu, true);

        panel.controls.zoomButton.onClick = [this] { cycleZoom(); };

        setResizable(false, true);
        updateLimits();

        ready = true;
        const auto size = zoom::sizeForZoom(z, 0);
        setScaledSize(size.x, size.y);
    }

    ~ScaledEditor() override
    {
        themeWatch.stopTimer();
        themeWatch.editor = nullptr;
        clearSide();
        if (splashFlag != nullptr && *splashFlag)
            stateTree().setProperty("splash_done", true, nullptr);
        removeMouseListener(&hostParamMenu);
        removeMouseListener(&zoomMenu);
        setLookAndFeel(nullptr);
    }

    // ---- size -----------------------------------------------------------------------------

    // Asks for a window size (fitted to the display) and takes it.
    void setScaledSize(int w, int h)
    {
        const auto limits = zoom::limitsFor(openSideWidth());
        const auto fitted = zoom::fitToArea({w, h}, usableDisplayArea(*this), limits);
        // A size the display cannot hold keeps the zoom the user asked for in the project.
        offeredZoom =
            fitted != juce::Point<int>(w, h) ? static_cast<float>(w) / fullDesignWidth() / zoom::baseScale : 0.0f;
        revertedFrom = {};
        requestedWidth = fitted.x;
        requestedHeight = fitted.y;
        const juce::ScopedValueSetter<bool> applying(applyingSize, true);
        setBounds(getX(), getY(), fitted.x, fitted.y);
    }

    void updateLimits()
    {
        const auto limits = zoom::limitsFor(openSideWidth());
        // JUCE fits the bounds to the new limits at once, still with the old proportions: that
        // passing size is neither reverted nor stored.
        const juce::ScopedValueSetter<bool> applying(applyingSize, true);
        const juce::ScopedValueSetter<bool> holding(holdZoomStore, true);
        setResizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
        if (auto* constrainer = getConstrainer())
            constrainer->setFixedAspectRatio(limits.aspectRatio);
    }

    void showZoomMenu()
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel(&lookAndFeel);
        menu.addSectionHeader(isFrench() ? juce::String::fromUTF8("Taille de la fenêtre") : "Window size");
        for (size_t i = 0; i < zoom::menuPercentages.size(); ++i)
        {
            const int percent = zoom::menuPercentages[i];
            menu.addItem(static_cast<int>(i) + 1, juce::String(percent) + " %", true, zoom::isTicked(zoom, percent));
        }
        juce::Component::SafePointer<ScaledEditor> safe(this);
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                           [safe](int result)
                           {
                               if (safe != nullptr)
                                   safe->onZoomChosen(result);
                           });
    }

    void onZoomChosen(int result)
    {
        if (result < 1 || result > static_cast<int>(zoom::menuPercentages.size()))
            return;
        const float f = static_cast<float>(zoom::menuPercentages[(size_t)result - 1]) / 100.0f;
        const auto size = zoom::sizeForZoom(f, openSideWidth());
        setScaledSize(size.x, size.y);
    }

    void cycleZoom()
    {
        const auto size = zoom::sizeForZoom(zoom::nextZoom(zoom), openSideWidth());
        setScaledSize(size.x, size.y);
    }

    // ---- the drawer slot -------------------------------------------------------------------

    // Puts a drawer on the right (hidden until opened); the window does not own it.
    void registerSide(juce::Component& drawer, int width = zoom::drawerWidth)
    {
        sideComponent = &drawer;
        sideWidth = width;
        addChildComponent(drawer);
        drawer.setVisible(sideOpen);
        if (splash != nullptr)
            splash->toFront(false);
        resized();
    }

    // Forgets the drawer (before it is destroyed), leaving the window's size alone.
    void clearSide()
    {
        if (auto* drawer = sideComponent.getComponent())
            removeChildComponent(drawer);
        sideComponent = nullptr;
        sideWidth = 0;
        sideOpen = false;
    }

    // Shows or hides the drawer and widens or narrows the window at the same scale.
    void setSideOpen(bool open)
    {
        if (sideComponent == nullptr || open == sideOpen)
            return;
        const int height = getHeight();
        const float s = static_cast<float>(height) / static_cast<float>(zoom::designHeight);
        sideOpen = open;
        sideComponent->setVisible(open);
        updateLimits();
        setScaledSize(juce::roundToInt(static_cast<float>(zoom::designWidth + (open ? sideWidth : 0)) * s), height);
    }

    // ---- the splash slot -------------------------------------------------------------------

    // Puts the splash over the whole window, above the panel; `flag` is the processor's splash
    // flag, stored as "splash_done" when the window closes with it set.
    void installSplash(std::unique_ptr<juce::Component> component, bool* flag)
    {
        splash = std::move(component);
        splashFlag = flag;
        if (splash != nullptr)
        {
            addChildComponent(*splash);
            splash->toFront(false);
            splash->setBounds(getLocalBounds());
        }
    }

    // ---- juce::Component -------------------------------------------------------------------

    bool keyPressed(const juce::KeyPress& key) override
    {
        const auto mods = key.getModifiers();
        if (key.getKeyCode() != juce::KeyPress::spaceKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
            return false;

        const std::uint32_t now = millisecondClock();
        // Auto-repeats of a held key come well within 1.2 s of each other: the host gets one press.
        if (!(spaceHeld && now - lastSpaceMs <= 1200u))
        {
            auto* peer = getPeer();
            spaceForwarded = forwardSpace(peer != nullptr ? peer->getNativeHandle() : nullptr);
        }
        lastSpaceMs = now;
        spaceHeld = true;
        // A Space the host could not be handed is left unconsumed: swallowing it would stop the
        // host's transport from ever seeing it.
        return spaceForwarded;
    }

    bool keyStateChanged(bool isKeyDown) override
    {
        if (!isKeyDown && spaceKeyUp())
            spaceHeld = false;
        return false;
    }

    void resized() override
    {
        if (!applyingSize && requestedWidth > 0)
        {
            const juce::Point<int> current{getWidth(), getHeight()};
            if (!zoom::sameSize(current, {requestedWidth, requestedHeight}))
            {
                // A corner drag, or a host that answers our revert with its size again (one that
                // caps the window to its screen, say), gets its size; any other resize is undone
                // once, on the next turn of the message loop.
                if (cornerDragged() || current == revertedFrom)
                    adoptCurrentSize();
                else
                    revertLater(current);
            }
        }

        const float s = static_cast<float>(requestedWidth > 0 ? requestedWidth : getWidth()) / fullDesignWidth();
        zoom = s / zoom::baseScale;

        const auto transform = juce::AffineTransform::scale(s);
        panel.setTransform(transform);
        panel.setBounds(0, 0, zoom::designWidth, zoom::designHeight);
        if (auto* drawer = sideComponent.getComponent())
        {
            drawer->setTransform(transform);
            drawer->setBounds(zoom::designWidth, 0, sideWidth, zoom::designHeight);
        }
        if (splash != nullptr)
            splash->setBounds(getLocalBounds());

        panel.controls.zoomButton.setButtonText(juce::String(juce::roundToInt(zoom * 100.0f)) + "%");

        if (ready && !holdZoomStore)
            stateTree().setProperty("uiZoom", static_cast<double>(offeredZoom > 0.0f ? offeredZoom : zoom), nullptr);
    }

    // Re-applies the palette after a theme change.
    void applyTheme()
    {
        lookAndFeel.applyPalette();
        sendLookAndFeelChange();
        repaint();
    }

    // ---- state ---------------------------------------------------------------------------

    class ThemeWatch : public juce::Timer
    {
    public:
        ~ThemeWatch() override { stopTimer(); }
        void timerCallback() override
        {
            if (themeWatchStep(generation) && editor != nullptr)
                editor->applyTheme();
        }
        ScaledEditor* editor = nullptr;
        int generation = paletteGeneration;
    };

    class ZoomMenu : public juce::MouseListener
    {
    public:
        void mouseDown(const juce::MouseEvent& e) override
        {
            if (editor == nullptr || !e.mods.isRightButtonDown())
                return;
            const auto p = e.getEventRelativeTo(editor).position;
            if (p.x > static_cast<float>(editor->getWidth() - 28) && p.y > static_cast<float>(editor->getHeight() - 28))
                editor->showZoomMenu();
        }
        ScaledEditor* editor = nullptr;
    };

    // Seams: the Space forwarding (given the peer's native window, null without one; true when
    // the host was handed the key), the key
    // state, the millisecond clock and whether the user is dragging the corner resizer.
    std::function<bool(void*)> forwardSpace;
    std::function<bool()> spaceKeyUp;
    std::function<std::uint32_t()> millisecondClock;
    std::function<bool()> cornerDragged;

    // Held safely: the drawer may go before the window forgets it.
    juce::Component::SafePointer<juce::Component> sideComponent;
    int sideWidth = 0;
    int requestedWidth = 0, requestedHeight = 0;
    bool applyingSize = false;
    bool sideOpen = false;
    bool spaceHeld = false;
    // Whether the press being held was handed to the host (its repeats are consumed alike).
    bool spaceForwarded = false;
    std::uint32_t lastSpaceMs = 0;
    ProcessorBase& processor;
    const int designWidth = zoom::designWidth, designHeight = zoom::designHeight;
    float zoom = 1.0f;
    bool ready = false;
    // The zoom asked for when the display could not hold it (0 otherwise): what "uiZoom" keeps.
    float offeredZoom = 0.0f;
    // The host's size that was last undone.
    juce::Point<int> revertedFrom;
    bool holdZoomStore = false;
    bool* splashFlag = nullptr;

    ThemedLookSwitch themedLook;
    LookAndFeel lookAndFeel;
    P panel;
    std::unique_ptr<juce::Component> splash;
    HostParamMenu hostParamMenu;
    ZoomMenu zoomMenu;
    juce::TooltipWindow tooltipWindow{this};
    ThemeWatch themeWatch;

private:
    juce::ValueTree stateTree()
    {
        auto* state = processor.getParameterState();
        return state != nullptr ? state->state : juce::ValueTree();
    }

    int openSideWidth() const { return sideOpen && sideComponent != nullptr ? sideWidth : 0; }
    float fullDesignWidth() const { return static_cast<float>(zoom::designWidth + openSideWidth()); }

    void adoptCurrentSize()
    {
        requestedWidth = getWidth();
        requestedHeight = getHeight();
        offeredZoom = 0.0f;
        revertedFrom = {};
    }

    void revertLater(juce::Point<int> hostSize)
    {
        revertedFrom = hostSize;
        juce::Component::SafePointer<ScaledEditor> safe(this);
        juce::MessageManager::callAsync(
            [safe]
            {
                if (safe == nullptr || safe->requestedWidth <= 0 ||
                    zoom::sameSize({safe->getWidth(), safe->getHeight()},
                                   {safe->requestedWidth, safe->requestedHeight}))
                    return;
                const juce::ScopedValueSetter<bool> applying(safe->applyingSize, true);
                safe->setBounds(safe->getX(), safe->getY(), safe->requestedWidth, safe->requestedHeight);
            });
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaledEditor)
};
} // namespace ombry::ui
