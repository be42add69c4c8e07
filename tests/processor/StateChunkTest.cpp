/*
 * Saves plugin state from one KorvaneProcessor, restores it into another and checks what survives,
 * what is repaired and what is refused. The small helpers turn a processor into a chunk, a chunk
 * into XML and XML or plain text back into a chunk, so a test can inspect or spoil the stored form
 * between saving and restoring. Most round trips use separate source and target instances, so a
 * value can reach the target only through the chunk. Lanes are looked up by parameter id, and the
 * index found also serves the recorder's parallel per-lane flags. The tests share only constant
 * data and build their own processors, so they can run in any order.
 */
#include "PresetTestSupport.h"

#include "processor/AutoRec.h"
#include "processor/AutoRecState.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace presettest;

namespace
{
using Point = AutoRec::Point;

// Linear search by parameter id. An unknown id throws instead of returning -1, because callers use
// the result directly as an index into lanes, flMuted and flMirror.
int laneOf(AutoRec& rec, const juce::String& id)
{
    for (int i = 0; i < rec.getNumLanes(); ++i)
        if (rec.lanes[(size_t)i].param->paramID == id)
            return i;
    throw std::runtime_error(("no lane " + id).toStdString());
}

// The reference points into the processor's own recorder, so it must not outlive that processor.
// No lane lock is taken here.
AutoRec::Lane& lane(KorvaneProcessor& processor, const juce::String& id)
{
    auto& rec = *processor.getAutoRec();
    return rec.lanes[(size_t)laneOf(rec, id)];
}

juce::MemoryBlock save(KorvaneProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation(chunk);
    return chunk;
}

void restore(KorvaneProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation(chunk.getData(), (int)chunk.getSize());
}

// JUCE returns null when the header does not match or the text does not parse, so a caller has to
// check the pointer unless the chunk is known to be good.
std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& chunk)
{
    return juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int)chunk.getSize());
}

// copyXmlToBinary writes a four-byte magic, a four-byte little-endian length, the UTF-8 text and
// one closing zero byte. Tests below rely on these offsets when they patch bytes by hand.
juce::MemoryBlock chunkOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary(xml, chunk);
    return chunk;
}

juce::MemoryBlock chunkOfText(const juce::String& text)
{
    // Text with a typing mistake must stop the test here. Otherwise it would give a chunk that
    // restore ignores, and a test expecting nothing to change would pass for the wrong reason.
    auto xml = juce::parseXML(text);
    if (xml == nullptr)
        throw std::runtime_error("test XML does not parse");
    return chunkOf(*xml);
}

// JUCE's own base64 form puts the byte count and a dot before the characters: three points give
// "48." and 64 characters, an empty list gives "0.".
juce::String base64Of(const std::vector<Point>& points)
{
    return autorecstate::pointsToBlob(points).toBase64Encoding();
}

// Compares exactly, without tolerance, since points are stored as raw floats. A NaN never equals
// itself, so a list that still holds one cannot match even an identical list.
bool samePoints(const std::vector<Point>& a, const std::vector<Point>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].value != b[i].value || a[i].shape != b[i].shape)
            return false;
    return true;
}

// The shapes are all different and not zero, so a restore that drops or swaps them shows up. The
// times already ascend, so sorting on restore leaves the list as it is.
const std::vector<Point> threePoints{{0.0, 0.25f, 0.5f}, {4.0, 0.75f, 3.0f}, {8.0, 0.5f, 5.0f}};

TEST(StateChunk, FreshInstanceSavesItsParametersAndAnEmptyRecorder)
{
    KorvaneProcessor processor;
    const auto chunk = save(processor);
    const auto* bytes = static_cast<const unsigned char*>(chunk.getData());
    ASSERT_GT(chunk.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // Each byte is widened to unsigned before its shift; a plain byte would be promoted to signed
    // int, where shifting a high value by 24 reaches the sign bit.
    const auto length = (std::uint32_t)bytes[4] | ((std::uint32_t)bytes[5] << 8) | ((std::uint32_t)bytes[6] << 16) |
                        ((std::uint32_t)bytes[7] << 24);
    // The stored length counts the text only: the 9 bytes left out are the 8 of the header and the
    // closing zero.
    EXPECT_EQ(length, chunk.getSize() - 9);
    EXPECT_EQ(bytes[chunk.getSize() - 1], 0);

    auto xml = xmlOf(chunk);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("QuarnKorvane"));
    // 41 parameters plus the recorder, which comes last at index 41. This has to be an ASSERT
    // because the lines below use the children by index without a null check. Adding a parameter
    // means changing 42 and both uses of 41.
    ASSERT_EQ(xml->getNumChildElements(), 42);
    for (int i = 0; i < 41; ++i)
    {
        EXPECT_TRUE(xml->getChildElement(i)->hasTagName("PARAM"));
        EXPECT_TRUE(xml->getChildElement(i)->hasAttribute("value"));
    }
    auto* autorec = xml->getChildElement(41);
    EXPECT_TRUE(autorec->hasTagName("AUTOREC"));
    EXPECT_EQ(autorec->getStringAttribute("read"), "1");
    EXPECT_EQ(autorec->getStringAttribute("pv"), "2");
    // A recorder without points or mutes writes no lane elements at all, not one empty element per
    // lane.
    EXPECT_EQ(autorec->getNumChildElements(), 0);
}

