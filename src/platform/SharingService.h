// A service that sends files to someone else (AirDrop and the like).
#pragma once

#include <QList>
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
};

class SharingServices {
public:
    virtual ~SharingServices() = default;
    // A new AirDrop service, or none where the platform has no AirDrop.
    virtual std::unique_ptr<SharingService> makeAirDrop() = 0;
};

} // namespace velmora
