// A now-playing source that a test drives: it records what the controller asks of it
// and delivers updates when the test says so.
#pragma once

#include "nowplaying/NowPlayingSource.h"

#include <vector>

namespace velmora::test {

class FakeNowPlayingSource final : public NowPlayingSource {
public:
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void send(NowPlayingCommand command) override { commands.push_back(command); }
    void seek(double position) override { seeks.push_back(position); }

    void deliver(const NowPlayingPayload& payload, bool isDiff = false) {
        if (onUpdate) onUpdate(payload, isDiff);
    }

    int starts = 0;
    int stops = 0;
    std::vector<NowPlayingCommand> commands;
    std::vector<double> seeks;
};

} // namespace velmora::test
