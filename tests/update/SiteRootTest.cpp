/*
 * Checks which addresses may serve as the update site and how page addresses are built from the
 * chosen root. The first test runs a table of addresses through the acceptance check alone. The
 * second sets QUARN_SITE_ROOT through ScopedEnv and reads the root back, so the root has to follow
 * the variable within one process.
 */
#include "update/SiteRoot.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
struct AddressCase
{
    const char* address;
    bool acceptable;
};

TEST(UpdateSiteRoot, OnlyHttpsOrLoopbackHttpIsAcceptable)
{
    const std::vector<AddressCase> cases{
        {"https://www.example.test", true},
        {"https://www.example.test/versions.json", true},
        {"HTTPS://www.example.test:8443/a?b=c", true},
        {"http://127.0.0.1:8080/versions.json", true},
        {"http://127.1.2.3", true},
        {"http://localhost:9/x", true},
        {"http://[::1]:9/x", true},
        {"http://www.example.test/versions.json", false},
        {"http://10.0.0.1/versions.json", false},
        {"http://127.0.0.1.example.test/", false},
        {"http://127.0.0.256/", false},
        {"http://127.0.0/", false},
        {"http://user@127.0.0.1/", false},
        {"https://user:pw@www.example.test/", false},
        {"http://localhost.example.test/", false},
        {"ftp://127.0.0.1/versions.json", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"www.example.test", false},
        {"", false},
        {"https://www.example.test/a b", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ(quarn::isAcceptableSiteAddress(c.address), c.acceptable) << c.address;
}

TEST(UpdateSiteRoot, RootHasNoTrailingSlashAndPagesHangBelowIt)
{
    {
        // Both trailing slashes are dropped, and siteAddress() puts exactly one back before the
        // page. An empty page therefore gives the root with a single slash.
        testenv::ScopedEnv root("QUARN_SITE_ROOT", "http://127.0.0.1:4321//");
        EXPECT_EQ(quarn::siteRoot(), "http://127.0.0.1:4321");
        EXPECT_EQ(quarn::siteAddress("versions.json"), "http://127.0.0.1:4321/versions.json");
        EXPECT_EQ(quarn::siteAddress({}), "http://127.0.0.1:4321/");
    }
    {
        // A root the product may not contact falls back to the built-in one.
        testenv::ScopedEnv root("QUARN_SITE_ROOT", "http://www.example.test");
        // Only the scheme and the missing slash are checked, so the built-in address can change
        // without touching this test.
        EXPECT_TRUE(quarn::siteRoot().startsWith("https://"));
        EXPECT_FALSE(quarn::siteRoot().endsWithChar('/'));
    }
    {
        testenv::ScopedEnv root("QUARN_SITE_ROOT", nullptr);
        EXPECT_TRUE(quarn::siteRoot().startsWith("https://"));
        EXPECT_FALSE(quarn::siteRoot().endsWithChar('/'));
    }
}
} // namespace
