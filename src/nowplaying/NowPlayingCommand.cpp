/*
 * Gives the case name of a media command as text through a switch without a default, so a compiler
 * can warn about a forgotten case, and a null string for a value outside the enumeration.
 */
#include "nowplaying/NowPlayingCommand.h"

namespace velmora {

QString toString(NowPlayingCommand command) {
    switch (command) {
    case NowPlayingCommand::play:
        return QStringLiteral("play");
    case NowPlayingCommand::pause:
        return QStringLiteral("pause");
    case NowPlayingCommand::togglePlayPause:
        return QStringLiteral("togglePlayPause");
    case NowPlayingCommand::nextTrack:
        return QStringLiteral("nextTrack");
    case NowPlayingCommand::previousTrack:
        return QStringLiteral("previousTrack");
    case NowPlayingCommand::toggleShuffle:
        return QStringLiteral("toggleShuffle");
    }
    return {};
}

} // namespace velmora
