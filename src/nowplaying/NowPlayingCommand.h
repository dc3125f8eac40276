// The media commands a now-playing source carries out in the application that plays.
#pragma once

#include "core/RawEnum.h"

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

// The case names, as the log writes them.
template <>
struct RawEnumTraits<NowPlayingCommand> {
    static constexpr std::array<std::pair<NowPlayingCommand, std::string_view>, 6> table{{
        {NowPlayingCommand::play, "play"},
        {NowPlayingCommand::pause, "pause"},
        {NowPlayingCommand::togglePlayPause, "togglePlayPause"},
        {NowPlayingCommand::nextTrack, "nextTrack"},
        {NowPlayingCommand::previousTrack, "previousTrack"},
        {NowPlayingCommand::toggleShuffle, "toggleShuffle"},
    }};
};

} // namespace velmora
