// A service that sends files to someone else (AirDrop and the like).
#pragma once

#include <QList>
#include <QPoint>
#include <QUrl>

#include <functional>
#include <memory>

namespace velmora {

class SharingService {
public:
    virtual ~SharingService() = default;
    virtual bool canPerform(const QList<QUrl>& items) const = 0;
    // Shows the service's picker and sends; the outcome arrives through the callbacks.
    virtual void perform(const QList<QUrl>& items) = 0;

    // The items were shared (main thread).
    std::function<void()> onDidShare;
    // The service gave up (main thread).
    std::function<void()> onDidFail;
    // The service's picker is done with these items: they went, or the user closed it
    // without sending them (main thread). A picker that serves several sends at once
    // says so for each of them, in the order they were asked for, since no look at the
    // app's windows can tell which of them it still serves.
    std::function<void()> onDidClose;
};

class SharingServices {
public:
    virtual ~SharingServices() = default;
    // A new AirDrop service, or none where there is nothing to send to.
    virtual std::unique_ptr<SharingService> makeAirDrop() = 0;
    // Whether makeAirDrop() would give a service now; onChanged tells when this may
    // have changed.
    virtual bool offersAirDrop() const = 0;
    // Whether the share picker would offer anything for files.
    virtual bool offersSharePicker() const = 0;
    // Offers the files to the desktop's share services in a picker at `at` (global
    // coordinates); the services report their own failures.
    virtual void showSharePicker(const QList<QUrl>& items, QPoint at) = 0;

    // What the services offer changed (main thread).
    std::function<void()> onChanged;
};

} // namespace velmora
