// Decides which headphone greetings may be shown: none for devices that were already
// there when the machine went to sleep (until 45 s after waking), and no repeat of the
// same device within 8 s.
#pragma once

#include "core/Scheduler.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

struct ConnectionGate {
    QSet<QString> asleepWith;
    std::optional<Instant> wokeAt;
    QHash<QString, Instant> greeted;

    // Whether `uid` may be greeted at `date`; an allowed greeting is recorded.
    bool allows(const QString& uid, Instant date);
};

} // namespace velmora