TEST(StateChunk, ThreePointLaneComesBackWithItsShapes)
{
    KorvaneProcessor source;
    auto& rec = *source.getAutoRec();
    rec.setLanePoints(laneOf(rec, "rev_mix"), threePoints, false);
    const auto chunk = save(source);

    auto xml = xmlOf(chunk);
    auto* stored = xml->getChildByName("AUTOREC")->getChildByName("LANE");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getStringAttribute("id"), "rev_mix");
    // Optional attributes are written only when they have something to say: this lane has no host
    // points and is not muted.
    EXPECT_FALSE(stored->hasAttribute("base64:flpts"));
    EXPECT_FALSE(stored->hasAttribute("flmute"));
    juce::MemoryBlock blob;
    ASSERT_TRUE(blob.fromBase64Encoding(stored->getStringAttribute("base64:pts")));
    // Each point takes 16 bytes, a float64 time followed by two float32 for value and shape, so
    // three points take 48 and the second starts at offset 16.
    ASSERT_EQ(blob.getSize(), 48u);
    // The second point's time, 4.0, as a little-endian float64.
    const unsigned char fourLE[8] = {0, 0, 0, 0, 0, 0, 0x10, 0x40};
    EXPECT_EQ(std::memcmp(static_cast<const char*>(blob.getData()) + 16, fourLE, 8), 0);

    KorvaneProcessor target;
    restore(target, chunk);
    EXPECT_TRUE(samePoints(lane(target, "rev_mix").points, threePoints));
    // The flag is not taken from an attribute checked here; it has to follow from the restored
    // lane having points.
    EXPECT_TRUE(target.getAutoRec()->anyPoints.load());
}

TEST(StateChunk, MutedLaneWithoutPointsIsKept)
{
    KorvaneProcessor source;
    auto& rec = *source.getAutoRec();
    // The mute flag is the only thing that differs from a fresh recorder, so the lane is saved
    // because of the flag alone.
    rec.flMuted[laneOf(rec, "dly_mix")].store(true);
    const auto chunk = save(source);

    auto xml = xmlOf(chunk);
    auto* stored = xml->getChildByName("AUTOREC")->getChildByName("LANE");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getStringAttribute("id"), "dly_mix");
    EXPECT_EQ(stored->getStringAttribute("flmute"), "1");
    // The points attribute is present even without points, as the base64 form of zero bytes.
    EXPECT_EQ(stored->getStringAttribute("base64:pts"), "0.");

    KorvaneProcessor target;
    restore(target, chunk);
    auto& restored = *target.getAutoRec();
    EXPECT_TRUE(restored.flMuted[laneOf(restored, "dly_mix")].load());
    EXPECT_TRUE(lane(target, "dly_mix").points.empty());
    // A mute flag by itself does not count as having points.
    EXPECT_FALSE(restored.anyPoints.load());
}

TEST(StateChunk, HostAutomationPointsKeepTheirFlag)
{
    // Both values are tried because the host points must be stored and restored whether or not the
    // lane is currently host-driven.
    for (bool hostDriven : {true, false})
    {
        SCOPED_TRACE(hostDriven);
        KorvaneProcessor source;
        auto& rec = *source.getAutoRec();
        {
            // The lane is written directly, not through setLanePoints, so the lock must be taken
            // here. The inner braces release it before save runs.
            AutoRec::ScopedLaneLock hold(rec);
            auto& l = rec.lanes[(size_t)laneOf(rec, "space_level")];
            l.flPoints = threePoints;
            l.fl = hostDriven;
        }
        const auto chunk = save(source);
        const auto xml = xmlOf(chunk);
        auto* stored = xml->getChildByName("AUTOREC")->getChildByName("LANE");
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->hasAttribute("base64:flpts"));
        EXPECT_EQ(stored->getStringAttribute("fl"), hostDriven ? "1" : "0");

        KorvaneProcessor target;
        restore(target, chunk);
        auto& restored = *target.getAutoRec();
        const int index = laneOf(restored, "space_level");
        EXPECT_TRUE(samePoints(restored.lanes[(size_t)index].flPoints, threePoints));
        EXPECT_EQ(restored.lanes[(size_t)index].fl, hostDriven);
        // flMirror is an atomic copy of the lane's fl, and a restore has to update both or they
        // disagree.
        EXPECT_EQ(restored.flMirror[index].load(), hostDriven);
        // Only the lane's own points set anyPoints; points held in flPoints do not, even when fl
        // is true.
        EXPECT_FALSE(restored.anyPoints.load());
    }
}

