#include "app/SimulatorBroadcastFilter.h"

#include "simlink/BroadcastMessage.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The atom the broadcast is sent as; atoms are the server's, so a short
// connection of our own (to the display the desktop layer uses) finds it.
xcb_atom_t broadcastAtom()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (!xcb_connection_has_error(connection)) {
        const QByteArray name(telemetry::BroadcastMessageName);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()),
                            name.constData()),
            nullptr);
        if (reply) {
            atom = reply->atom;
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return atom;
}

class SimulatorBroadcastFilter final : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit SimulatorBroadcastFilter(QCoreApplication& app) : QObject(&app), atom_(broadcastAtom())
    {
        app.installNativeEventFilter(this);
    }

    ~SimulatorBroadcastFilter() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (atom_ == XCB_ATOM_NONE || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit only says the event was sent by a client.
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        return reinterpret_cast<const xcb_client_message_event_t*>(event)->type == atom_;
    }

private:
    const xcb_atom_t atom_;
};

} // namespace

QObject* ignoreSimulatorBroadcasts(QCoreApplication& app)
{
    return new SimulatorBroadcastFilter(app);
}
