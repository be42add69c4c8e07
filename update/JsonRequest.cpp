/*
 * Performs one blocking JSON request while letting another thread abort it. requestJson vets the
 * address, connects, reads a bounded body and hands it to parseJsonReply, which checks size,
 * encoding and nesting before JUCE's parser sees the text. The canceller's lock is shared by the
 * requesting thread, which publishes and withdraws a pointer to its stack-allocated stream, and
 * the thread that calls cancel(). An unusable body leaves the JSON void but keeps the HTTP status.
 */
#include "update/JsonRequest.h"

#include "update/SiteRoot.h"

namespace quarn::net
{
// Registers a request's stream with its canceller for the stream's whole life.
class ScopedStreamRegistration
{
public:
    ScopedStreamRegistration(RequestCanceller* c, juce::WebInputStream& s) : canceller(c)
    {
        if (canceller == nullptr)
            return;
        const juce::ScopedLock sl(canceller->lock);
        // Checked under the lock so that a cancel() made before registration is not missed: either
        // the flag is seen here, or a later cancel() finds the stream pointer.
        if (canceller->isCancelled())
            s.cancel();
        else
            canceller->stream = &s;
    }

    ~ScopedStreamRegistration()
    {
        if (canceller == nullptr)
            return;
        const juce::ScopedLock sl(canceller->lock);
        canceller->stream = nullptr;
    }

private:
    RequestCanceller* canceller;
    JUCE_DECLARE_NON_COPYABLE(ScopedStreamRegistration)
};

void RequestCanceller::cancel()
{
    const juce::ScopedLock sl(lock);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

int jsonNestingDepth(const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;

    // For {"a":[1,"[["]} the result is 2: the brace and the outer bracket count, while the two
    // brackets inside the string are skipped.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // The character after a backslash is consumed unexamined, so an escaped quote does not
            // end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            deepest = juce::jmax(deepest, ++depth);
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }
    return deepest;
}

juce::var parseJsonReply(const juce::MemoryBlock& body, const ReplyLimits& limits)
{
    if (body.getSize() == 0 || body.getSize() > static_cast<size_t>(limits.maxBytes))
        return {};

    const auto* data = static_cast<const char*>(body.getData());
    const auto size = static_cast<int>(body.getSize());
    if (!juce::CharPointer_UTF8::isValidString(data, size))
        return {};

    const auto text = juce::String::fromUTF8(data, size);
    if (jsonNestingDepth(text) > limits.maxNesting)
        return {};

    juce::var parsed;
    if (juce::JSON::parse(text, parsed).failed())
        return {};
    return parsed;
}

namespace
{
// Reads the reply up to one byte past the limit, so that an oversized reply is recognised
// without ever holding more than that. Returns false when the reply is too long.
bool readBounded(juce::WebInputStream& stream, const RequestCanceller* canceller, int maxBytes, juce::MemoryBlock& body)
{
    // JUCE reports -1 for an unknown length, which passes here and leaves the limit to the loop.
    const auto announced = stream.getTotalLength();
    if (announced > maxBytes)
        return false;

    char chunk[1024];
    while (!stream.isExhausted())
    {
        if (canceller != nullptr && canceller->isCancelled())
            return false;
        // With maxBytes at 8192, eight full chunks leave room for a read of 1 byte. If that byte
        // arrives the size is 8193 and the reply is refused, while a reply of exactly 8192 bytes
        // passes.
        const int wanted = juce::jmin(static_cast<int>(sizeof(chunk)), maxBytes + 1 - static_cast<int>(body.getSize()));
        const int got = stream.read(chunk, wanted);
        if (got <= 0)
            break;
        body.append(chunk, static_cast<size_t>(got));
        if (body.getSize() > static_cast<size_t>(maxBytes))
            return false;
    }
    return true;
}
} // namespace

JsonReply requestJson(const juce::String& url, const juce::String& method, RequestCanceller* canceller,
                      const ReplyLimits& limits)
{
    JsonReply reply;
    if (!isAcceptableSiteAddress(url) || (canceller != nullptr && canceller->isCancelled()))
        return reply;

    juce::WebInputStream stream(juce::URL(url), false);
    stream.withExtraHeaders("Accept: application/json\r\n")
        .withCustomRequestCommand(method)
        .withConnectionTimeout(limits.connectionTimeoutMs)
        .withNumRedirectsToFollow(0);

    // Declared after the stream so that it is destroyed first, clearing the canceller's pointer
    // while the stream still exists.
    const ScopedStreamRegistration registration(canceller, stream);
    if (!stream.connect(nullptr) || (canceller != nullptr && canceller->isCancelled()))
        return reply;

    reply.status = juce::jmax(0, stream.getStatusCode());

    juce::MemoryBlock body;
    if (readBounded(stream, canceller, limits.maxBytes, body))
        reply.json = parseJsonReply(body, limits);
    return reply;
}
} // namespace quarn::net
