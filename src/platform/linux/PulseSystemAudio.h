#pragma once

#include "platform/SystemAudio.h"

namespace velmora {

// The PulseAudio server (or PipeWire's Pulse server): a record stream of 32-bit floats
// on the monitor source of the default sink, and the server's change events for the
// default sink. Each capture and each watch has its own threaded main loop.
class PulseSystemAudio final : public SystemAudio {
public:
    std::expected<std::unique_ptr<AudioCapture>, AudioCaptureError>
    openCapture(double blocksPerSecond) override;
    std::unique_ptr<AudioListener> watchDefaultOutput(std::function<void()> onChange) override;
};

} // namespace velmora
