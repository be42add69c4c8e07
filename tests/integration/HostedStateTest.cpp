// The state chunk as a VST3 host stores and hands it back: through JUCE's VST3 hosting, the
// component state holds the product's own chunk (followed by the wrapper's private data).

#include "integration/HostedSession.h"

#include <array>
#include <cstring>

namespace
{
// Takes the product's chunk out of a hosted state, checks its header and XML, and hands altered
// chunks back the same way. productChunkOf unwraps the outer XML, the base64 and the trailing
// data, and hostStateFor wraps a chunk up again; restoreAndSave joins the two around one instance.
// Lane points travel as 16-byte records in base64, written by blobOf and read by pointsOf. The
// tests judge a restore mainly by what the instance saves afterwards, so they cover loading and
// saving together.
constexpr std::uint32_t chunkMagic = 0x21324356; // "VC2!"

// Stored as 8 + 4 + 4 = 16 bytes in this field order, which blobOf and pointsOf must both keep to.
struct Point
{
    double time;
    float value, shape;
};

// Puts the number together byte by byte, so alignment and the machine's byte order don't matter:
// 01 02 00 00 gives 1 + 2 * 256 = 513. Four readable bytes are a precondition; nothing here checks
// a size.
std::uint32_t readLE32(const void* at)
{
    const auto* b = static_cast<const unsigned char*>(at);
    // The casts come before the shifts because a plain byte would be promoted to signed int, and a
    // top byte of 0x80 or more shifted by 24 would not fit it.
    return (std::uint32_t)b[0] | ((std::uint32_t)b[1] << 8) | ((std::uint32_t)b[2] << 16) | ((std::uint32_t)b[3] << 24);
}

// The product's chunk inside a hosted instance's state.
juce::MemoryBlock productChunkOf(const juce::MemoryBlock& hostState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    // Nine bytes is the smallest frame: 4 of magic, 4 of length and 1 closing byte after the XML
    // text. The check also covers the length read at offset 4 below.
    if (!component.fromBase64Encoding(outer->getChildByName("IComponent")->getAllSubText()) || component.getSize() < 9)
        return {};
    const auto length = readLE32(static_cast<const char*>(component.getData()) + 4);
    // Cuts off what follows the chunk: a length of 100 keeps 109 bytes. The minimum stops a length
    // larger than the block from reading past its end, and widening to size_t before adding keeps
    // the sum from wrapping at 32 bits.
    return juce::MemoryBlock(component.getData(), juce::jmin<size_t>(component.getSize(), 9 + (size_t)length));
}

// A host state whose component part is exactly `chunk`.
juce::MemoryBlock hostStateFor(const juce::MemoryBlock& chunk)
{
    juce::XmlElement outer("VST3PluginState");
    // JUCE's base64 form begins with the byte count and a dot, and productChunkOf decodes that
    // same form.
    outer.createNewChildElement("IComponent")->addTextElement(chunk.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(outer, state);
    return state;
}

// copyXmlToBinary adds the magic and the length, so a case built from text has a valid header and
// differs only in its XML. Text that does not parse gives an empty chunk.
juce::MemoryBlock chunkOfText(const juce::String& text)
{
    juce::MemoryBlock chunk;
    if (auto xml = juce::parseXML(text))
        juce::AudioProcessor::copyXmlToBinary(*xml, chunk);
    return chunk;
}

// Three points make 48 bytes. No points give "0.", the form the lane cases write out by hand.
juce::String blobOf(const std::vector<Point>& points)
{
    juce::MemoryBlock blob;
    for (const auto& p : points)
    {
        // The host side is little-endian, as the stored format is.
        blob.append(&p.time, 8);
        blob.append(&p.value, 4);
        blob.append(&p.shape, 4);
    }
    return blob.toBase64Encoding();
}

std::vector<Point> pointsOf(const juce::String& base64)
{
    juce::MemoryBlock blob;
    blob.fromBase64Encoding(base64);
    // Whole records only: a remainder is dropped, so 40 bytes would give 2 points. A string
    // without the leading byte count leaves the blob empty and gives none.
    std::vector<Point> points(blob.getSize() / 16);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto* at = static_cast<const char*>(blob.getData()) + 16 * i;
        // Copied rather than read through a cast pointer, so the records need no particular
        // alignment.
        std::memcpy(&points[i].time, at, 8);
        std::memcpy(&points[i].value, at + 8, 4);
        std::memcpy(&points[i].shape, at + 12, 4);
    }
    return points;
}

// Exact comparison is right here because the numbers travel as raw bytes and are never printed and
// parsed. Order counts, and two empty lists are equal.
bool samePoints(const std::vector<Point>& a, const std::vector<Point>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].value != b[i].value || a[i].shape != b[i].shape)
            return false;
    return true;
}

