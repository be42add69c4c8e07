/*
 * Checks how reply bytes become JSON and when a request is turned down before any reply. The first
 * tests hand byte blocks straight to the parser and the depth counter, with no network in play,
 * and treat a void result as a refusal. The request tests use addresses on this machine and take
 * status 0 to mean that no HTTP answer was received.
 */
#include "update/JsonRequest.h"

#include <gtest/gtest.h>

namespace
{
using quarn::net::ReplyLimits;

juce::MemoryBlock bytes(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

// Builds well-formed but empty nesting, so that a refusal can only come from the depth: nested(2)
// is "[[]]".
juce::String nested(int depth)
{
    return juce::String::repeatedString("[", depth) + juce::String::repeatedString("]", depth);
}

struct ParseCase
{
    const char* what;
    juce::MemoryBlock body;
    bool parses;
};

TEST(UpdateJsonReply, UntrustedRepliesAreBounded)
{
    ReplyLimits limits;
    limits.maxBytes = 64;
    limits.maxNesting = 4;

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and cannot continue it. The body is
    // built with sizeof minus 1 so that the terminating zero is not part of the reply.
    const char invalidUtf8[] = "{\"a\": \"\xc3\x28\"}";
    // Both limits are inclusive. The largest accepted body is 1 + 61 + 2 = 64 bytes (31 repeats of
    // "1," less the last comma), the refused one is 63 letters and two quotes, 65 bytes.
    const std::vector<ParseCase> cases{
        {"a small object", bytes(R"({"korvane": {"version": "1.2"}})"), true},
        {"nesting at the limit", bytes("[[[[1]]]]"), true},
        {"nesting past the limit", bytes("[[[[[1]]]]]"), false},
        {"brackets inside strings do not nest", bytes(R"({"a": "[[[[[{{{{{\"]]"})"), true},
        {"a reply at the size limit", bytes("[" + juce::String::repeatedString("1,", 31).dropLastCharacters(1) + "0]"),
         true},
        {"a reply past the size limit", bytes("\"" + juce::String::repeatedString("x", 63) + "\""), false},
        {"not valid UTF-8", juce::MemoryBlock(invalidUtf8, sizeof(invalidUtf8) - 1), false},
        {"truncated", bytes(R"({"korvane": {"version": "1.2")"), false},
        {"not JSON", bytes("<html>moved</html>"), false},
        {"empty", juce::MemoryBlock(), false},
    };

    for (const auto& c : cases)
    {
        const auto parsed = quarn::net::parseJsonReply(c.body, limits);
        EXPECT_EQ(!parsed.isVoid(), c.parses) << c.what << " (" << c.body.getSize() << " bytes)";
    }
}

TEST(UpdateJsonReply, NestingDepthCountsObjectsAndArrays)
{
    EXPECT_EQ(quarn::net::jsonNestingDepth("1"), 0);
    // The deepest path is object, array, object, array, hence 4; the sibling "c" only reaches 2.
    EXPECT_EQ(quarn::net::jsonNestingDepth(R"({"a": [1, {"b": []}], "c": {}})"), 4);
    EXPECT_EQ(quarn::net::jsonNestingDepth(nested(5000)), 5000);
    // An escaped quote keeps the string open, so its brackets do not count, while an escaped
    // backslash leaves the next quote free to close the string.
    EXPECT_EQ(quarn::net::jsonNestingDepth(R"(["\"[[[", "\\", [1]])"), 2);
}

TEST(UpdateJsonReply, DeeplyNestedReplyIsRefusedWithDefaultLimits)
{
    // A few KiB of brackets would otherwise drive the recursive reader thousands of frames deep.
    EXPECT_TRUE(quarn::net::parseJsonReply(bytes(nested(4000)), {}).isVoid());
    // Together with the line above, this holds the default nesting limit between 16 and 3999.
    EXPECT_FALSE(quarn::net::parseJsonReply(bytes(nested(16)), {}).isVoid());
}

TEST(UpdateJsonRequest, RefusedAddressesAreNeverContacted)
{
    // Every address here lies on this machine, so even a broken refusal would reach no one.
    for (const char* url : {"ftp://127.0.0.1:9/versions.json", "file:///versions.json", "127.0.0.1:9/versions.json"})
    {
        const auto reply = quarn::net::requestJson(url, "GET");
        EXPECT_EQ(reply.status, 0) << url;
        EXPECT_TRUE(reply.json.isVoid()) << url;
    }
}

TEST(UpdateJsonRequest, CancelledCancellerRefusesNewRequests)
{
    // The canceller is cancelled before the request exists, so the state has to persist and be
    // checked by a request that starts later.
    quarn::net::RequestCanceller canceller;
    canceller.cancel();
    EXPECT_TRUE(canceller.isCancelled());
    const auto reply = quarn::net::requestJson("http://127.0.0.1:9/versions.json", "GET", &canceller);
    EXPECT_EQ(reply.status, 0);
}
} // namespace
