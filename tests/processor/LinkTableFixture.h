#pragma once

#include "platform/SharedMemory.h"
#include "processor/LinkTable.h"
#include "support/PrivateLinkTable.h"

#include <gtest/gtest.h>

#include <string>

// Every link test gets a block of its own name, removed afterwards, and a clock that only moves
// when the test moves it.
class LinkTableTest : public ::testing::Test
{
protected:
    static inline std::int64_t fakeNowMs = 0;

    void SetUp() override
    {
        blockName =
            "QuarnLinkUnit_" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).toStdString();
        reopenLinkTableForTesting(blockName.c_str());
        fakeNowMs = 1'700'000'000'000;
        setLinkClockForTesting([] { return fakeNowMs; });
        ASSERT_NE(getLinkTable(), nullptr);
    }

    void TearDown() override
    {
        setLinkClockForTesting(nullptr);
        closeLinkTable();
        platform::removeSharedMemory(blockName.c_str());
        // The tests after this one get a private table again, never the shared one.
        testenv::usePrivateLinkTable();
    }

    static LinkSlot& slot(int index) { return getLinkTable()->slots[index]; }

    std::string blockName;
};
