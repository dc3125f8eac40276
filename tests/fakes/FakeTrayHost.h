#pragma once

#include "platform/TrayHost.h"

namespace velmora::test {

// A tray host that tests start and stop by setting `isAvailable` and `hostsOnBus`; it
// publishes a stand-in bus item once `publishes` is set, and an X tray item always,
// counting them.
class FakeTrayHost final : public TrayHost {
public:
    std::unique_ptr<QObject> showOnBus(const QIcon&, const QString&, QMenu&) const override {
        if (!publishes) return nullptr;
        ++published;
        return std::make_unique<QObject>();
    }
    std::unique_ptr<QObject> showInXTray(const QIcon&, const QString&, QMenu&) const override {
        ++docked;
        return std::make_unique<QObject>();
    }
    bool publishes = false;
    mutable int published = 0;
    mutable int docked = 0;
};

} // namespace velmora::test
