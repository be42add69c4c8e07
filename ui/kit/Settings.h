#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// The user's two choices shared by every plug-in of the maker (language and colour theme), kept
// in "settings.json" in the maker's per-user folder, and the bilingual text pair that every
// visible text is picked from.
namespace ombry
{
// An English and a French text, both string literals that live as long as the module; either may
// be null. Small enough to pass by value.
struct Txt
{
    const char* en = nullptr;
    const char* fr = nullptr;

    // The French text when asked for French and there is one, else the English text, else "".
    juce::String get(bool french) const;
};

// The maker's per-user folder ("Quarn" in the roaming application-data folder). Not created here.
juce::File userFolder();

// Language of every bilingual text. "QUARN_LANG" overrides the file; otherwise the answer is
// cached and the file is looked at no more than once per 250 ms, parsed again only when its write
// time moved. Message thread.
bool isFrench();

// Theme number 0..4; "QUARN_THEME" overrides the file. Parses the file on every call, so callers
// keep the result.
int themeIndex();

// Read-modify-write of one property of "settings.json"; every other property stays where it was.
void writeSetting(const char* name, const juce::var& value);

// The language cache: -1 not read yet, 0 English, 1 French. The language toggle stores into it
// right after writing "lang" so that the next isFrench() answers without reading the file.
extern std::atomic<std::int32_t> cachedFrench;
// Millisecond-counter value of the last look at the file's write time.
extern std::atomic<std::uint32_t> languageCheckTime;
// Write time of "settings.json" (ms since 1970) as last seen or written by this process; 0 when
// the file could not be examined.
extern std::atomic<std::int64_t> settingsWriteTime;
} // namespace ombry
