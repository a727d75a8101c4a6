#include "framework/DisplayRoundTrip.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xcb/xcb.h>
// The poll for one reply, without waiting, is an extension writer's call.
#include <xcb/xcbext.h>

#include <cstdlib>

#include <poll.h>

class CDisplayRoundTrip::Server
{
public:
    virtual ~Server() = default;
    virtual void Ask() = 0;
    virtual bool Outstanding() = 0;
};

namespace {

// Qt's connection writes what it has queued when its socket takes it; a connection whose server
// has stopped reading fills its socket, and a flush would then wait for the server. Free room
// in the socket (a quarter of it, for a local socket) takes the little Qt queues between two
// turns of its event loop at once.
bool TakesAtOnce(int fd)
{
    pollfd writable{fd, POLLOUT, 0};
    return ::poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT);
}

class XServer : public CDisplayRoundTrip::Server
{
public:
    explicit XServer(xcb_connection_t* connection) : m_connection(connection) {}
    ~XServer() override
    {
        if (m_asked)
            xcb_discard_reply(m_connection, m_cookie.sequence);
    }

    void Ask() override
    {
        if (m_asked || m_waitingForRoom)
            return;
        m_waitingForRoom = true;
        Send();
    }

    bool Outstanding() override
    {
        if (m_waitingForRoom) {
            Send();
            return true;
        }
        if (!m_asked)
            return false;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Reads only what the socket holds already.
        if (xcb_poll_for_reply(m_connection, m_cookie.sequence, &reply, &error) == 0)
            return true;
        std::free(reply);
        std::free(error);
        m_asked = false;
        return false;
    }

private:
    // A socket without room is a server that has stopped reading: the question waits for room
    // rather than for the server, and counts as asked.
    void Send()
    {
        if (!TakesAtOnce(xcb_get_file_descriptor(m_connection)))
            return;
        m_cookie = xcb_get_input_focus(m_connection);
        xcb_flush(m_connection);
        m_waitingForRoom = false;
        m_asked = true;
    }

    xcb_connection_t* m_connection;
    xcb_get_input_focus_cookie_t m_cookie{};
    bool m_waitingForRoom = false;
    bool m_asked = false;
};

// Qt reads the display's events, for every queue; this one's are dispatched here alone.
class WaylandServer : public CDisplayRoundTrip::Server
{
public:
    explicit WaylandServer(wl_display* display)
        : m_display(display), m_queue(wl_display_create_queue(display)),
          m_wrapper(static_cast<wl_display*>(wl_proxy_create_wrapper(display)))
    {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_wrapper), m_queue);
    }
    ~WaylandServer() override
    {
        if (m_callback)
            wl_callback_destroy(m_callback);
        wl_proxy_wrapper_destroy(m_wrapper);
        wl_event_queue_destroy(m_queue);
    }

    void Ask() override
    {
        if (m_callback)
            return;
        m_callback = wl_display_sync(m_wrapper);
        wl_callback_add_listener(m_callback, &kListener, this);
        // Writes what the socket takes at once, and no more.
        wl_display_flush(m_display);
    }

    bool Outstanding() override
    {
        if (!m_callback)
            return false;
        wl_display_dispatch_queue_pending(m_display, m_queue);
        return m_callback != nullptr;
    }

private:
    static void Done(void* data, wl_callback* callback, uint32_t)
    {
        auto* self = static_cast<WaylandServer*>(data);
        wl_callback_destroy(callback);
        self->m_callback = nullptr;
    }
    static constexpr wl_callback_listener kListener{&WaylandServer::Done};

    wl_display* m_display;
    wl_event_queue* m_queue;
    wl_display* m_wrapper;
    wl_callback* m_callback = nullptr;
};

std::unique_ptr<CDisplayRoundTrip::Server> ServerOfThisApplication()
{
    if (!qGuiApp)
        return nullptr;
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* connection = x11->connection())
            return std::make_unique<XServer>(connection);
    }
    // Qt 6.4 offers the Wayland display through its platform's native interface only.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (auto* display =
                native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr)
            return std::make_unique<WaylandServer>(display);
    }
    return nullptr;
}

} // namespace

CDisplayRoundTrip::CDisplayRoundTrip() : m_server(ServerOfThisApplication())
{
}

CDisplayRoundTrip::~CDisplayRoundTrip() = default;

void CDisplayRoundTrip::Ask()
{
    if (m_server)
        m_server->Ask();
}

bool CDisplayRoundTrip::Outstanding()
{
    return m_server && m_server->Outstanding();
}