TEST(StateChunk, LaneRulesOnRestore)
{
    // The same times and values as threePoints with each shape 0, which is what a chunk with a pv
    // below 2 or none must give even though its blob carries shapes.
    const std::vector<Point> unshaped{{0.0, 0.25f, 0.0f}, {4.0, 0.75f, 0.0f}, {8.0, 0.5f, 0.0f}};
    // The attributes and lanes are pasted as text into a minimal document; the remaining fields
    // give the lane to look at and its expected points, host points and fl flag.
    struct Case
    {
        const char* name;
        juce::String autorecAttributes;
        juce::String lanes;
        const char* id;
        std::vector<Point> points;
        std::vector<Point> hostPoints;
        bool hostDriven;
    };
    // A blob counts only when it holds whole 16-byte points: 40 bytes are two and a half, so the
    // lane stays empty. The sizes -16, -32, 1600 and 1600000000 are all multiples of 16, so that
    // rule alone does not reject them; the stated size must also fit its text, and four base64
    // characters carry just 3 bytes.
    const std::vector<Case> cases{
        {"shapes of version 2",
         "read=\"1\" pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"" + base64Of(threePoints) + "\"/>",
         "rev_mix",
         threePoints,
         {},
         false},
        {"version 1 reads shapes as 0",
         "pv=\"1\"",
         "<LANE id=\"rev_mix\" base64:pts=\"" + base64Of(threePoints) + "\"/>",
         "rev_mix",
         unshaped,
         {},
         false},
        {"no version reads shapes as 0",
         "",
         "<LANE id=\"rev_mix\" base64:pts=\"" + base64Of(threePoints) + "\"/>",
         "rev_mix",
         unshaped,
         {},
         false},
        {"40-byte blob gives an empty lane",
         "pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"" + juce::MemoryBlock(40, true).toBase64Encoding() + "\"/>",
         "rev_mix",
         {},
         {},
         false},
        {"text instead of a blob", "pv=\"2\"", "<LANE id=\"rev_mix\" pts=\"0,1,2\"/>", "rev_mix", {}, {}, false},
        {"negative blob size",
         "pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"-16.\" base64:flpts=\"-32.AAAA\"/>",
         "rev_mix",
         {},
         {},
         false},
        {"blob size beyond its text",
         "pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"1600.AAAA\" base64:flpts=\"1600000000.AAAA\"/>",
         "rev_mix",
         {},
         {},
         false},
        {"fl absent means host-driven",
         "pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"0.\" base64:flpts=\"" + base64Of(threePoints) + "\"/>",
         "rev_mix",
         {},
         threePoints,
         true},
        {"empty flpts leaves the host flag clear",
         "pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"0.\" base64:flpts=\"0.\" fl=\"1\"/>",
         "rev_mix",
         {},
         {},
         false},
        {"host points that are all unusable leave the host flag clear",
         "pv=\"2\"",
         "<LANE id=\"rev_mix\" base64:pts=\"0.\" base64:flpts=\"" +
             base64Of({{std::numeric_limits<double>::quiet_NaN(), 0.5f, 0.0f}}) + "\" fl=\"1\"/>",
         "rev_mix",
         {},
         {},
         false},
        {"any element type counts",
         "pv=\"2\"",
         "<OTHER id=\"dly_fb\" base64:pts=\"" + base64Of(threePoints) + "\"/>",
         "dly_fb",
         threePoints,
         {},
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KorvaneProcessor processor;
        // The document has no PARAM elements, so the cases also show that lanes are restored
        // without any parameter being stored.
        restore(processor, chunkOfText("<QuarnKorvane><AUTOREC " + c.autorecAttributes + ">" + c.lanes +
                                       "</AUTOREC></QuarnKorvane>"));
        const auto& restored = lane(processor, c.id);
        EXPECT_TRUE(samePoints(restored.points, c.points));
        EXPECT_TRUE(samePoints(restored.flPoints, c.hostPoints));
        EXPECT_EQ(restored.fl, c.hostDriven);
    }
}

TEST(StateChunk, LanesOfParametersThatNeverRecordAreIgnored)
{
    KorvaneProcessor processor;
    juce::String lanes;
    // Every element carries valid points and a mute, so the id is the only reason to ignore it.
    // The list mixes ids of real parameters, an unknown id and an empty one.
    for (auto id : {"bypass", "voix_hz", "duck", "duck_depth", "nothing_like_it", ""})
        lanes << "<LANE id=\"" << id << "\" base64:pts=\"" << base64Of(threePoints) << "\" flmute=\"1\"/>";
    restore(processor, chunkOfText("<QuarnKorvane><AUTOREC pv=\"2\">" + lanes + "</AUTOREC></QuarnKorvane>"));
    auto& rec = *processor.getAutoRec();
    // All lanes are checked, not just the named ones, so points that land on a wrong index are
    // noticed too.
    for (int i = 0; i < rec.getNumLanes(); ++i)
    {
        EXPECT_TRUE(rec.lanes[(size_t)i].points.empty());
        EXPECT_FALSE(rec.flMuted[i].load());
    }
    EXPECT_FALSE(rec.anyPoints.load());
}

TEST(StateChunk, RestoredPointsAreCleanedBeforePlayback)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Traced through: the NaN and minus infinity times and the infinite value drop their points.
    // Value 3 is clamped to 1 and -1 to 0, and the NaN shape becomes 0. That leaves times 8, 2 and
    // 2, which are then sorted.
    const std::vector<Point> dirty{
        {8.0, 0.5f, 0.0f},  {nan, 0.5f, 0.0f}, {2.0, 3.0f, (float)nan},
        {2.0, -1.0f, 0.0f}, {4.0, inf, 0.0f},  {-inf, 0.5f, 0.0f},
    };
    // The two points at time 2 keep their stored order, 1 before 0. An unstable sort could swap
    // them and turn the jump around.
    const std::vector<Point> cleaned{{2.0, 1.0f, 0.0f}, {2.0, 0.0f, 0.0f}, {8.0, 0.5f, 0.0f}};
    KorvaneProcessor processor;
    restore(processor,
            chunkOfText("<QuarnKorvane><AUTOREC pv=\"2\"><LANE id=\"rev_mix\" base64:pts=\"" + base64Of(dirty) +
                        "\" base64:flpts=\"" + base64Of(dirty) + "\"/></AUTOREC></QuarnKorvane>"));
    EXPECT_TRUE(samePoints(lane(processor, "rev_mix").points, cleaned));
    // Host points go through the same treatment as the lane's own points.
    EXPECT_TRUE(samePoints(lane(processor, "rev_mix").flPoints, cleaned));
}

