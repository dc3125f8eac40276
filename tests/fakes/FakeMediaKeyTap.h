#pragma once

#include "platform/MediaKeyTap.h"

#include <optional>
#include <set>

namespace velmora::test {

// A tap that tests drive: they choose what install() answers and press keys.
class FakeMediaKeyTap final : public MediaKeyTap {
public:
    bool available = true;
    bool passesDeclined = true;
    // What the next install() answers when nothing is installed.
    Result nextResult = Result::installed;
    int installCount = 0;
    int enableCount = 0;
    std::optional<Catch> installed;
    // Keys another program holds: installing leaves them out of `installed` until the
    // test lets them go and the controller tries them again.
    std::set<qint64> heldByOthers;
    int catchHeldCount = 0;

    bool isAvailable() const override { return available; }
    bool passesDeclinedKeys() const override { return passesDeclined; }
    bool isInstalled() const override { return installed.has_value(); }
    Result install(const Catch& keys, Handler handler) override {
        if (installed) return Result::installed;
        ++installCount;
        if (nextResult != Result::installed) return nextResult;
        installed = keys;
        m_wanted = keys.caught;
        catchFree();
        m_handler = std::move(handler);
        return Result::installed;
    }
    std::set<qint64> heldKeys() const override {
        std::set<qint64> held;
        if (installed)
            for (qint64 key : m_wanted)
                if (!installed->caught.contains(key)) held.insert(key);
        return held;
    }
    std::set<qint64> catchHeldKeys() override {
        ++catchHeldCount;
        catchFree();
        return heldKeys();
    }
    void enable() override { ++enableCount; }
    void uninstall() override {
        installed.reset();
        m_wanted.clear();
        m_handler = nullptr;
    }

    // Delivers an event as the system would; answers whether it was swallowed.
    bool deliver(EventType type, const KeyEvent& event = {}) {
        return m_handler ? m_handler(type, event) : false;
    }
    bool press(qint64 code, Modifiers modifiers = {}, bool isRepeat = false) {
        return deliver(EventType::key, {code, true, isRepeat, modifiers});
    }
    bool release(qint64 code, Modifiers modifiers = {}) {
        return deliver(EventType::key, {code, false, false, modifiers});
    }

private:
    void catchFree() {
        if (!installed) return;
        installed->caught.clear();
        for (qint64 key : m_wanted)
            if (!heldByOthers.contains(key)) installed->caught.insert(key);
    }

    Handler m_handler;
    std::set<qint64> m_wanted;
};

} // namespace velmora::test
