#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace ombry::ui;
using editortest::sizeOf;

TEST(ScaledEditor, OpensAtTheStoredZoom)
{
    struct Case
    {
        juce::var stored;
        juce::Point<int> size;
        const char* button;
    };
    const Case cases[] = {
        {juce::var(), {800, 624}, "100%"},
        {2.5, {1440, 1123}, "180%"},
        {0.5, {560, 437}, "70%"},
        {1.2, {960, 749}, "120%"},
        {"1.45", {1160, 905}, "145%"},
        {std::numeric_limits<double>::quiet_NaN(), {800, 624}, "100%"},
        {std::numeric_limits<double>::infinity(), {800, 624}, "100%"},
        {"abc", {800, 624}, "100%"},
        {"", {800, 624}, "100%"},
    };
    editortest::DisplayAreaGuard display;
    for (const auto& c : cases)
    {
        KorvaneProcessor processor;
        editortest::setStoredZoom(processor, c.stored);
        auto editor = editortest::openEditor(processor);
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(sizeOf(*editor), c.size);
        EXPECT_EQ(editor->panel.controls.zoomButton.getButtonText(), c.button);
        const double stored = editortest::storedZoom(processor);
        EXPECT_TRUE(std::isfinite(stored));
        EXPECT_NEAR(stored, editor->zoom, 1.0e-6);
    }
}
} // namespace
