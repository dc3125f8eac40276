// Logging categories, one per component, under com.tarrow.velmora.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace velmora {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
Q_DECLARE_LOGGING_CATEGORY(lcScreens)
Q_DECLARE_LOGGING_CATEGORY(lcActivity)
Q_DECLARE_LOGGING_CATEGORY(lcFullScreen)
Q_DECLARE_LOGGING_CATEGORY(lcNotch)
Q_DECLARE_LOGGING_CATEGORY(lcUI)
Q_DECLARE_LOGGING_CATEGORY(lcTimer)
Q_DECLARE_LOGGING_CATEGORY(lcSounds)
Q_DECLARE_LOGGING_CATEGORY(lcAgents)
Q_DECLARE_LOGGING_CATEGORY(lcShelf)
Q_DECLARE_LOGGING_CATEGORY(lcNowPlaying)
Q_DECLARE_LOGGING_CATEGORY(lcMediaRemoteAdapter) // defined in nowplaying/MediaRemoteAdapter.cpp
Q_DECLARE_LOGGING_CATEGORY(lcAppleScriptPlayers) // defined in nowplaying/AppleScriptPlayers.cpp
Q_DECLARE_LOGGING_CATEGORY(lcMediaKeys)
Q_DECLARE_LOGGING_CATEGORY(lcFocus)
Q_DECLARE_LOGGING_CATEGORY(lcVolume)
Q_DECLARE_LOGGING_CATEGORY(lcLockScreen)

// Values the design calls private (names, paths, titles, message texts) go through
// this: it gives "<private>" unless private logging is on (VELMORA_PRIVATE_LOGS=1 in
// the environment, or setPrivateLogging(true)).
QString redacted(const QString& value);
bool privateLoggingEnabled();
void setPrivateLogging(bool on);

} // namespace velmora
