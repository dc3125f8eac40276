// What the setup's permission kinds stand for on this desktop, where no program asks for
// permissions: the media keys count as allowed once the session lets the app take them
// (no other program holds them), and Bluetooth once BlueZ lists an adapter.
#pragma once

#include "platform/Accessibility.h"
#include "platform/BluetoothAuthorization.h"

#include <functional>
#include <optional>
#include <set>

namespace velmora {

class KeyGrabTrust final : public Accessibility {
public:
    explicit KeyGrabTrust(std::function<bool()> keysCaught,
                          std::function<std::set<qint64>()> heldKeys = {})
        : m_keysCaught(std::move(keysCaught))
        , m_heldKeys(std::move(heldKeys)) {}
    bool isTrusted() const override { return m_keysCaught && m_keysCaught(); }
    std::set<qint64> heldKeys() const override {
        return m_heldKeys ? m_heldKeys() : std::set<qint64>{};
    }

private:
    std::function<bool()> m_keysCaught;
    std::function<std::set<qint64>()> m_heldKeys;
};

class AdapterBluetoothAuthorization final : public BluetoothAuthorization {
public:
    // `hasAdapter` answers none while BlueZ cannot be asked; that counts as no adapter.
    explicit AdapterBluetoothAuthorization(std::function<std::optional<bool>()> hasAdapter)
        : m_hasAdapter(std::move(hasAdapter)) {}
    Status authorization() const override {
        const auto adapter = m_hasAdapter ? m_hasAdapter() : std::nullopt;
        return adapter.value_or(false) ? Status::allowedAlways : Status::unavailable;
    }
    // There is nobody to ask: an adapter is there or it is not.
    std::unique_ptr<BluetoothAsker> ask() override { return std::make_unique<BluetoothAsker>(); }

private:
    std::function<std::optional<bool>()> m_hasAdapter;
};

} // namespace velmora
