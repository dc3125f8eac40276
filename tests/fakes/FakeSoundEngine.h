#pragma once

#include "platform/SoundEngine.h"

#include <memory>
#include <vector>

namespace velmora::test {

// Records what each engine was asked to do. Engines made by one factory share a log,
// so a test sees plays across rebuilds.
struct SoundEngineLog {
    struct Play {
        int engine; // which engine, in order of creation
        int voice;
        SoundEngine::Samples samples;
    };
    std::vector<Play> plays;
    int enginesMade = 0;
    int starts = 0;
    int stops = 0;
    bool failStarts = false;
    std::vector<class FakeSoundEngine*> live;
};

class FakeSoundEngine final : public SoundEngine {
public:
    FakeSoundEngine(std::shared_ptr<SoundEngineLog> log)
        : m_log(std::move(log))
        , m_index(m_log->enginesMade++) {
        m_log->live.push_back(this);
    }
    ~FakeSoundEngine() override { std::erase(m_log->live, this); }

    std::expected<void, QString> start() override {
        ++m_log->starts;
        if (m_log->failStarts) return std::unexpected(QStringLiteral("no sound server"));
        m_running = true;
        return {};
    }
    bool isRunning() const override { return m_running; }
    void stop() override {
        ++m_log->stops;
        m_running = false;
    }
    void play(int voice, Samples samples) override {
        m_log->plays.push_back({m_index, voice, std::move(samples)});
    }

private:
    std::shared_ptr<SoundEngineLog> m_log;
    int m_index;
    bool m_running = false;
};

} // namespace velmora::test
