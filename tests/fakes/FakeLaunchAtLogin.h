#pragma once

#include "core/LaunchAtLogin.h"

#include <QList>

namespace velmora::test {

// A login item that a test sets; records every switch.
class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
    Status current = Status::notRegistered;
    QList<bool> calls;

    Status status() const override { return current; }
    void setEnabled(bool enabled) override {
        calls << enabled;
        current = enabled ? Status::enabled : Status::notRegistered;
    }
};

} // namespace velmora::test
