// Power sources that a test sets and announces by hand.
#pragma once

#include "platform/PowerSources.h"

namespace velmora::test {

class FakePowerSources final : public PowerSources {
public:
    // What descriptions() answers; none stands for unreadable power information.
    std::optional<QList<QVariantMap>> sources = QList<QVariantMap>{};
    bool canNotify = true;

    std::optional<QList<QVariantMap>> descriptions() override { return sources; }
    bool notify(std::function<void()> changed) override {
        if (!canNotify) return false;
        m_changed = std::move(changed);
        return true;
    }

    // An internal battery's description.
    static QVariantMap battery(qint64 current, qint64 maximum, bool onAC, bool charging) {
        return {
            {QStringLiteral("Type"), QStringLiteral("InternalBattery")},
            {QStringLiteral("Current Capacity"), current},
            {QStringLiteral("Max Capacity"), maximum},
            {QStringLiteral("Power Source State"),
             onAC ? QStringLiteral("AC Power") : QStringLiteral("Battery Power")},
            {QStringLiteral("Is Charging"), charging},
        };
    }

    // Sets one internal battery at `percent` and announces the change.
    void change(qint64 percent, bool onAC, bool charging = false) {
        sources = QList<QVariantMap>{battery(percent, 100, onAC, charging)};
        announce();
    }
    void announce() {
        if (m_changed) m_changed();
    }

private:
    std::function<void()> m_changed;
};

} // namespace velmora::test
