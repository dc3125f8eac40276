// The media commands a now-playing source carries out in the application that plays.
#pragma once

#include <QString>

namespace velmora {

enum class NowPlayingCommand {
    play,
    pause,
    togglePlayPause,
    nextTrack,
    previousTrack,
    toggleShuffle
};

// The case name, as the log writes it.
QString toString(NowPlayingCommand command);

} // namespace velmora