// Hands `chunk` to the instance as a host would, then reads back what the instance saves.
std::unique_ptr<juce::XmlElement> restoreAndSave(korvanehost::HostSession& session, const juce::MemoryBlock& chunk)
{
    // The wrapped chunk goes in first and the save is read after it, so the result shows what the
    // instance kept, not what it was given. If no chunk can be found in the saved state, the
    // result is null.
    session.setState(hostStateFor(chunk));
    const auto saved = productChunkOf(session.getState());
    return juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
}

// Builds a state with a recorder and no PARAM elements. Both strings are inserted as they are, so
// they must already be valid XML.
juce::String withRecorder(const juce::String& autorecAttributes, const juce::String& lanes)
{
    return "<QuarnKorvane><AUTOREC " + autorecAttributes + ">" + lanes + "</AUTOREC></QuarnKorvane>";
}

// Every shape is non-zero, so a restore that drops shapes cannot go unnoticed.
const std::vector<Point> threePoints{{0.0, 0.25f, 0.5f}, {4.0, 0.75f, 3.0f}, {8.0, 0.5f, 5.0f}};

TEST(HostedState, FreshInstanceSavesParametersAndAnEmptyRecorder)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    const auto chunk = productChunkOf(session->getState());
    // Has to pass before the lines below: they read eight header bytes and subtract 9 from an
    // unsigned size.
    ASSERT_GT(chunk.getSize(), 9u);
    EXPECT_EQ(readLE32(chunk.getData()), chunkMagic);
    EXPECT_EQ(readLE32(static_cast<const char*>(chunk.getData()) + 4), chunk.getSize() - 9);

    auto xml = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int)chunk.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("QuarnKorvane"));
    // 41 parameters and one recorder. The recorder comes last, so it is looked up at index 41
    // after the loop has covered 0 to 40.
    ASSERT_EQ(xml->getNumChildElements(), 42);
    for (int i = 0; i < 41; ++i)
        EXPECT_TRUE(xml->getChildElement(i)->hasTagName("PARAM"));
    auto* autorec = xml->getChildElement(41);
    EXPECT_TRUE(autorec->hasTagName("AUTOREC"));
    // The fallback -1 makes a missing attribute fail instead of passing for a real value.
    EXPECT_EQ(autorec->getIntAttribute("read", -1), 1);
    EXPECT_EQ(autorec->getIntAttribute("pv", -1), 2);
    EXPECT_EQ(autorec->getNumChildElements(), 0);
}

