#pragma once

#include <memory>

// One round trip to the display server at a time, never waited for: a request that the server
// answers, sent only when its connection takes it at once, and its answer looked for without
// reading more than has come. Under X, GetInputFocus on Qt's own connection; under Wayland, a
// sync of the display on a queue of its own. Elsewhere (offscreen, no display server) nothing can
// be asked.
class CDisplayRoundTrip
{
public:
    CDisplayRoundTrip();
    ~CDisplayRoundTrip();
    CDisplayRoundTrip(const CDisplayRoundTrip&) = delete;
    CDisplayRoundTrip& operator=(const CDisplayRoundTrip&) = delete;

    bool CanAsk() const { return m_server != nullptr; }
    // Asks, unless a question is outstanding.
    void Ask();
    // Whether a question is outstanding: false once its answer has come.
    bool Outstanding();

    class Server;

private:
    std::unique_ptr<Server> m_server;
};
