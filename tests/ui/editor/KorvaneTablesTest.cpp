/*
 * Checks the panel's static tables against themselves and against a live processor. The first
 * tests walk the texts, pages and windows of both views for missing wording, broken UTF-8,
 * duplicate ids and wrong fallbacks. The later ones build a processor and hold its parameters
 * against the ids and numbers the tables carry, in both directions: an id without a parameter
 * fails, and so does a parameter without a control. The helpers turn the tables' raw char pointers
 * into JUCE strings and sort parameters by their JUCE class. A new parameter, knob or division
 * therefore has to be entered here and in the tables together.
 */
#include "ui/editor/KorvaneTables.h"
#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
// The tables hold UTF-8 bytes, which the plain juce::String constructor would not decode, so
// comparisons go through here. A null text becomes an empty string.
juce::String utf8(const char* text)
{
    return text != nullptr ? juce::String::fromUTF8(text) : juce::String();
}

bool nonEmpty(const char* text)
{
    return text != nullptr && utf8(text).isNotEmpty();
}

// What a control needs from its parameter: a knob or pill slider a range, a toggle two states, the
// division pills a list.
enum class Kind
{
    continuous,
    boolean,
    choice
};

Kind kindOf(juce::AudioProcessorParameter& p)
{
    if (dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr)
        return Kind::boolean;
    if (dynamic_cast<juce::AudioParameterChoice*>(&p) != nullptr)
        return Kind::choice;
    // A parameter of some other class fails the test but is still reported as continuous, so the
    // caller can go on and name its id.
    EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(&p), nullptr);
    return Kind::continuous;
}

// Every parameter of the product, by id.
std::map<std::string, juce::AudioProcessorParameter*> parametersOf(KorvaneProcessor& processor)
{
    // Parameters without an id are left out and two with the same id fall into one entry, so
    // either case lowers the size that the reachability test compares with 41.
    std::map<std::string, juce::AudioProcessorParameter*> byId;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(p))
            byId[withId->paramID.toStdString()] = p;
    return byId;
}
} // namespace

TEST(KorvaneTables, EveryTextExistsInBothLanguages)
{
    for (const auto& m : korvaneModules)
    {
        EXPECT_TRUE(nonEmpty(m.titleEn) && nonEmpty(m.titleFr) && nonEmpty(m.descEn) && nonEmpty(m.descFr))
            << m.onParamId;
        EXPECT_TRUE(nonEmpty(m.iconName));
    }
    for (const auto& t : korvaneParamTexts)
        EXPECT_TRUE(nonEmpty(t.labelEn) && nonEmpty(t.labelFr) && nonEmpty(t.tipEn) && nonEmpty(t.tipFr)) << t.paramId;
    for (const auto& d : korvaneDelayDivisions)
        EXPECT_TRUE(nonEmpty(d.label) && nonEmpty(d.nameEn) && nonEmpty(d.nameFr)) << d.label;
    // The views are taken by address, so the loop reads the tables' own vectors instead of copies.
    for (int page = 0; page < numKorvanePages; ++page)
        for (const auto* sections : {&simpleViewSections(page), &advancedViewSections(page)})
            for (const auto& s : *sections)
                EXPECT_TRUE(nonEmpty(s.titleEn) && nonEmpty(s.titleFr)) << page;
}

TEST(KorvaneTables, FrenchTextsKeepTheirCharacters)
{
    // The two bytes C3 A9 are one accented e in UTF-8; text decoded as Latin-1 would show two
    // characters and fail here.
    EXPECT_EQ(utf8(korvaneModules[0].titleFr), juce::String::fromUTF8("R\xc3\xa9verb"));
    EXPECT_EQ(utf8(simpleViewSections(0)[0].titleFr), juce::String::fromUTF8("R\xc3\xa9verbe"));
    // The ellipsis and the middle dot are single characters, not three dots or a stray byte.
    EXPECT_TRUE(utf8(korvaneModules[0].descFr).containsChar(0x2026));
    EXPECT_TRUE(utf8(findKorvaneParamText("space_width")->tipEn).containsChar(0x00b7));
    EXPECT_TRUE(utf8(findKorvaneParamText("space_width")->tipFr).containsChar(0x00b7));
    // The literal is cut in two because a hex escape takes in each hex digit that follows it:
    // written in one piece, the last letter e would become part of the escape.
    EXPECT_EQ(utf8(korvaneDelayDivisions[2].nameFr), juce::String::fromUTF8("Croche point\xc3\xa9"
                                                                            "e"));
}

