// The special keys of an X11 session.
//
// Caught keys are taken with exclusive passive grabs on the root window, one for each
// modifier set asked for, each also with Caps Lock, Num Lock and both; the system never
// sees them. Reported keys are only observed, through XInput 2 raw key events on the
// root window, so that the system still acts on them. A key that another program holds is
// left to it (heldKeys()) while the others are caught; catchHeldKeys() tries it again.
//
// The tap keeps its own X connection, watched on the main loop, and gives up every grab
// by closing it. X11 never disables a grab, so `enable()` has nothing to do; a lost
// connection is reported as `disabledByUserInput`.
#pragma once

#include "platform/MediaKeyTap.h"

#include <QObject>
#include <QString>

#include <memory>

namespace velmora {

class X11MediaKeyTap final : public QObject, public MediaKeyTap {
    Q_OBJECT
public:
    // `display` as for xcb_connect; empty for $DISPLAY.
    explicit X11MediaKeyTap(const QString& display = {});
    ~X11MediaKeyTap() override;

    bool passesDeclinedKeys() const override { return false; } // a grabbed key is ours
    bool isAvailable() const override;
    bool isInstalled() const override;
    Result install(const Catch& keys, Handler handler) override;
    std::set<qint64> heldKeys() const override;
    std::set<qint64> catchHeldKeys() override;
    void enable() override {}
    void uninstall() override;

private:
    void readEvents();
    struct Private;
    std::unique_ptr<Private> d;
    QString m_display;
};

} // namespace velmora
