#pragma once

#include "ui/kit/Themes.h"

// Puts the kit's process-wide theme state back the way it was when a test is done with it.
class KitThemeGuard
{
public:
    KitThemeGuard() = default;
    ~KitThemeGuard()
    {
        ombry::ui::themingEnabled = savedSwitch;
        ombry::ui::cachedThemeIndex = savedTheme;
        ombry::ui::rebuildPalette();
    }

    // Turns theming on in the given theme and rebuilds the palette for it.
    static void useTheme(int theme)
    {
        ombry::ui::themingEnabled = true;
        ombry::ui::cachedThemeIndex = theme;
        ombry::ui::rebuildPalette();
    }

private:
    bool savedSwitch = ombry::ui::themingEnabled;
    int savedTheme = ombry::ui::cachedThemeIndex;
};
