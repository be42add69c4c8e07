#pragma once

#include <juce_core/juce_core.h>

namespace testenv
{
// Points HOME and XDG_CONFIG_HOME at a new temporary folder for the whole test run.
void isolateUserFolders();
void removeIsolatedFolders();

// The temporary HOME of this run.
juce::File isolatedHome();

// The names of this process's threads other than the calling one, once they have all ended or
// `limitMs` has passed: empty when the calling thread is the last one. A test program asks once
// its JUCE has shut down, so that nothing it or the module started outlives it.
juce::StringArray threadsStillRunning(int limitMs);

// Ends a test program: shuts nothing down itself, but fails the run (prints and returns 1) when
// another thread is still running, else returns `result`.
int resultWithNoThreadLeft(int result);

// Sets (or, with nullptr, removes) an environment variable for the lifetime of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    juce::String name;
    bool hadValue = false;
    juce::String previous;
};

// A fresh, empty folder below the isolated home, removed when the object goes.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};
} // namespace testenv
