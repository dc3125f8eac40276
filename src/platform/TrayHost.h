// Whether the desktop has somewhere to show the menu-bar icon (an X system tray, or a
// status notifier watcher with a host). A panel started after the app brings it late; one that quits takes it.
#pragma once

#include "core/Observable.h"

#include <QObject>

#include <memory>

class QIcon;
class QMenu;
class QString;

namespace velmora {

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // True while a tray host runs; observable, so that the icon follows it.
    Observable<bool> isAvailable{false};
    // True while a status notifier watcher on the session bus says a host shows its
    // items, which the app publishes itself (showOnBus). A watcher without a host shows
    // nothing and does not count.
    Observable<bool> hostsOnBus{false};

    // Shows the icon with its menu (which must outlive it) as an item on the bus while the
    // returned object lives; nothing where the desktop has no such bus.
    virtual std::unique_ptr<QObject> showOnBus(const QIcon&, const QString&, QMenu&) const {
        return nullptr;
    }
    // Shows the icon with its menu (which must outlive it) in the X system tray while the
    // returned object lives: docked into the tray that runs, and into each that replaces
    // it; nothing where the desktop has no X display.
    virtual std::unique_ptr<QObject> showInXTray(const QIcon&, const QString&, QMenu&) const {
        return nullptr;
    }
};

} // namespace velmora
