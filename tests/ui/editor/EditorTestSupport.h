#pragma once

#include "processor/KorvaneProcessor.h"
#include "ui/editor/KorvaneEditor.h"
#include "ui/kit/ControlTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Helpers for the window, panel and top bar tests.
namespace editortest
{
// Puts the window's display area back when a test is done with it; tests start with no display
// limit, so sizes are the window's own.
class DisplayAreaGuard
{
public:
    explicit DisplayAreaGuard(juce::Rectangle<int> area = {})
    {
        ombry::ui::usableDisplayArea = [area](juce::Component&) { return area; };
    }
    ~DisplayAreaGuard() { ombry::ui::usableDisplayArea = saved; }

private:
    std::function<juce::Rectangle<int>(juce::Component&)> saved = ombry::ui::usableDisplayArea;
};

inline juce::Point<int> sizeOf(const juce::Component& c)
{
    return {c.getWidth(), c.getHeight()};
}

inline juce::var storedZoom(KorvaneProcessor& processor)
{
    return processor.getParameterState()->state.getProperty("uiZoom");
}

inline void setStoredZoom(KorvaneProcessor& processor, const juce::var& value)
{
    processor.getParameterState()->state.setProperty("uiZoom", value, nullptr);
}

inline std::unique_ptr<KorvaneEditor> openEditor(KorvaneProcessor& processor)
{
    return std::make_unique<KorvaneEditor>(processor, *processor.getAutoRec());
}

inline bool savePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// The folder the gallery pictures go to: beside the test program.
inline juce::File galleryFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getChildFile("window_gallery");
    folder.createDirectory();
    return folder;
}
} // namespace editortest