TEST(HostedState, LanesSurviveARestore)
{
    // The times and values of threePoints with every shape at 0, which is what a "pv" of 1 must
    // turn them into.
    const auto unshaped = std::vector<Point>{{0.0, 0.25f, 0.0f}, {4.0, 0.75f, 0.0f}, {8.0, 0.5f, 0.0f}};
    struct Case
    {
        const char* name;
        juce::String chunkText;
        std::vector<Point> points;
        // Expected points of the separate "base64:flpts" attribute; a lane may have these while
        // its own points are empty.
        std::vector<Point> hostPoints;
        const char* fl;     // expected "fl" attribute, "" when absent
        const char* flmute; // expected "flmute" attribute, "" when absent
    };
    const std::vector<Case> cases{
        {"three points",
         withRecorder("pv=\"2\"", "<LANE id=\"rev_mix\" base64:pts=\"" + blobOf(threePoints) + "\"/>"),
         threePoints,
         {},
         "",
         ""},
        {"muted without points",
         withRecorder("pv=\"2\"", "<LANE id=\"rev_mix\" base64:pts=\"0.\" flmute=\"1\"/>"),
         {},
         {},
         "",
         "1"},
        {"host automation",
         withRecorder("pv=\"2\"",
                      "<LANE id=\"rev_mix\" base64:pts=\"0.\" base64:flpts=\"" + blobOf(threePoints) + "\" fl=\"0\"/>"),
         {},
         threePoints,
         "0",
         ""},
        {"version 1 drops shapes",
         withRecorder("pv=\"1\"", "<LANE id=\"rev_mix\" base64:pts=\"" + blobOf(threePoints) + "\"/>"),
         unshaped,
         {},
         "",
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto session = integration::openHosted();
        ASSERT_NE(session, nullptr);
        auto saved = restoreAndSave(*session, chunkOfText(c.chunkText));
        ASSERT_NE(saved, nullptr);
        auto* autorec = saved->getChildByName("AUTOREC");
        ASSERT_NE(autorec, nullptr);
        // One lane exactly: this guards the element access below and shows that a lane with no
        // points is kept when it has a mute or host points.
        ASSERT_EQ(autorec->getNumChildElements(), 1);
        auto* lane = autorec->getChildElement(0);
        EXPECT_EQ(lane->getStringAttribute("id"), "rev_mix");
        EXPECT_TRUE(samePoints(pointsOf(lane->getStringAttribute("base64:pts")), c.points));
        EXPECT_TRUE(samePoints(pointsOf(lane->getStringAttribute("base64:flpts")), c.hostPoints));
        // An absent attribute reads as an empty string, so the "" in a case checks that nothing
        // was written.
        EXPECT_EQ(lane->getStringAttribute("fl"), c.fl);
        EXPECT_EQ(lane->getStringAttribute("flmute"), c.flmute);
    }
}

TEST(HostedState, LanesThatCannotBeUsedAreNotRestored)
{
    struct Case
    {
        const char* name;
        juce::String lanes;
    };
    // 40 bytes are two and a half records, so that blob is not a whole number of points. The next
    // three ids are real parameters that take no lane, and the "flmute" on bypass must not keep
    // its lane either. The last id belongs to no parameter.
    const std::vector<Case> cases{
        {"40-byte blob",
         "<LANE id=\"rev_mix\" base64:pts=\"" + juce::MemoryBlock(40, true).toBase64Encoding() + "\"/>"},
        {"bypass", "<LANE id=\"bypass\" base64:pts=\"" + blobOf(threePoints) + "\" flmute=\"1\"/>"},
        {"voix_hz", "<LANE id=\"voix_hz\" base64:pts=\"" + blobOf(threePoints) + "\"/>"},
        {"duck_depth", "<LANE id=\"duck_depth\" base64:pts=\"" + blobOf(threePoints) + "\"/>"},
        {"unknown id", "<LANE id=\"other_knob\" base64:pts=\"" + blobOf(threePoints) + "\"/>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto session = integration::openHosted();
        ASSERT_NE(session, nullptr);
        auto saved = restoreAndSave(*session, chunkOfText(withRecorder("pv=\"2\"", c.lanes)));
        ASSERT_NE(saved, nullptr);
        // The recorder element itself must still be saved; only the lane inside it is dropped.
        ASSERT_NE(saved->getChildByName("AUTOREC"), nullptr);
        EXPECT_EQ(saved->getChildByName("AUTOREC")->getNumChildElements(), 0);
    }
}

TEST(HostedState, RefusedChunkLeavesEverythingAsItWas)
{
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    // Start from a state with a changed parameter, a preset index and a lane.
    auto start = session->getState();
    auto startXml =
        juce::AudioProcessor::getXmlFromBinary(productChunkOf(start).getData(), (int)productChunkOf(start).getSize());
    ASSERT_NE(startXml, nullptr);
    // Everything changed from here on differs from a fresh instance, so a refused chunk that reset
    // the state to defaults would show as well.
    startXml->setAttribute("preset", 5);
    for (auto* param : startXml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "rev_mix")
            param->setAttribute("value", 0.77);
    auto* autorec = startXml->getChildByName("AUTOREC");
    autorec->setAttribute("read", 0);
    auto* lane = autorec->createNewChildElement("LANE");
    lane->setAttribute("id", "dly_fb");
    lane->setAttribute("base64:pts", blobOf(threePoints));
    juce::MemoryBlock startChunk;
    juce::AudioProcessor::copyXmlToBinary(*startXml, startChunk);
    session->setState(hostStateFor(startChunk));
    // Taken from the instance after the restore, not from startChunk, so later comparisons are
    // between two saves by the same writer and can be made byte for byte.
    const auto before = productChunkOf(session->getState());
    {
        auto beforeXml = juce::AudioProcessor::getXmlFromBinary(before.getData(), (int)before.getSize());
        ASSERT_NE(beforeXml, nullptr);
        // Proves that the starting state really arrived; otherwise the cases below could pass on
        // an instance that ignores every chunk.
        ASSERT_EQ(beforeXml->getChildByName("AUTOREC")->getNumChildElements(), 1);
        EXPECT_EQ(beforeXml->getIntAttribute("preset"), 5);
    }
    auto* revMix = session->findParameter("rev_mix");
    ASSERT_NE(revMix, nullptr);
    const float mixBefore = revMix->getValue();

    const auto good = productChunkOf(session->getState());
    auto wrongMagic = good;
    // The magic is stored lowest byte first, so byte 0 is its 'V' and changing that alone spoils
    // it.
    static_cast<char*>(wrongMagic.getData())[0] = 'W';
    auto zeroLength = good;
    // Bytes 4 to 7 hold the length; the magic and the XML text stay intact.
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);
    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };
    // Eight bytes hold the header and no text. The last two cases have a valid header and would
    // set preset 2 and rev_mix 0.1 if taken, so only the root name, compared with its letter case,
    // can turn them away.
    const std::vector<Case> cases{
        {"too short", juce::MemoryBlock(good.getData(), 8)},
        {"wrong magic", wrongMagic},
        {"zero length", zeroLength},
        {"other root",
         chunkOfText("<QuarnTollet preset=\"2\"><PARAM id=\"rev_mix\" value=\"0.1\"/><AUTOREC/></QuarnTollet>")},
        {"root in other letters",
         chunkOfText("<QUARNKORVANE preset=\"2\"><PARAM id=\"rev_mix\" value=\"0.1\"/><AUTOREC/></QUARNKORVANE>")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        session->setState(hostStateFor(c.chunk));
        // All cases run on one session, so damage left by one refused chunk would also show in
        // those after it.
        EXPECT_EQ(productChunkOf(session->getState()), before);
        EXPECT_EQ(revMix->getValue(), mixBefore);
    }
}
} // namespace

