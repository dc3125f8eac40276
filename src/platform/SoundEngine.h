// An output for short sounds made by the app itself: mono 32-bit float samples at a
// fixed rate, played on a few voices that each interrupt what they were playing.
#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class SoundEngine {
public:
    static constexpr int sampleRate = 48000;
    using Samples = std::shared_ptr<const std::vector<float>>;

    virtual ~SoundEngine() = default;

    // Connects the voices to the sound server; the error says why it could not.
    virtual std::expected<void, QString> start() = 0;
    virtual bool isRunning() const = 0;
    // Stops every voice and lets go of the server.
    virtual void stop() = 0;
    // Plays `samples` on `voice` now, cutting off whatever that voice was playing.
    virtual void play(int voice, Samples samples) = 0;

    // Told on the main thread when the output the engine plays to changes.
    std::function<void()> onConfigurationChange;

    // The platform's engine with `voices` voices.
    static std::unique_ptr<SoundEngine> platform(int voices);
};

} // namespace velmora
