/*
 * Defines the logging categories and the switch that decides whether redacted() passes a value
 * through or hides it. The switch is one atomic shared by all threads, settled by the first call
 * that asks or by setPrivateLogging(), whichever comes first.
 */
#include "core/Log.h"

#include <atomic>

namespace velmora {

Q_LOGGING_CATEGORY(lcApp, "com.tarrow.velmora.App")
Q_LOGGING_CATEGORY(lcSettings, "com.tarrow.velmora.Settings")
Q_LOGGING_CATEGORY(lcPreferences, "com.tarrow.velmora.Preferences")
Q_LOGGING_CATEGORY(lcScreens, "com.tarrow.velmora.Screens")
Q_LOGGING_CATEGORY(lcActivity, "com.tarrow.velmora.Activity")
Q_LOGGING_CATEGORY(lcFullScreen, "com.tarrow.velmora.FullScreen")
Q_LOGGING_CATEGORY(lcNotch, "com.tarrow.velmora.Notch")
Q_LOGGING_CATEGORY(lcUI, "com.tarrow.velmora.UI")
Q_LOGGING_CATEGORY(lcTimer, "com.tarrow.velmora.Timer")
Q_LOGGING_CATEGORY(lcSounds, "com.tarrow.velmora.Sounds")
Q_LOGGING_CATEGORY(lcAgents, "com.tarrow.velmora.Agents")
Q_LOGGING_CATEGORY(lcShelf, "com.tarrow.velmora.Shelf")
Q_LOGGING_CATEGORY(lcNowPlaying, "com.tarrow.velmora.NowPlaying")
Q_LOGGING_CATEGORY(lcMediaKeys, "com.tarrow.velmora.MediaKeys")
Q_LOGGING_CATEGORY(lcFocus, "com.tarrow.velmora.Focus")
Q_LOGGING_CATEGORY(lcVolume, "com.tarrow.velmora.Volume")
Q_LOGGING_CATEGORY(lcLockScreen, "com.tarrow.velmora.LockScreen")

namespace {
std::atomic<int> privateLogging{-1}; // -1: not decided yet, read the environment
}

bool privateLoggingEnabled() {
    int value = privateLogging.load();
    // Once a value is stored the environment is not read again, so a setPrivateLogging() made
    // before the first question overrides the variable.
    if (value < 0) {
        // Only the number 1 turns it on: unset, "0", "2" or "yes" all give 0.
        value = qEnvironmentVariableIntValue("VELMORA_PRIVATE_LOGS") == 1 ? 1 : 0;
        privateLogging.store(value);
    }
    return value == 1;
}

void setPrivateLogging(bool on) {
    privateLogging.store(on ? 1 : 0);
}

QString redacted(const QString& value) {
    return privateLoggingEnabled() ? value : QStringLiteral("<private>");
}

} // namespace velmora
