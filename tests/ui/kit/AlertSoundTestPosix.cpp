#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <unistd.h>

namespace
{
// Runs `action` with the process's standard output sent to a file; gives what was written.
std::string standardOutputOf(const std::function<void()>& action)
{
    std::cout.flush();
    std::fflush(stdout);
    juce::TemporaryFile capture;
    FILE* file = std::fopen(capture.getFile().getFullPathName().toRawUTF8(), "w+");
    const int saved = ::dup(1);
    ::dup2(::fileno(file), 1);
    action();
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::fclose(file);
    return capture.getFile().loadFileAsString().toStdString();
}

// The host owns standard output (a stress host spoke its protocol on it): the alert sound that
// a click beside a modal dialog asks for must not write JUCE's bell there.
TEST(LookAndFeelAlert, AlertSoundWritesNothingToTheHostsOutput)
{
    ombry::ui::LookAndFeel lookAndFeel;
    EXPECT_EQ(standardOutputOf([&] { lookAndFeel.playAlertSound(); }), "");
}
} // namespace
