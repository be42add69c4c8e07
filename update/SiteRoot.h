#pragma once

#include <juce_core/juce_core.h>

namespace quarn
{
// The maker's web site root, without a trailing slash: the one address that the update check,
// the update notice's download button and the panel's link to the larger product all build on.
// It is the plug-in's company web site, unless the environment variable QUARN_SITE_ROOT names
// another acceptable root (see isAcceptableSiteAddress), which lets a test machine point every
// loaded copy of the module at a server of its own instead of the real site.
juce::String siteRoot();

// siteRoot() + "/" + path, for pages below the root ("fr/bravik.html?...", "versions.json").
juce::String siteAddress(const juce::String& path);

// Addresses the product may contact or open: HTTPS to any host, or plain HTTP to a loopback
// address only (a local test server). Everything else (other schemes, plain HTTP to the network,
// no host at all) is refused.
bool isAcceptableSiteAddress(const juce::String& address);

// The root as `address` gives it, without trailing slashes, or "" when it is not acceptable.
juce::String normalisedSiteRoot(const juce::String& address);
} // namespace quarn
