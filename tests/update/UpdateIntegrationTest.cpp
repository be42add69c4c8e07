#include "ui/editor/UpdateNotice.h"
#include "update/Checker.h"

#include "LoopbackHttpServer.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using quarn::update::Checker;
using updatetest::jsonReply;
using updatetest::LoopbackHttpServer;

juce::String listNaming(const char* version)
{
    return R"({"bravik": {"version": "7.0"}, "korvane": {"version": ")" + juce::String(version) + R"("}})";
}

// A version list padded far past the few KiB a real list needs.
juce::String oversizedList()
{
    return R"({"korvane": {"version": "2.0"}, "pad": ")" + juce::String::repeatedString("x", 20000) + "\"}";
}

// Requests as the product makes them, with a short connection timeout so that the silent server
// gives up quickly.
Checker::Options checkerFor(const juce::String& root)
{
    Checker::Options options;
    options.siteRoot = root;
    options.clock = [] { return std::int64_t{1800000000000}; };
    options.fetch = [](const juce::String& url, const juce::String& method, quarn::net::RequestCanceller& c)
    {
        quarn::net::ReplyLimits limits;
        limits.connectionTimeoutMs = 1000;
        return quarn::net::requestJson(url, method, &c, limits);
    };
    return options;
}

struct ServerCase
{
    const char* route;
    LoopbackHttpServer::Reply reply;
    const char* noticeText; // "" when the notice stays hidden
};

TEST(UpdateIntegration, NoticeAppearsOnlyForANewerVersionFromALocalServer)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());

    const std::vector<ServerCase> cases{
        {"/newer", jsonReply(200, listNaming("1.2.0")), "Korvane 1.2.0 is available."},
        {"/older", jsonReply(200, listNaming("1.0.9")), ""},
        {"/equal", jsonReply(200, listNaming("1.1.0")), ""},
        {"/missing", jsonReply(404, listNaming("2.0")), ""},
        {"/malformed", jsonReply(200, R"({"korvane": {"version": "2.0")"), ""},
        {"/oversized", jsonReply(200, oversizedList()), ""},
        {"/oversized-unannounced", jsonReply(200, oversizedList(), false), ""},
        {"/deep",
         jsonReply(200, R"({"korvane": {"version": "2.0"}, "x": )" + juce::String::repeatedString("[", 400) +
                            juce::String::repeatedString("]", 400) + "}"),
         ""},
        {"/redirect",
         {"HTTP/1.1 302 Found\r\nLocation: " + server.root("/newer/versions.json") + "\r\nContent-Length: 0",
          {},
          false},
         ""},
        {"/silent", {{}, {}, true}, ""},
    };
    for (const auto& c : cases)
        server.addRoute(juce::String(c.route) + "/versions.json", c.reply);

    for (const auto& c : cases)
    {
        Checker checker(checkerFor(server.root(c.route)));
        checker.requestCheck();
        checker.timerCallback();
        ASSERT_TRUE(updatetest::waitUntil([&] { return checker.getCompletedChecks() == 1; })) << c.route;

        UpdateNotice::Options noticeOptions;
        noticeOptions.latestVersion = [&checker] { return checker.getLatestVersion(); };
        noticeOptions.launch = [](const juce::URL&) { return true; };
        UpdateNotice notice(std::move(noticeOptions));
        notice.refresh();

        const juce::String expected = c.noticeText;
        EXPECT_EQ(notice.isVisible(), expected.isNotEmpty()) << c.route;
        EXPECT_EQ(notice.getMessageText(), expected) << c.route;
    }

    // The request itself: a GET of the list with a JSON Accept header, and the redirect's
    // target never asked for.
    const auto requests = server.receivedRequests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests[0].startsWith("GET /newer/versions.json HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[0].contains("\r\nAccept: application/json\r\n"));
    int newerRequests = 0;
    for (const auto& r : requests)
        newerRequests += r.startsWith("GET /newer/versions.json ") ? 1 : 0;
    EXPECT_EQ(newerRequests, 1);
}

TEST(UpdateIntegration, ShutdownWhileARequestHangsReturnsPromptly)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.addRoute("/silent/versions.json", {{}, {}, true});

    // The product's own request, with its full 10 s connection timeout.
    Checker::Options options;
    options.siteRoot = server.root("/silent");
    options.clock = [] { return std::int64_t{1800000000000}; };
    auto checker = std::make_unique<Checker>(std::move(options));
    checker->requestCheck();
    checker->timerCallback();
    ASSERT_TRUE(server.silentConnectionTaken.wait(120000));

    // Cancelling aborts the request within one step of the network library (about a second);
    // without it the worker would sit out the 10 s timeout.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}
} // namespace
