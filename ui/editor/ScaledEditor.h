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
#include <cmath>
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

        chosenZoom = zoom::storedZoom(processor.getStateProperty("uiZoom"));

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
        // The limits once through JUCE, which marks the window resizable by the host; later
        // changes go to the constrainer alone (see updateLimits).
        const auto limits = zoom::limitsFor(0);
        {
            const juce::ScopedValueSetter<bool> applying(applyingSize, true);
            setResizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
        }
        updateLimits();

        ready = true;
        storeChosenZoom();
        const auto size = zoom::sizeForZoom(chosenZoom, 0);
        setScaledSize(size.x, size.y);
    }

    ~ScaledEditor() override
    {
        // A menu left open outlives its target (JUCE only notices the target changing, and a
        // deleted one reads as unchanged) and keeps the look and feel's fonts: close them all.
        juce::PopupMenu::dismissAllActiveMenus();
        themeWatch.stopTimer();
        themeWatch.editor = nullptr;
        clearSide();
        removeMouseListener(&hostParamMenu);
        removeMouseListener(&zoomMenu);
        setLookAndFeel(nullptr);
    }

    // ---- size -----------------------------------------------------------------------------

    // Asks the host for a window size (fitted to the display): the start of an exchange of sizes
    // that ends after at most `sizeRequestsPerAction` requests, whatever the host answers.
    void setScaledSize(int w, int h)
    {
        const auto fitted = zoom::fitToArea({w, h}, usableDisplayArea(*this), zoom::limitsFor(openSideWidth()));
        requestedWidth = fitted.x;
        requestedHeight = fitted.y;
        sizeRequestsLeft = sizeRequestsPerAction;
        requestSize();
    }

    // The limits and proportions for the drawer's state. They go to the constrainer only: JUCE's
    // own call would also refit the window at once to the old proportions, a size the host would
    // be asked for in passing.
    void updateLimits()
    {
        const auto limits = zoom::limitsFor(openSideWidth());
        if (auto* constrainer = getConstrainer())
        {
            constrainer->setSizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
            constrainer->setFixedAspectRatio(limits.aspectRatio);
        }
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
        chooseZoom(static_cast<float>(zoom::menuPercentages[(size_t)result - 1]) / 100.0f);
    }

    void cycleZoom() { chooseZoom(zoom::nextZoom(zoom)); }

    // The user's choice of zoom: kept in the project and asked of the host.
    void chooseZoom(float z)
    {
        chosenZoom = juce::jlimit(zoom::minimum, zoom::maximum, z);
        storeChosenZoom();
        const auto size = zoom::sizeForZoom(chosenZoom, openSideWidth());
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
        // The scale the panel is shown at now, whatever size the host keeps.
        const float s = contentScale();
        sideOpen = open;
        sideComponent->setVisible(open);
        updateLimits();
        setScaledSize(juce::roundToInt(fullDesignWidth() * s),
                      juce::roundToInt(static_cast<float>(zoom::designHeight) * s));
    }

    // ---- the splash slot -------------------------------------------------------------------

    // Puts the splash over the whole window, above the panel; `flag` is the processor's splash
    // flag. The project is marked through markSplashShown once the splash has really started.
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
        if (!applyingSize && requestedWidth > 0 && !zoom::sameSize(currentSize(), {requestedWidth, requestedHeight}))
        {
            if (cornerDragged())
                adoptDraggedSize();
            else if (sizeRequestsLeft > 0)
                revertLater();
            // Otherwise the host keeps its size: the panel is fitted into it below, and the zoom
            // the user chose stays what the project keeps.
        }
        layOutContent();
    }

    // The window's background around the panel when the host keeps a size of other proportions.
    void paint(juce::Graphics& g) override { g.fillAll(Palette::windowBackground); }

    // The scale the panel (and the drawer) is shown at: the largest at which the whole of it fits
    // the window.
    float contentScale() const
    {
        const float w = static_cast<float>(getWidth()) / fullDesignWidth();
        const float h = static_cast<float>(getHeight()) / static_cast<float>(zoom::designHeight);
        return juce::jmax(0.0f, juce::jmin(w, h));
    }

    // Where the panel and the drawer lie in the window, in the window's pixels.
    juce::Rectangle<float> contentArea() const
    {
        const float s = contentScale();
        const float w = fullDesignWidth() * s, h = static_cast<float>(zoom::designHeight) * s;
        const auto x = std::floor((static_cast<float>(getWidth()) - w) * 0.5f);
        const auto y = std::floor((static_cast<float>(getHeight()) - h) * 0.5f);
        return {juce::jmax(0.0f, x), juce::jmax(0.0f, y), w, h};
    }

    // Marks the project: its splash has been seen on screen, and a project saved from now on
    // shows it no more. Hosts build windows that never reach the screen, so this waits for the
    // splash to start.
    void markSplashShown()
    {
        if (splashFlag != nullptr)
            *splashFlag = true;
        processor.setStateProperty("splash_done", true);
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
    // The zoom the user chose (or the project opened with): what "uiZoom" keeps, whatever size
    // the display or the host allows.
    float chosenZoom = 1.0f;
    // One user action asks the host for its size, and may undo one answer of the host; whatever
    // the host answers after that stays. This ends any exchange of sizes, whatever a host does.
    static constexpr int sizeRequestsPerAction = 2;
    int sizeRequestsLeft = 0;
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
    int openSideWidth() const { return sideOpen && sideComponent != nullptr ? sideWidth : 0; }
    float fullDesignWidth() const { return static_cast<float>(zoom::designWidth + openSideWidth()); }

    juce::Point<int> currentSize() const { return {getWidth(), getHeight()}; }

    // The one place that writes the user's zoom into the project.
    void storeChosenZoom()
    {
        if (ready)
            processor.setStateProperty("uiZoom", static_cast<double>(chosenZoom));
    }

    void requestSize()
    {
        --sizeRequestsLeft;
        const bool sameAsNow = currentSize() == juce::Point<int>(requestedWidth, requestedHeight);
        const juce::ScopedValueSetter<bool> applying(applyingSize, true);
        setBounds(getX(), getY(), requestedWidth, requestedHeight);
        // The drawer may have opened or closed in a window whose size stays.
        if (sameAsNow)
            layOutContent();
    }

    // The user dragged the corner: the new size is their choice.
    void adoptDraggedSize()
    {
        requestedWidth = getWidth();
        requestedHeight = getHeight();
        sizeRequestsLeft = sizeRequestsPerAction - 1;
        chosenZoom = juce::jlimit(zoom::minimum, zoom::maximum, contentScale() / zoom::baseScale);
        storeChosenZoom();
    }

    // A host's size is undone on the next turn of the message loop, while the exchange allows it.
    void revertLater()
    {
        --sizeRequestsLeft;
        juce::Component::SafePointer<ScaledEditor> safe(this);
        juce::MessageManager::callAsync(
            [safe]
            {
                if (safe == nullptr || safe->requestedWidth <= 0 ||
                    zoom::sameSize(safe->currentSize(), {safe->requestedWidth, safe->requestedHeight}))
                    return;
                const juce::ScopedValueSetter<bool> applying(safe->applyingSize, true);
                safe->setBounds(safe->getX(), safe->getY(), safe->requestedWidth, safe->requestedHeight);
            });
    }

    void layOutContent()
    {
        const float s = contentScale();
        zoom = s / zoom::baseScale;
        const auto area = contentArea();
        const auto transform = juce::AffineTransform::scale(s).translated(area.getX(), area.getY());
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
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaledEditor)
};
} // namespace ombry::ui
