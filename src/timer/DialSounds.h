// The timer page's four short sounds, synthesised once from a model of a mechanical
// click (a filtered noise burst and decaying resonances) in three pitches each, and
// played on four voices in turn. The output runs only while sounds play: it stops 6 s
// after the last one and is rebuilt before the next play when the output changed.
#pragma once

#include "core/Scheduler.h"
#include "platform/SoundEngine.h"

#include <QFutureWatcher>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace velmora {

class DialSounds final {
public:
    enum class Sound { tick, majorTick, latch, release };
    static constexpr std::array<Sound, 4> allSounds{Sound::tick, Sound::majorTick, Sound::latch,
                                                    Sound::release};
    static constexpr std::array<double, 3> pitches{0.97, 1.0, 1.03};
    struct Partial {
        double frequency, amplitude, decay;
    };
    static const std::array<Partial, 10> partials;
    static constexpr int voiceCount = 4;

    using EngineFactory = std::function<std::unique_ptr<SoundEngine>()>;

    // The app's sounds on the platform's engine and the app's scheduler.
    static DialSounds& shared();

    // Synthesis starts at once on a worker thread; plays before it is done are silent.
    DialSounds(Scheduler& scheduler, EngineFactory makeEngine);
    ~DialSounds();
    DialSounds(const DialSounds&) = delete;
    DialSounds& operator=(const DialSounds&) = delete;

    void play(Sound sound);

    // Whether the buffers have been made; waitUntilPrepared() lets tests wait for them.
    bool isPrepared() const { return !m_buffers.empty(); }
    void waitUntilPrepared();
    bool isEngineRunning() const { return m_engine && m_engine->isRunning(); }
    int nextPlayer() const { return m_nextPlayer; }

    // One sound at one pitch factor, normalised to the sound's peak.
    static std::vector<float> waveform(Sound sound, double pitch, std::mt19937& random);
    // Adds one impact starting at `time` seconds to `samples`.
    static void impact(std::vector<double>& samples, double time, double gain, double pitch,
                       double ring, std::mt19937& random);
    static double peak(Sound sound);

private:
    using Variants = std::map<Sound, std::vector<SoundEngine::Samples>>;
    void buildEngine();
    void prepare();
    bool startEngine();
    void scheduleStop();

    Scheduler& m_scheduler;
    EngineFactory m_makeEngine;
    std::unique_ptr<SoundEngine> m_engine;
    int m_nextPlayer = 0;
    bool m_needsRebuild = false;
    bool m_loggedFailure = false;
    std::map<Sound, std::vector<SoundEngine::Samples>> m_buffers;
    ScheduledTask m_stopTask;
    double m_lastTick = 0;
    std::mt19937 m_random{std::random_device{}()};
    QFutureWatcher<Variants> m_synthesis;
    std::shared_ptr<DialSounds*> m_life = std::make_shared<DialSounds*>(this);
};

} // namespace velmora
