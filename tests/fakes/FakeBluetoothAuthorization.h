/*
 * Hands out request objects that count themselves, so a test can see both how often authorization
 * was asked for and whether a request is still held. Asking leaves the status alone; the test sets
 * the answer.
 */
#pragma once

#include "platform/BluetoothAuthorization.h"

namespace velmora::test {

// Bluetooth authorization that a test sets; counts the requests still alive.
class FakeBluetoothAuthorization final : public BluetoothAuthorization {
public:
    Status status = Status::notDetermined;
    int asked = 0;
    int alive = 0;

    Status authorization() const override { return status; }
    std::unique_ptr<BluetoothAsker> ask() override {
        ++asked;
        return std::make_unique<Asker>(alive);
    }

private:
    struct Asker final : BluetoothAsker {
        explicit Asker(int& alive)
            : m_alive(alive) {
            ++m_alive;
        }
        ~Asker() override { --m_alive; }
        // Refers to the fake's own counter, so the fake must outlive its requests.
        int& m_alive;
    };
};

} // namespace velmora::test
