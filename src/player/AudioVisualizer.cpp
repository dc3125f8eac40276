#include "player/AudioVisualizer.h"

#include "core/MainThread.h"
#include "player/SystemAudioTap.h"

namespace velmora {

AudioVisualizer::AudioVisualizer(SystemAudio& audio, Scheduler& scheduler)
    : m_audio(audio)
    , m_scheduler(scheduler) {
    // Restarts a running tap on the new default output. Registered for our whole life.
    m_outputListener = m_audio.watchDefaultOutput([this, life = std::weak_ptr<int>(m_life)] {
        if (life.expired()) return;
        defaultOutputChanged();
    });
}

AudioVisualizer::~AudioVisualizer() = default;

void AudioVisualizer::defaultOutputChanged() {
    if (!m_isActive) return;
    stopTap();
    startTap();
}

void AudioVisualizer::setActive(bool active) {
    if (active == m_isActive) return;
    m_isActive = active;
    if (active) {
        startTap();
    } else {
        stopTap();
        setStatus(Off{});
    }
}

void AudioVisualizer::startTap() {
    const int generation = ++m_generation;
    std::weak_ptr<int> life = m_life;
    auto tap = std::make_shared<SystemAudioTap>(
        [this, life](const SpectrumAnalyzer::Output& output) {
            postToMain([this, life, output] {
                if (!life.expired()) receive(output);
            });
        },
        m_audio);
    setStatus(Waiting{});
    m_control.async([this, life, tap, generation] {
        std::optional<QString> failure;
        if (auto started = tap->start(); !started) failure = started.error().description();
        postToMain([this, life, tap, generation, failure] {
            if (life.expired()) return; // the tap stops as it is released
            if (generation != m_generation || !m_isActive) {
                // Stale: a stop or a newer start came in between.
                m_control.async([tap] { tap->stop(); });
                return;
            }
            if (failure) {
                setStatus(Failed{*failure});
            } else {
                m_tap = tap;
                m_lastSignal.reset();
            }
        });
    });
}

void AudioVisualizer::stopTap() {
    ++m_generation;
    if (m_tap) m_control.async([tap = m_tap] { tap->stop(); });
    m_tap.reset();
    m_isReceivingAudio.set(false);
}

void AudioVisualizer::receive(const SpectrumAnalyzer::Output& output) {
    if (!m_isActive || !m_tap) return;
    const Instant now = m_scheduler.now();
    if (output.hasSignal) {
        m_lastSignal = now;
        setStatus(Receiving{});
        m_isReceivingAudio.set(true);
    } else if (std::holds_alternative<Waiting>(m_status.peek()) || !m_lastSignal ||
               now - *m_lastSignal > seconds(silenceDelay)) {
        setStatus(Silent{});
    }
    // Copy first: an observer may register another while being told.
    const auto observers = m_observers;
    for (const auto& weak : observers)
        if (auto observer = weak.lock()) observer->audioLevelsChanged(output.levels);
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
}

void AudioVisualizer::addObserver(const std::shared_ptr<AudioLevelObserver>& observer) {
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : m_observers)
        if (weak.lock() == observer) return;
    m_observers.push_back(observer);
}

void AudioVisualizer::waitForControl() {
    m_control.sync([] {});
}

} // namespace velmora