TEST(StateChunk, PlaybackSwitchAndPresetIndexComeBack)
{
    KorvaneProcessor source;
    source.getAutoRec()->playbackOn = false;
    source.selectFactoryPreset(6);
    const auto chunk = save(source);

    KorvaneProcessor target;
    restore(target, chunk);
    EXPECT_FALSE(target.getAutoRec()->playbackOn.load());
    EXPECT_EQ(target.presetIndex, 6);

    // Restored into the same target on purpose: attributes that are absent must reset the switch
    // to on and the index to 0, not leave the false and 6 of the previous chunk.
    restore(target, chunkOfText("<QuarnKorvane><AUTOREC/></QuarnKorvane>"));
    EXPECT_TRUE(target.getAutoRec()->playbackOn.load());
    EXPECT_EQ(target.presetIndex, 0);
}

TEST(StateChunk, PresetPropertyReadsAsAnInteger)
{
    // Each attribute text begins with a space because it is joined straight onto the element name.
    // Fractions are cut, so 2.9 gives 2; a number too large for int stops at 2147483647; text that
    // is no finite number, or no attribute, gives 0. Negative numbers pass through.
    const std::vector<std::pair<const char*, int>> cases{
        {" preset=\"5\"", 5},
        {" preset=\"2.9\"", 2},
        {" preset=\"-3\"", -3},
        {" preset=\"1e300\"", 2147483647},
        {" preset=\"nan\"", 0},
        {" preset=\"abc\"", 0},
        {"", 0},
    };
    for (const auto& [attribute, expected] : cases)
    {
        SCOPED_TRACE(attribute);
        KorvaneProcessor processor;
        // Starts at 8, a value no case expects, so the cases that end at 0 prove that restore
        // wrote the index.
        processor.presetIndex = 8;
        restore(processor, chunkOfText(juce::String("<QuarnKorvane") + attribute + "/>"));
        EXPECT_EQ(processor.presetIndex, expected);
    }
}

