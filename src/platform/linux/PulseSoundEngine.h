#pragma once

#include "platform/SoundEngine.h"

namespace velmora {

// Voices as PulseAudio playback streams (PipeWire's Pulse server too), one per voice,
// on a threaded main loop. A play flushes the voice's stream and writes the sound.
// The streams follow the server's default sink, so a change of output needs nothing
// from the caller; the engine still reports it.
class PulseSoundEngine final : public SoundEngine {
public:
    explicit PulseSoundEngine(int voices);
    ~PulseSoundEngine() override;

    std::expected<void, QString> start() override;
    bool isRunning() const override;
    void stop() override;
    void play(int voice, Samples samples) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
