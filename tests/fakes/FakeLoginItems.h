#pragma once

#include "platform/LoginItems.h"

#include <QList>

namespace velmora::test {

// Login items that a test sets; records every switch and can be told to fail.
class FakeLoginItems final : public LoginItems {
public:
    Status current = Status::notRegistered;
    QList<bool> calls;
    std::optional<QString> failure;
    // What a successful registration leaves (the desktop may ask for approval).
    Status afterRegister = Status::enabled;

    Status status() const override { return current; }
    std::optional<QString> registerApp() override {
        calls << true;
        if (failure) return failure;
        current = afterRegister;
        return std::nullopt;
    }
    std::optional<QString> unregisterApp() override {
        calls << false;
        if (failure) return failure;
        current = Status::notRegistered;
        return std::nullopt;
    }
};

} // namespace velmora::test
