#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace quarn::net
{
// What one request gives back: the HTTP status (0 when no connection was made or the request
// was refused or cancelled) and the parsed reply (void when nothing usable was read).
struct JsonReply
{
    int status = 0;
    juce::var json;
};

// Bounds for a reply that nobody here controls.
struct ReplyLimits
{
    int connectionTimeoutMs = 10000;
    // The version list is a few hundred bytes; anything past this is not a version list.
    int maxBytes = 8192;
    // Depth of nested objects and arrays accepted before parsing, which keeps the recursive
    // JSON reader far away from the end of a worker thread's stack.
    int maxNesting = 16;
};

class RequestCanceller;

// One blocking HTTP request with a JSON reply, on the calling thread. Only addresses that
// quarn::isAcceptableSiteAddress accepts are contacted, redirects are not followed, and the
// reply is read only up to limits.maxBytes. `canceller` (optional) lets another thread abort it.
JsonReply requestJson(const juce::String& url, const juce::String& method, RequestCanceller* canceller = nullptr,
                      const ReplyLimits& limits = {});

// The reply text as JSON, or void when it is not valid UTF-8, is nested deeper than
// limits.maxNesting, is longer than limits.maxBytes, or does not parse.
juce::var parseJsonReply(const juce::MemoryBlock& body, const ReplyLimits& limits);

// The deepest nesting of objects and arrays in a JSON text (brackets inside strings ignored).
int jsonNestingDepth(const juce::String& text);

// Lets one thread abort another thread's request. Cancelling is final: a request that starts
// afterwards with the same canceller is refused at once.
class RequestCanceller
{
public:
    RequestCanceller() = default;

    // Any thread. Aborts the stream in flight, if any; its read returns within about a second.
    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(); }

private:
    friend class ScopedStreamRegistration;

    // Held while a stream is registered or cancelled, so that cancel() never reaches a stream
    // that its request has already destroyed.
    juce::CriticalSection lock;
    juce::WebInputStream* stream = nullptr;
    std::atomic<bool> cancelled{false};

    JUCE_DECLARE_NON_COPYABLE(RequestCanceller)
};
} // namespace quarn::net
