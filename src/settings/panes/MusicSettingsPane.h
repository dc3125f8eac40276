// The Music pane: when the paused track's activity goes, the lyrics, the live bars with
// the state of the audio tap behind them, and the lock-screen player.
#pragma once

#include "player/AudioVisualizer.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace velmora {

class AppSettings;

class MusicSettingsPane final : public QWidget {
    Q_OBJECT
public:
    // The status row's content for a state of the tap. `color` is empty for the
    // palette's secondary text colour.
    struct Status {
        QString text;
        QString systemImage;
        QColor color;
        bool operator==(const Status&) const = default;
    };
    static Status status(const AudioVisualizer::Status& status);

    // The lock-screen section is offered only where something can show on the lock screen.
    MusicSettingsPane(AppSettings& settings, AudioVisualizer& visualizer,
                      bool lockScreenAvailable = true, QWidget* parent = nullptr);

private:
    AppSettings& m_settings;
    AudioVisualizer& m_visualizer;
};

} // namespace velmora
