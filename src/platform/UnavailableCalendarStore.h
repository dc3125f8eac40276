#pragma once

#include "platform/CalendarStore.h"

#include <QCoreApplication>

namespace velmora {

// For systems without a calendar database: access is always denied and nothing is
// ever fetched, so the calendar's access prompts and empty paths run.
class UnavailableCalendarStore final : public CalendarStore {
public:
    Authorization authorizationStatus() override { return Authorization::denied; }
    void requestFullAccess(std::function<void(bool, std::optional<QString>)> completion) override {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completion = std::move(completion)] {
                completion(false, QStringLiteral("There is no calendar database"));
            },
            Qt::QueuedConnection);
    }
    QList<Item> events(const QDateTime&, const QDateTime&) override { return {}; }
};

} // namespace velmora