TEST(HostedState, SwitchesComeBackExactlyOnTheirSavedSteps)
{
    // A host may leave a switch at any fraction (pluginval does); a restore must still put it,
    // and what the host reads of it, exactly on the saved 0 or 1.
    const char* const switches[] = {"bypass", "duck", "rev_on", "rev_front", "rev_soft", "dly_on", "space_on"};
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    for (auto* id : switches)
        ASSERT_NE(session->findParameter(id), nullptr) << id;

    std::array<juce::MemoryBlock, 2> saved; // every switch off, every switch on
    for (int on = 0; on < 2; ++on)
    {
        for (auto* id : switches)
            session->findParameter(id)->setValueNotifyingHost(static_cast<float>(on));
        // Saved only after all seven switches are set, so index 0 restores everything off and
        // index 1 everything on.
        saved[(size_t)on] = session->getState();
    }

    // One fraction on each side of one half, each with both saved states, makes four passes. In
    // two of them, such as 0.7 restoring 1, the rounded value already matches, so a restore that
    // skips apparently unchanged switches would leave the fraction behind.
    for (const float fraction : {0.3f, 0.7f})
        for (int on = 0; on < 2; ++on)
        {
            SCOPED_TRACE("switches at " + juce::String(fraction) + ", restoring " + juce::String(on));
            for (auto* id : switches)
                session->findParameter(id)->setValueNotifyingHost(fraction);
            session->setState(saved[(size_t)on]);
            // No tolerance: the value must be exactly 0 or 1.
            for (auto* id : switches)
                EXPECT_EQ(session->findParameter(id)->getValue(), static_cast<float>(on)) << id;

            // Saves once more, since the value the host reads and the value written to the state
            // are separate results that must both be exact.
            const auto chunk = productChunkOf(session->getState());
            auto resaved = juce::AudioProcessor::getXmlFromBinary(chunk.getData(), (int)chunk.getSize());
            ASSERT_NE(resaved, nullptr);
            // A switch missing from the saved XML counts as a failure instead of being passed
            // over, and the fallback -1 catches one without a value.
            for (auto* id : switches)
                if (auto* param = resaved->getChildByAttribute("id", id))
                    EXPECT_EQ(param->getDoubleAttribute("value", -1.0), static_cast<double>(on)) << id;
                else
                    ADD_FAILURE() << "no " << id << " in the saved state";
        }
}