TEST(KorvaneTables, PagesOutsideTheRangeShowTheSpacePage)
{
    // One value inside the range and others beyond both ends. Comparing addresses demands the very
    // same table, not an equal copy.
    for (int page : {2, 7, -1, 1000})
    {
        EXPECT_EQ(&simpleViewSections(page), &simpleViewSections(2)) << page;
        EXPECT_EQ(&advancedViewSections(page), &advancedViewSections(2)) << page;
    }
    // The titles tie the fallback to known content, so the addresses above cannot agree on a wrong
    // table.
    EXPECT_STREQ(simpleViewSections(7)[0].titleEn, "Amount");
    EXPECT_STREQ(simpleViewSections(-1)[1].titleEn, "Room");
}

TEST(KorvaneTables, WindowsOfEachViewHoldEachIdOnceAndOnlyTheLayersAndTimeWindowsAreNotClickable)
{
    for (int page = 0; page < numKorvanePages; ++page)
    {
        for (const auto* sections : {&simpleViewSections(page), &advancedViewSections(page)})
        {
            // Fatal, because the layout of each view is expected to be exactly two windows.
            ASSERT_EQ(sections->size(), 2u);
            // Starts empty for each view: an id may be shown in both the simple and the advanced
            // view, but not twice within one.
            std::set<std::string> seen;
            for (const auto& s : *sections)
            {
                for (const char* id : s.paramIds)
                {
                    EXPECT_TRUE(seen.insert(id).second) << id << " twice on page " << page;
                    EXPECT_NE(findKorvaneParamText(id), nullptr) << id;
                }
                const std::string title = s.titleEn;
                // The English title decides the expected answer, so renaming one of these two
                // windows needs a change here as well.
                EXPECT_EQ(isClickableSection(s), title != "Layers" && title != "Time") << title;
            }
        }
    }
}

TEST(KorvaneTables, DivisionsFollowTheEchoTimeChoices)
{
    KorvaneProcessor processor;
    auto* time = dynamic_cast<juce::AudioParameterChoice*>(processor.getParameterState()->getParameter("dly_time"));
    ASSERT_NE(time, nullptr);
    // Fatal, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(time->choices.size(), numKorvaneDelayDivisions);
    for (int i = 0; i < numKorvaneDelayDivisions; ++i)
    {
        const auto& d = korvaneDelayDivisions[static_cast<size_t>(i)];
        // The choices lie evenly on 0 to 1, so a step of 0.125 fits nine of them: index 3 is
        // stored as 0.375 and converts back to 3. Eighths are exact in a float, which lets the
        // next check compare without a tolerance.
        EXPECT_FLOAT_EQ(d.normalised, static_cast<float>(i) * 0.125f);
        EXPECT_EQ(time->convertFrom0to1(d.normalised), static_cast<float>(i)) << d.label;
        // getText is private in the choice class and public in its base, hence the cast. The text
        // must equal the choice with the same index, which catches a table in a different order.
        EXPECT_EQ(static_cast<juce::AudioProcessorParameter&>(*time).getText(d.normalised, 64), time->choices[i])
            << d.label;
    }
}

