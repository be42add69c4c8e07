#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace updatetest
{
// A tiny HTTP/1.1 server on 127.0.0.1, on a port the system picks, answering one connection at
// a time from a table of canned replies keyed by request path. A route marked silent accepts the
// connection and never answers. Serves only this process's tests; stops when destroyed.
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        juce::String head; // status line and headers, without the blank line
        juce::String body;
        bool silent = false;
    };

    LoopbackHttpServer() : juce::Thread("Loopback HTTP server")
    {
        // Port 0 asks the system for a free port. The thread starts only after a successful bind,
        // so tests check isListening() before relying on replies.
        if (listener.createListener(0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackHttpServer() override
    {
        // Never killed: closing the listener ends a wait for a connection, and serving one is
        // bounded by its read timeout.
        signalThreadShouldExit();
        listener.close();
        waitForThreadToExit(-1);
        std::lock_guard<std::mutex> guard(mutex);
        for (auto& s : heldOpen)
            s->close();
    }

    bool isListening() const { return listener.isConnected(); }
    int port() const { return listener.getBoundPort(); }
    // The port is known only once the listener is bound, so addresses are built from a running
    // server rather than written as constants.
    juce::String root(const juce::String& route) const { return "http://127.0.0.1:" + juce::String(port()) + route; }

    // May be called while the server runs. Adding a path a second time replaces its reply.
    void addRoute(const juce::String& path, Reply reply)
    {
        std::lock_guard<std::mutex> guard(mutex);
        routes[path] = std::move(reply);
    }

    juce::StringArray receivedRequests() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return requests;
    }

    // Signalled each time a silent route has taken a connection.
    juce::WaitableEvent silentConnectionTaken;

private:
    void run() override
    {
        while (!threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
            if (client == nullptr || threadShouldExit())
                return;
            serve(std::move(client));
        }
    }

    static juce::String readRequestHead(juce::StreamingSocket& client)
    {
        juce::MemoryBlock received;
        char chunk[512];
        // Reads until the blank line that ends the headers. The size is tested before each read,
        // so the result can pass 16384 by less than one chunk. A timeout, error or closed
        // connection ends the loop, and whatever has arrived is returned.
        while (received.getSize() < 16384 && !received.toString().contains("\r\n\r\n"))
        {
            if (client.waitUntilReady(true, 5000) != 1)
                break;
            const int got = client.read(chunk, sizeof(chunk), false);
            if (got <= 0)
                break;
            received.append(chunk, static_cast<size_t>(got));
        }
        return received.toString();
    }

    void serve(std::unique_ptr<juce::StreamingSocket> client)
    {
        const auto head = readRequestHead(*client);
        // From "GET /newer/versions.json HTTP/1.1" this keeps "/newer/versions.json". A query
        // string would stay in the path and so be part of the route key.
        const auto path = head.upToFirstOccurrenceOf("\r\n", false, false)
                              .fromFirstOccurrenceOf(" ", false, false)
                              .upToFirstOccurrenceOf(" ", false, false);
        Reply reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close", {}, false};
        {
            // The request is recorded before any reply goes out, so a client that has its answer
            // can already find its request in receivedRequests(). The reply is copied, which lets
            // the lock go before the slow socket write.
            std::lock_guard<std::mutex> guard(mutex);
            requests.add(head);
            if (auto found = routes.find(path); found != routes.end())
                reply = found->second;
        }

        if (reply.silent)
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Ownership moves to the member list; if the socket were destroyed here, the
            // connection would close and the client would see an end instead of silence.
            heldOpen.push_back(std::move(client));
            silentConnectionTaken.signal();
            return;
        }

        const auto text = reply.head + "\r\n\r\n" + reply.body;
        const auto* data = text.toRawUTF8();
        int left = static_cast<int>(text.getNumBytesAsUTF8());
        while (left > 0)
        {
            // A write may take only part of the data, so the pointer and the count move on by what
            // was really sent.
            const int sent = client->write(data, left);
            if (sent <= 0)
                break;
            data += sent;
            left -= sent;
        }
        client->close();
    }

    juce::StreamingSocket listener;
    // Mutable so that receivedRequests() can lock it while being const.
    mutable std::mutex mutex;
    std::map<juce::String, Reply> routes;
    juce::StringArray requests;
    std::vector<std::unique_ptr<juce::StreamingSocket>> heldOpen;
};

// A JSON reply with a correct length.
inline LoopbackHttpServer::Reply jsonReply(int status, const juce::String& body, bool announceLength = true)
{
    // The length is counted in UTF-8 bytes, the form serve() writes, not in characters. Without an
    // announced length the client learns the end of the body from the connection closing. Statuses
    // other than 200 get the reason "Other".
    juce::String head = "HTTP/1.1 " + juce::String(status) + (status == 200 ? " OK" : " Other");
    head << "\r\nContent-Type: application/json\r\nConnection: close";
    if (announceLength)
        head << "\r\nContent-Length: " << juce::String(static_cast<int>(body.getNumBytesAsUTF8()));
    return {head, body, false};
}
} // namespace updatetest
