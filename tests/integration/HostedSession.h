#pragma once

#include "HostSession.h"
#include "integration/BuiltModule.h"

#include <gtest/gtest.h>

namespace integration
{
// A fresh hosted instance of the module under test (not yet prepared).
inline std::unique_ptr<korvanehost::HostSession> openHosted(double rate = testRate, int block = testBlock)
{
    juce::String error;
    auto session = korvanehost::HostSession::open(builtModule(), rate, block, error);
    EXPECT_NE(session, nullptr) << error;
    return session;
}
} // namespace integration
