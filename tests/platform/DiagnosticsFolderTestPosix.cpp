#include "platform/Platform.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

// The marker and the log sit in the user's own home, never in a folder that other users share.
TEST(PlatformFolders, DiagnosticsFolderIsInTheUsersHome)
{
    EXPECT_EQ(platform::diagnosticsFolder(), testenv::isolatedHome().getChildFile("ZEBOL"));

    testenv::ScratchFolder otherHome;
    testenv::ScopedEnv home("HOME", otherHome.get().getFullPathName().toRawUTF8());
    EXPECT_EQ(platform::diagnosticsFolder(), otherHome.get().getChildFile("ZEBOL"));
}
