#pragma once

#include "platform/TrayHost.h"

namespace velmora::test {

// A tray host that tests start and stop by setting `isAvailable` and `hostsOnBus`; it
// publishes a stand-in bus item once `publishes` is set, counting them.
class FakeTrayHost final : public TrayHost {
public:
    std::unique_ptr<QObject> showOnBus(const QIcon&, const QString&, QMenu&) const override {
        if (!publishes) return nullptr;
        ++published;
        return std::make_unique<QObject>();
    }
    bool publishes = false;
    mutable int published = 0;
};

} // namespace velmora::test