// Every one of the product's parameters is reached by a control of the panel or the top bar,
// or is deliberately left to the host; every id the tables name exists with the kind its
// control needs.
TEST(KorvaneTables, EveryParameterIsReachableOrDeliberatelyHostOnly)
{
    KorvaneProcessor processor;
    auto parameters = parametersOf(processor);
    // A new parameter stops the test here until someone decides whether it gets a control or joins
    // the host-only list.
    ASSERT_EQ(parameters.size(), 41u);

    // The control that reaches each id, by name. The checks on texts and on host-only ids below
    // read it, so the order of the loops matters.
    std::map<std::string, std::string> reachedBy;
    auto reach = [&](const std::string& id, const std::string& how, Kind kind)
    {
        auto found = parameters.find(id);
        // Inside a lambda a fatal assertion leaves only the lambda, so one unknown id does not
        // keep the others from being checked.
        ASSERT_NE(found, parameters.end()) << id << " (" << how << ")";
        EXPECT_EQ(kindOf(*found->second), kind) << id << " (" << how << ")";
        // emplace keeps the first entry. The same id reached again in the same way is fine, as
        // with a knob in both views; a second kind of control for it is a failure.
        const auto [where, added] = reachedBy.emplace(id, how);
        EXPECT_TRUE(added || where->second == how) << id << " reached by " << where->second << " and " << how;
    };

    for (int page = 0; page < numKorvanePages; ++page)
        for (const auto* sections : {&simpleViewSections(page), &advancedViewSections(page)})
            for (const auto& s : *sections)
                for (const char* id : s.paramIds)
                    reach(id, "knob", Kind::continuous);
    for (const auto& t : korvaneParamTexts)
    {
        const std::string id = t.paramId;
        // The output and mix levels have texts but sit in pill sliders outside the windows. Any
        // other id with texts must already have been met as a knob by the loop above.
        if (id == outputParamId || id == mixParamId)
            reach(id, "pill slider", Kind::continuous);
        else
            EXPECT_EQ(reachedBy.count(id), 1u) << id << " has texts but no window shows its knob";
    }
    reach(delayTimeParamId, "division pills", Kind::choice);
    reach(upFrontParamId, "UP FRONT toggle", Kind::boolean);
    for (const auto& m : korvaneModules)
        reach(m.onParamId, "chain light", Kind::boolean);
    reach("bypass", "top bar BYPASS", Kind::boolean);

    // Shown by no control of this panel: the voice scan and the key strip are hidden in this
    // product, and the reverb's natural tone is left to the host.
    const std::set<std::string> hostOnly{"voix_hz", "duck", "duck_depth", "rev_soft"};
    // Either count is 0 or 1, so a sum of zero means neither a control nor the host-only list
    // knows the parameter.
    for (const auto& [id, p] : parameters)
        EXPECT_NE(reachedBy.count(id) + hostOnly.count(id), 0u) << id << " is reachable from nowhere";
    for (const auto& id : hostOnly)
    {
        EXPECT_EQ(parameters.count(id), 1u) << id;
        EXPECT_EQ(reachedBy.count(id), 0u) << id << " is listed as host-only but has a control";
    }
    // Closes the account: 37 reached and 4 host-only make the 41 parameters, with no id counted on
    // both sides.
    EXPECT_EQ(reachedBy.size() + hostOnly.size(), parameters.size());
}

TEST(KorvaneTables, TheTwoViewsOfAPageTogetherShowAllOfItsModulesKnobs)
{
    const std::map<int, std::string> prefix{{0, "rev_"}, {1, "dly_"}, {2, "space_"}};
    // Distinct knobs for each page over both views, 29 in all. A knob lost from one view goes
    // unnoticed only while the other still shows it.
    const std::map<int, size_t> expected{{0, 13}, {1, 7}, {2, 9}};
    for (int page = 0; page < numKorvanePages; ++page)
    {
        std::set<std::string> shown;
        for (const auto* sections : {&simpleViewSections(page), &advancedViewSections(page)})
            for (const auto& s : *sections)
                for (const char* id : s.paramIds)
                {
                    // Searching backwards from position 0 can match only at the very start, so
                    // this is a starts-with test.
                    EXPECT_EQ(std::string(id).rfind(prefix.at(page), 0), 0u) << id << " on page " << page;
                    shown.insert(id);
                }
        EXPECT_EQ(shown.size(), expected.at(page)) << page;
    }
}

// A restored "page" is kept within the panel's pages by the processor, which cannot see the panel.
TEST(KorvaneTables, TheProcessorKnowsThePanelsPageCount)
{
    // Stops the build if the two constants part; the line below checks the value a constructed
    // processor carries.
    static_assert(numKorvanePages == KorvaneProcessor::numPanelPages);
    EXPECT_EQ(KorvaneProcessor().panelPageCount, numKorvanePages);
}
