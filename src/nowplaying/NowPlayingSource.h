// What the now-playing controller needs of a source of now-playing updates.
#pragma once

#include "nowplaying/NowPlayingCommand.h"
#include "nowplaying/NowPlayingPayload.h"

#include <functional>

namespace velmora {

class NowPlayingSource {
public:
    virtual ~NowPlayingSource() = default;

    // Receives every update: the payload and whether it is a diff. Set before start();
    // called on the main thread only.
    std::function<void(const NowPlayingPayload& payload, bool isDiff)> onUpdate;

    // Begins delivering updates.
    virtual void start() = 0;
    // Stops delivering updates and releases what delivery holds.
    virtual void stop() = 0;
    // Carries out a command in the application that plays; returns at once.
    virtual void send(NowPlayingCommand command) = 0;
    // Moves the playing application to `position` seconds into the track; returns at once.
    virtual void seek(double position) = 0;
};

} // namespace velmora