TEST(StateChunk, ParametersAndPropertiesRoundTrip)
{
    KorvaneProcessor source;
    setPlain(source, "rev_time", 3.3f);
    setPlain(source, "dly_time", 7.0f);
    setPlain(source, "bypass", 1.0f);
    auto& state = source.getParameterState()->state;
    state.setProperty("page", 2, nullptr);
    state.setProperty("uiZoom", 1.5, nullptr);
    // Contains a two-byte UTF-8 character, so the round trip also covers text outside ASCII.
    state.setProperty("key_source", juce::String::fromUTF8("Lead \xc2\xb7 Tollet"), nullptr);
    const auto chunk = save(source);

    KorvaneProcessor target;
    restore(target, chunk);
    // A tolerance is needed because the value passes through the normalised range and text on its
    // way.
    EXPECT_NEAR(target.paramValue("rev_time"), 3.3f, 1e-5f);
    EXPECT_FLOAT_EQ(target.paramValue("dly_time"), 7.0f);
    EXPECT_FLOAT_EQ(target.paramValue("bypass"), 1.0f);
    const auto& restored = target.getParameterState()->state;
    EXPECT_EQ(static_cast<int>(restored.getProperty("page")), 2);
    EXPECT_EQ(static_cast<double>(restored.getProperty("uiZoom")), 1.5);
    EXPECT_EQ(restored.getProperty("key_source").toString(), juce::String::fromUTF8("Lead \xc2\xb7 Tollet"));

    // Saving again writes exactly one, current recorder child.
    auto again = xmlOf(save(target));
    // The target has just taken in a tree with an AUTOREC child, so a save that added another
    // without replacing the old one would count 2 here.
    int recorders = 0;
    for (auto* child : again->getChildIterator())
        recorders += child->hasTagName("AUTOREC") ? 1 : 0;
    EXPECT_EQ(recorders, 1);
}

TEST(StateChunk, ValueThatIsNoNumberFallsBackToTheDefault)
{
    KorvaneProcessor processor;
    // Moved away from the default first, so that ending at the default shows a real reset and not
    // a value left untouched.
    setPlain(processor, "rev_mix", 0.9f);
    restore(processor,
            chunkOfText("<QuarnKorvane><PARAM id=\"rev_mix\" value=\"nan\"/>"
                        "<PARAM id=\"sortie\" value=\"inf\"/><PARAM id=\"dly_fb\" value=\"0.5\"/></QuarnKorvane>"));
    auto& mix = parameter(processor, "rev_mix");
    EXPECT_FLOAT_EQ(mix.getValue(), mix.getDefaultValue());
    EXPECT_FLOAT_EQ(processor.paramValue("sortie"), 0.0f);
    // One unusable value must not stop the others in the same chunk from being applied.
    EXPECT_FLOAT_EQ(processor.paramValue("dly_fb"), 0.5f);
    // A NaN or infinity that reached any parameter would go on into the audio, so the whole set is
    // checked, not only the two spoilt ones.
    for (auto value : normalisedValues(processor))
        EXPECT_TRUE(std::isfinite(value));
}

TEST(StateChunk, StoredLengthBeyondTheDataReadsWhatIsThere)
{
    KorvaneProcessor source;
    setPlain(source, "rev_time", 4.0f);
    auto chunk = save(source);
    auto* bytes = static_cast<unsigned char*>(chunk.getData());
    // The length now reads as 4294967295 unsigned, or -1 as a signed int. Restore has to limit it
    // to the bytes present and still find the complete text.
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xff;

    KorvaneProcessor target;
    restore(target, chunk);
    EXPECT_NEAR(target.paramValue("rev_time"), 4.0f, 1e-5f);
}

