/*
 * Decides which web addresses are acceptable and builds page addresses from the site root. Both
 * the environment's root and the built-in one pass through normalisedSiteRoot, which relies on
 * isAcceptableSiteAddress and its host parsing. The environment is consulted on each siteRoot()
 * call, since no result is kept here.
 */
#include "update/SiteRoot.h"

#include "platform/Platform.h"

namespace quarn
{
namespace
{
// The company web site given to the plug-in's build: also the address the VST3 factory reports.
constexpr const char* builtInSiteRoot = JucePlugin_ManufacturerWebsite;

juce::String hostOf(const juce::String& address)
{
    auto afterScheme = address.fromFirstOccurrenceOf("://", false, false);
    auto authority = afterScheme.upToFirstOccurrenceOf("/", false, false)
                         .upToFirstOccurrenceOf("?", false, false)
                         .upToFirstOccurrenceOf("#", false, false);
    if (authority.containsChar('@'))
        return {}; // credentials in an address are never ours: refuse rather than guess the host
    // An IPv6 host contains colons itself, so [::1]:8080 is cut after the closing bracket, giving
    // [::1], and not at the first colon.
    if (authority.startsWithChar('['))
        return authority.upToFirstOccurrenceOf("]", true, false);
    return authority.upToFirstOccurrenceOf(":", false, false);
}

bool isLoopbackHost(const juce::String& host)
{
    if (host.equalsIgnoreCase("localhost") || host == "[::1]")
        return true;
    // 127.0.0.0/8, written as four plain decimal numbers.
    juce::StringArray parts;
    parts.addTokens(host, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || !part.containsOnly("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}
} // namespace

bool isAcceptableSiteAddress(const juce::String& address)
{
    if (address.containsAnyOf(" \t\r\n\\"))
        return false;
    const auto scheme = address.upToFirstOccurrenceOf("://", false, false);
    if (scheme == address)
        return false;
    const auto host = hostOf(address);
    if (host.isEmpty())
        return false;
    if (scheme.equalsIgnoreCase("https"))
        return true;
    return scheme.equalsIgnoreCase("http") && isLoopbackHost(host);
}

juce::String normalisedSiteRoot(const juce::String& address)
{
    auto root = address.trim();
    while (root.endsWithChar('/'))
        root = root.dropLastCharacters(1);
    return isAcceptableSiteAddress(root) ? root : juce::String();
}

juce::String siteRoot()
{
    auto fromEnvironment = normalisedSiteRoot(platform::envOrEmpty("QUARN_SITE_ROOT"));
    if (fromEnvironment.isNotEmpty())
        return fromEnvironment;
    return normalisedSiteRoot(builtInSiteRoot);
}

juce::String siteAddress(const juce::String& path)
{
    // If both roots are refused, this yields a text such as /versions.json, which has no scheme
    // and so fails isAcceptableSiteAddress.
    return siteRoot() + "/" + path;
}
} // namespace quarn
