#pragma once

#include <array>
#include <vector>

// The product panel's and the chain strip's constant texts: the three effect modules, the labels
// and tooltips of every control, the two windows of each page in the simple and the advanced view,
// and the nine echo divisions. Texts are UTF-8 literals; read them with juce::String::fromUTF8.

// One effect module; its row index is the panel's page.
struct KorvaneModule
{
    const char* titleEn;
    const char* titleFr;
    const char* onParamId; // the module's on/off switch
    const char* iconName;  // section icon
    int accentIndex;       // into ombry::ui::accentColours
    const char* descEn;
    const char* descFr;
};

// The texts of one control.
struct KorvaneParamText
{
    const char* paramId;
    const char* labelEn;
    const char* labelFr;
    const char* tipEn;
    const char* tipFr;
};

// One titled window of a page; no ids for the echo's division row.
struct KorvaneSection
{
    const char* titleEn;
    const char* titleFr;
    std::vector<const char*> paramIds; // in display order
};

// One echo division, in the order of the choices of "dly_time".
struct KorvaneDelayDivision
{
    const char* label;
    const char* nameEn;
    const char* nameFr;
    float normalised; // the value of "dly_time" the pill sets
};

constexpr int numKorvanePages = 3;
constexpr int numKorvaneParamTexts = 31;
constexpr int numKorvaneDelayDivisions = 9;

extern const std::array<KorvaneModule, numKorvanePages> korvaneModules;
// In the order the panel creates its knobs; "mix" and "sortie" are the two pill sliders.
extern const std::array<KorvaneParamText, numKorvaneParamTexts> korvaneParamTexts;
extern const std::array<KorvaneDelayDivision, numKorvaneDelayDivisions> korvaneDelayDivisions;

// The parameters the panel reaches outside the knob windows: the echo division pills, the
// "UP FRONT" toggle and the two pill sliders.
extern const char* const delayTimeParamId;
extern const char* const upFrontParamId;
extern const char* const outputParamId;
extern const char* const mixParamId;

// The titles that steer the panel: the window that carries the "UP FRONT" toggle, and the echo's
// division row. Neither opens the advanced view.
extern const char* const layersSectionTitle;
extern const char* const timeSectionTitle;

// The page's two windows; pages other than 0 and 1 give page 2's. Built on first use.
const std::vector<KorvaneSection>& simpleViewSections(int page);
const std::vector<KorvaneSection>& advancedViewSections(int page);

// The row of korvaneParamTexts for an id, or null.
const KorvaneParamText* findKorvaneParamText(const char* paramId);

// A window the user may click to open the advanced view: it has parameters and is not "Layers".
bool isClickableSection(const KorvaneSection& section);