TEST(StateChunk, RefusedChunkChangesNothing)
{
    KorvaneProcessor reference;
    const auto good = save(reference);
    // Copies a slice of a good chunk. The caller keeps from and count inside the chunk, as nothing
    // is checked here.
    const auto valid = [&good](int from, int count)
    { return juce::MemoryBlock(static_cast<const char*>(good.getData()) + from, (size_t)count); };
    auto wrongMagic = good;
    static_cast<char*>(wrongMagic.getData())[3] = '?';
    auto zeroLength = good;
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);

    // 200000 nested opening tags would exhaust the stack of a parser that recurses once per level.
    // The entity below refers to itself, so expanding it would never end. Both stay plain text,
    // because chunkOfText would run them through the parser before the processor sees them.
    const auto deep = "<QuarnKorvane>" + juce::String::repeatedString("<a>", 200000) + "</QuarnKorvane>";
    const auto entities = juce::String("<?xml version=\"1.0\"?><!DOCTYPE QuarnKorvane [<!ENTITY a \"&a;\">]>"
                                       "<QuarnKorvane preset=\"&a;\"/>");
    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };
    // Some chunks are filled in further down, found by name or by position: index 6, index 7 and
    // the last entry. A new case inserted before or after those shifts them, so the indices must
    // be kept in step.
    std::vector<Case> cases{
        {"empty", {}},
        {"header only", valid(0, 8)},
        {"nine bytes", valid(0, 9)},
        {"wrong magic", wrongMagic},
        {"zero length", zeroLength},
        {"other root",
         chunkOfText("<QuarnOther preset=\"3\"><PARAM id=\"rev_mix\" value=\"0.9\"/><AUTOREC/></QuarnOther>")},
        {"no XML", chunkOf(juce::XmlElement("x"))},
        {"broken XML", valid(0, (int)good.getSize() / 2)},
        {"deep nesting", {}},
        {"entity declarations", {}},
        {"root in other letter case",
         chunkOfText("<quarnkorvane preset=\"3\"><PARAM id=\"rev_mix\" value=\"0.9\"/><AUTOREC/></quarnkorvane>")},
        {"not UTF-8", {}},
    };
    for (auto& c : cases)
    {
        const juce::String text = juce::String(c.name) == "deep nesting" ? deep : entities;
        if (juce::String(c.name) == "deep nesting" || juce::String(c.name) == "entity declarations")
        {
            // The stream writes into the case's block and trims it to the written size when it is
            // destroyed, so it must go out of scope before the chunk is used.
            juce::MemoryOutputStream out(c.chunk, false);
            // writeInt is little-endian, so this number comes out as the bytes "VC2!", the same
            // magic the first test checks.
            out.writeInt(0x21324356);
            // The header wants the length in UTF-8 bytes, not in characters.
            out.writeInt((int)text.getNumBytesAsUTF8());
            out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
            out.writeByte(0);
        }
    }
    {
        // A lead byte that announces more bytes than the text holds, right at its end.
        const char text[] = "<QuarnKorvane preset=\"2\"/>\xf0";
        // Without its last byte the text would be a valid document with preset 2, so only the
        // encoding can be the reason to refuse it. 0xf0 opens a four-byte character whose other
        // three bytes are not there.
        juce::MemoryOutputStream out(cases.back().chunk, false);
        out.writeInt(0x21324356);
        // Leaves out the terminator of the literal: 27 bytes of text, and no closing zero is
        // written after them.
        out.writeInt((int)sizeof(text) - 1);
        out.write(text, sizeof(text) - 1);
    }
    if (auto xml = juce::parseXML("<x/>"))
        cases[6].chunk = chunkOf(*xml);
    // "broken XML" keeps its header but states the length of a shorter text.
    {
        auto* bytes = static_cast<unsigned char*>(cases[7].chunk.getData());
        // The length matches the cut text exactly, so the header is consistent and the refusal has
        // to come from the incomplete XML. It stays below 16777216, which is why the top byte can
        // simply be 0.
        const auto length = (std::uint32_t)cases[7].chunk.getSize() - 8;
        bytes[4] = (unsigned char)(length & 0xff);
        bytes[5] = (unsigned char)((length >> 8) & 0xff);
        bytes[6] = (unsigned char)((length >> 16) & 0xff);
        bytes[7] = 0;
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KorvaneProcessor processor;
        // Everything a restore could touch is first moved away from its fresh value: a parameter,
        // the preset index, points, a mute and the playback switch. A refused chunk that reset any
        // of them would then be visible.
        setPlain(processor, "rev_mix", 0.77f);
        processor.presetIndex = 9;
        auto& rec = *processor.getAutoRec();
        rec.setLanePoints(laneOf(rec, "dly_fb"), threePoints, false);
        rec.flMuted[laneOf(rec, "dly_mix")].store(true);
        rec.playbackOn = false;
        const auto before = normalisedValues(processor);

        processor.setStateInformation(c.chunk.getData(), (int)c.chunk.getSize());

        // Compared exactly, as a refused chunk must not even write a parameter back with rounding.
        EXPECT_EQ(normalisedValues(processor), before);
        EXPECT_EQ(processor.presetIndex, 9);
        EXPECT_TRUE(samePoints(lane(processor, "dly_fb").points, threePoints));
        EXPECT_TRUE(rec.flMuted[laneOf(rec, "dly_mix")].load());
        EXPECT_FALSE(rec.playbackOn.load());
        // Several refused chunks carry a preset attribute, and it must not have reached the state
        // tree either.
        EXPECT_FALSE(processor.getParameterState()->state.hasProperty("preset"));
    }
    KorvaneProcessor processor;
    // A null pointer with a size that is not zero must return without reading; getting past this
    // line is the whole check.
    processor.setStateInformation(nullptr, 100);
}
} // namespace

