#pragma once

#include "ui/kit/Settings.h"
#include "ui/kit/Theming.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <initializer_list>

// The five colour themes shared by all of the maker's plug-ins: the rule-based recolouring of any
// base colour, the palette of named colours rebuilt from it, the accent table and the caches the
// painters read. Message thread only.
namespace ombry::ui
{
// The theme painters use; -1 until first read from the settings.
extern int cachedThemeIndex;
// Raised after each palette rebuild that follows a theme change, so open windows know to repaint.
extern int paletteGeneration;

namespace Palette
{
extern juce::Colour text;
extern juce::Colour textSoft;
extern juce::Colour textMuted;
extern juce::Colour textOn;
extern juce::Colour accent;
extern juce::Colour accentSoft;
extern juce::Colour menuHighlight;
extern juce::Colour windowBackground;
extern juce::Colour control;
extern juce::Colour controlActive;
extern juce::Colour outline;
extern juce::Colour well;
extern juce::Colour alertBackground;
extern juce::Colour recordRed;
extern juce::Colour knobIndicator;
extern juce::Colour cardTop;
extern juce::Colour cardBottom;
extern juce::Colour cardText;
extern juce::Colour cardTextDim;
} // namespace Palette

// Colours no theme changes.
namespace classicColours
{
inline const juce::Colour white{0xffffffff};
inline const juce::Colour black{0xff000000};
inline const juce::Colour accent{0xff4aa8ff};
inline const juce::Colour accentLight{0xffbfe3ff};
inline const juce::Colour red{0xffff3b30};
inline const juce::Colour text{0xfff2f1ee};
inline const juce::Colour textMuted{0xff8a8994};
} // namespace classicColours

constexpr int numAccentColours = 17;
// Base colours that tell modules and sections apart; read them through accentColour().
extern const std::array<juce::uint32, numAccentColours> accentColours;

constexpr int numThemes = 5;
extern const std::array<Txt, numThemes> themeNames;
extern const std::array<Txt, numThemes> themeDescriptions;

// The theme of every drawing: the cached theme (filled first when empty) when theming is on, else 0.
int effectiveTheme();

// The counterpart of c in the given theme; theme 0 or below returns c itself.
juce::Colour recolourForTheme(juce::Colour c, int theme);

// Hue wrapped into 0..1, saturation and brightness clamped, then JUCE's HSB conversion.
juce::Colour hsbColour(float hue, float saturation, float brightness, float alpha);

// c recoloured for the effective theme (fills the theme cache first when it is empty).
juce::Colour themed(juce::Colour c);

// Accent i (clamped to 0..16) recoloured for the effective theme.
juce::Colour accentColour(int index);

// Recomputes every palette entry for the effective theme, always from the base values.
void rebuildPalette();

// The contrast ratio of two colours as people read it (1 to 21, alpha ignored): 3 is the least
// for large or bold text, 4.5 for body text.
double contrastRatio(juce::Colour a, juce::Colour b);

// `preferred` when it keeps at least `minimum` against every one of `backgrounds`; otherwise the
// nearest darker (or, on dark backgrounds, lighter) tone of it that does.
juce::Colour readableTone(juce::Colour preferred, std::initializer_list<juce::Colour> backgrounds,
                          double minimum = 3.0);

// The colour of text that lights up under the mouse on a module card: the accent where it reads
// on the card's face, else a readable tone of it (the amber of the base theme vanishes on steel).
juce::Colour cardHoverText();
} // namespace ombry::ui