namespace
{
// The chunk a fresh instance saves, as XML to spoil.
std::unique_ptr<juce::XmlElement> freshStateXml()
{
    // Starting from a valid state means each case differs only in what it spoils. The XML is
    // independent of the processor, which is destroyed on return.
    KorvaneProcessor fresh;
    return xmlOf(save(fresh));
}

// Returns the first match in document order, which matters once an id is stored twice. The pointer
// belongs to root and is valid only while that element stays in it.
juce::XmlElement* paramElement(juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child;
    throw std::runtime_error(("no PARAM " + id).toStdString());
}

// The saved chunk holds each parameter once, in layout order, with the value the instance uses,
// then the recorder; its properties are the instance's own ones only.
void expectSavedAsLive(KorvaneProcessor& processor, const juce::XmlElement& saved)
{
    const auto live = rangedParameters(processor);
    // ASSERT leaves only this helper, not the calling test. It guards the indexed access below,
    // where a missing child would be null.
    ASSERT_EQ(saved.getNumChildElements(), static_cast<int>(live.size()) + 1);
    for (size_t i = 0; i < live.size(); ++i)
    {
        const auto* param = saved.getChildElement(static_cast<int>(i));
        SCOPED_TRACE(live[i]->paramID);
        EXPECT_TRUE(param->hasTagName("PARAM"));
        EXPECT_EQ(param->getStringAttribute("id"), live[i]->paramID);
        // Exactly id and value, so an extra attribute in the restored chunk must not be saved
        // again.
        EXPECT_EQ(param->getNumAttributes(), 2);
        const double plain = live[i]->convertFrom0to1(live[i]->getValue());
        // The tolerance grows with the value: 1e-6 up to a magnitude of 1, and 0.007 for 7000,
        // since the float's absolute error grows as well.
        EXPECT_NEAR(param->getDoubleAttribute("value"), plain, 1e-6 * juce::jmax(1.0, std::abs(plain)));
    }
    EXPECT_TRUE(saved.getChildElement(static_cast<int>(live.size()))->hasTagName("AUTOREC"));

    // Attributes may be absent, but one outside this list is reported by name.
    const juce::StringArray own{"preset", "page", "auto_drawer", "splash_done", "uiZoom", "key_source"};
    for (int i = 0; i < saved.getNumAttributes(); ++i)
        EXPECT_TRUE(own.contains(saved.getAttributeName(i))) << saved.getAttributeName(i);
    if (saved.hasAttribute("preset"))
    {
        EXPECT_EQ(saved.getStringAttribute("preset"), juce::String(processor.presetIndex));
    }
}
} // namespace

TEST(StateChunk, RestoredBadValuesAreSavedAsTheInstanceUsesThem)
{
    // spoil edits a fresh state before it is restored; check looks at the processor and at what it
    // saves afterwards. Rules that hold for every case are in expectSavedAsLive, so check covers
    // only what is special.
    struct Case
    {
        const char* name;
        std::function<void(juce::XmlElement&)> spoil;
        std::function<void(KorvaneProcessor&, const juce::XmlElement& saved)> check;
    };
    const std::vector<Case> cases{
        {"texts that are no number take the default",
         [](juce::XmlElement& x)
         {
             paramElement(x, "rev_time")->setAttribute("value", "0x10");
             paramElement(x, "dly_time")->setAttribute("value", "abc");
             paramElement(x, "sortie")->setAttribute("value", "+");
         },
         [](KorvaneProcessor& p, const juce::XmlElement&)
         {
             for (const char* id : {"rev_time", "dly_time", "sortie"})
                 EXPECT_EQ(parameter(p, id).getValue(), parameter(p, id).getDefaultValue()) << id;
         }},
        {"a number out of range is clamped",
         [](juce::XmlElement& x) { paramElement(x, "mix")->setAttribute("value", "763970.13"); },
         [](KorvaneProcessor& p, const juce::XmlElement& saved)
         {
             EXPECT_EQ(parameter(p, "mix").getValue(), 1.0f);
             // The stored number itself must be gone from the text, not merely clamped while
             // playing.
             EXPECT_EQ(saved.toString().indexOf("763970"), -1);
         }},
        {"a parameter stored twice is read and saved once, from the first",
         [](juce::XmlElement& x)
         {
             paramElement(x, "dly_fb")->setAttribute("value", 1.0);
             auto* second = new juce::XmlElement("PARAM");
             second->setAttribute("id", "dly_fb");
             second->setAttribute("value", 0.38);
             // The root takes ownership of the new element. Index 30 has to lie behind the
             // original dly_fb element, otherwise the 0.38 would be the first one and the expected
             // 1.0 would not hold.
             x.insertChildElement(second, 30);
         },
         [](KorvaneProcessor& p, const juce::XmlElement&)
         { EXPECT_FLOAT_EQ(parameter(p, "dly_fb").convertFrom0to1(parameter(p, "dly_fb").getValue()), 1.0f); }},
        {"unknown parameters, children and attributes are left out",
         [](juce::XmlElement& x)
         {
             auto* unknown = new juce::XmlElement("PARAM");
             unknown->setAttribute("id", "no_such_param");
             unknown->setAttribute("value", 3);
             // Put in front so that all real parameters move by one place; reading them by
             // position instead of by id would give wrong values.
             x.prependChildElement(unknown);
             x.addChildElement(new juce::XmlElement("JUNK"));
             // This attribute, the one set on the root and the unknown PARAM are caught by
             // expectSavedAsLive, which is why the check below asks only about JUNK.
             paramElement(x, "rev_mix")->setAttribute("extra", "yes");
             x.setAttribute("zzz", "1");
         },
         [](KorvaneProcessor&, const juce::XmlElement& saved) { EXPECT_EQ(saved.getChildByName("JUNK"), nullptr); }},
        {"window and model properties keep the value in use",
         [](juce::XmlElement& x)
         {
             x.setAttribute("page", "-900853.94");
             x.setAttribute("preset", "512022.87");
             x.setAttribute("uiZoom", "0.285611");
             x.setAttribute("auto_drawer", "abc");
             x.setAttribute("splash_done", "1");
             x.setAttribute("key_source", "Lead 2");
         },
         [](KorvaneProcessor& p, const juce::XmlElement& saved)
         {
             // Each property is saved as the instance uses it: the negative page becomes 0, the
             // preset loses its fraction, the zoom rises to its lower limit 0.7 and the unreadable
             // drawer flag becomes 0.
             EXPECT_EQ(saved.getStringAttribute("page"), "0");
             EXPECT_EQ(saved.getStringAttribute("preset"), "512022");
             EXPECT_EQ(p.presetIndex, 512022);
             EXPECT_FLOAT_EQ(static_cast<float>(saved.getDoubleAttribute("uiZoom")), 0.7f);
             EXPECT_EQ(saved.getStringAttribute("auto_drawer"), "0");
             EXPECT_EQ(saved.getStringAttribute("splash_done"), "1");
             EXPECT_EQ(saved.getStringAttribute("key_source"), "Lead 2");
         }},
        {"properties that hold nothing usable are left out",
         [](juce::XmlElement& x)
         {
             x.setAttribute("uiZoom", "abc");
             x.setAttribute("page", "9");
             x.setAttribute("key_source", "");
         },
         [](KorvaneProcessor&, const juce::XmlElement& saved)
         {
             EXPECT_FALSE(saved.hasAttribute("uiZoom"));
             EXPECT_FALSE(saved.hasAttribute("key_source"));
             // Page 9 is a usable number beyond the last page, so it is limited to that page,
             // unlike the zoom text and the empty source, which vanish.
             EXPECT_EQ(saved.getStringAttribute("page"), juce::String(KorvaneProcessor::numPanelPages - 1));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto xml = freshStateXml();
        c.spoil(*xml);
        KorvaneProcessor processor;
        restore(processor, chunkOf(*xml));
        const auto chunk = save(processor);
        const auto saved = xmlOf(chunk);
        ASSERT_NE(saved, nullptr);
        expectSavedAsLive(processor, *saved);
        c.check(processor, *saved);

        // What was saved comes back as it is.
        KorvaneProcessor again;
        restore(again, chunk);
        // Compared byte for byte: after one restore and save, the repaired state must stay the
        // same through another round.
        EXPECT_TRUE(save(again).matches(chunk.getData(), chunk.getSize()));
    }
}
