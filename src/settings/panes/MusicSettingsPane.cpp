/*
 * Builds the music preferences as a form of bound controls and translates the visualizer's state
 * into a line of text, a symbol and a colour. Each control reads and writes AppSettings through
 * its own pair of lambdas, so the constructor keeps no separate copy of the values. A single
 * follower at the end handles what depends on several settings: which rows are enabled, and
 * whether the status line shows and what it says. It is registered last because it captures rows
 * created earlier.
 */
#include "settings/panes/MusicSettingsPane.h"

#include "core/AppSettings.h"
#include "settings/SettingsForm.h"
#include "settings/panes/PaneControls.h"
#include "ui/SystemColors.h"

#include <QVBoxLayout>

namespace velmora {

// Dispatches on the state the visualizer is in. An invalid QColor in the result means the state
// has no colour of its own, and the caller picks a neutral one; orange, green and red are reserved
// for states that should stand out.
MusicSettingsPane::Status MusicSettingsPane::status(const AudioVisualizer::Status& status) {
    // There is one overload per state and no catch-all, so a state added to the variant fails to
    // compile until it is given a text here. Being a plain struct, it has to name
    // MusicSettingsPane::tr to use the pane's translation context.
    struct Visit {
        Status operator()(const AudioVisualizer::Off&) const {
            return {MusicSettingsPane::tr("Starts when music plays"),
                    QStringLiteral("pause.circle"), QColor()};
        }
        Status operator()(const AudioVisualizer::Waiting&) const {
            return {MusicSettingsPane::tr("Waiting for audio…"), QStringLiteral("hourglass"),
                    SystemColors::orange()};
        }
        Status operator()(const AudioVisualizer::Receiving&) const {
            return {MusicSettingsPane::tr("Receiving audio"), QStringLiteral("waveform"),
                    SystemColors::green()};
        }
        Status operator()(const AudioVisualizer::Silent&) const {
            return {MusicSettingsPane::tr("No sound arriving"), QStringLiteral("speaker.slash"),
                    SystemColors::orange()};
        }
        Status operator()(const AudioVisualizer::Unsupported&) const {
            return {MusicSettingsPane::tr("Needs a PulseAudio or PipeWire server"),
                    QStringLiteral("xmark.circle"), QColor()};
        }
        // The only state that carries data: its failure text is appended as it is, after the
        // translated prefix.
        Status operator()(const AudioVisualizer::Failed& failed) const {
            return {MusicSettingsPane::tr("Couldn't start: ") + failed.text,
                    QStringLiteral("exclamationmark.triangle.fill"), SystemColors::red()};
        }
    };
    return std::visit(Visit{}, status);
}

// The settings and the visualizer are held by reference and must outlive the pane.
// lockScreenAvailable is used only during construction.
MusicSettingsPane::MusicSettingsPane(AppSettings& settings, AudioVisualizer& visualizer,
                                     bool lockScreenAvailable, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_visualizer(visualizer) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    // Lets the binding lambdas capture a plain pointer to the settings by value instead of the
    // whole pane.
    AppSettings* s = &m_settings;

    auto* activity = form->addSection(tr("Live activity"));
    auto* pause = boundPicker<PauseBehavior>(
        {{tr("Immediately"), PauseBehavior::immediately},
         {tr("After 6 seconds"), PauseBehavior::afterShortDelay},
         {tr("After 30 seconds"), PauseBehavior::afterLongDelay},
         {tr("Never"), PauseBehavior::never}},
        [s] { return s->pauseBehavior(); }, [s](PauseBehavior v) { s->setPauseBehavior(v); });
    pause->setObjectName(QStringLiteral("pauseBehavior"));
    activity->addRow(tr("Hide when playback pauses"), pause);

    // The service's name stays outside tr, between two translated halves, so translations cannot
    // alter it. A translator therefore sees the sentence in two parts.
    auto* lyrics = form->addSection(
        tr("Lyrics"),
        tr("The current line runs under the closed notch, and the open notch shows them all; "
           "the speech bubble in the player switches this too. Lyrics come from ") +
            QStringLiteral("LRCLIB (lrclib.net)") +
            tr(", which gets the title, artist and album of the track."));
    auto* lyricsEnabled =
        boundToggle([s] { return s->lyricsEnabled(); }, [s](bool on) { s->setLyricsEnabled(on); });
    lyricsEnabled->setObjectName(QStringLiteral("lyricsEnabled"));
    lyrics->addRow(tr("Find lyrics for what's playing"), lyricsEnabled);
    auto* lyricsVisible =
        boundToggle([s] { return s->lyricsVisible(); }, [s](bool on) { s->setLyricsVisible(on); });
    lyricsVisible->setObjectName(QStringLiteral("lyricsVisible"));
    // The row is kept so that the follower can disable its label along with the checkbox.
    QWidget* lyricsVisibleRow = lyrics->addRow(tr("Show them in the notch"), lyricsVisible);

    // The sound server's monitor needs no permission and every server can be tapped:
    // the switch is always usable and there is no privacy row to offer.
    auto* bars = form->addSection(tr("Visualizer"),
                                  tr("Listens to what this computer plays while music is playing, "
                                     "through the sound server; nothing is recorded or stored."));
    auto* live = boundToggle([s] { return s->liveVisualizer(); },
                             [s](bool on) { s->setLiveVisualizer(on); });
    live->setObjectName(QStringLiteral("liveVisualizer"));
    bars->addRow(tr("Bars follow the music"), live);
    auto* statusLabel = new SymbolLabel;
    statusLabel->setObjectName(QStringLiteral("visualizerStatus"));
    QWidget* statusRow = bars->addRow(tr("Status"), statusLabel);

    auto* lock = form->addSection(tr("Lock screen"),
                                  tr("A glass player above the password field, in the glass set "
                                     "under Appearance. Click the artwork to make it large."));
    auto* lockPlayer = boundToggle([s] { return s->lockScreenPlayer(); },
                                   [s](bool on) { s->setLockScreenPlayer(on); });
    lockPlayer->setObjectName(QStringLiteral("lockScreenPlayer"));
    lock->addRow(tr("Show what's playing on the lock screen"), lockPlayer);
    auto* lockLyrics = boundToggle([s] { return s->lockScreenLyrics(); },
                                   [s](bool on) { s->setLockScreenLyrics(on); });
    lockLyrics->setObjectName(QStringLiteral("lockScreenLyrics"));
    QWidget* lockLyricsRow = lock->addRow(tr("With lyrics"), lockLyrics);
    // Hides the whole section, heading and explanation included. The controls are still created,
    // so the follower can use lockLyricsRow without a null check.
    lock->setVisible(lockScreenAvailable);

    // The row pointers are locals of the constructor, so they are captured by value; references
    // would dangle once it returns.
    followWhileAlive(this, [=, this] {
        lyricsVisibleRow->setEnabled(s->lyricsEnabled());
        // Lyrics on the lock screen need both the player there and lyrics in general. With the
        // player on but lyrics off, the row is greyed out while its own setting keeps its value,
        // ready for when lyrics return.
        lockLyricsRow->setEnabled(s->lockScreenPlayer() && s->lyricsEnabled());
        statusRow->setVisible(s->liveVisualizer());
        // The visualizer's state is read only while the bars follow the music; otherwise the row
        // is hidden and its old text does not matter.
        if (s->liveVisualizer()) {
            const Status shown = status(m_visualizer.status());
            // Supplies the neutral colour for states without one. For example, Off returns an
            // invalid colour and is drawn in the secondary text colour of the current palette,
            // while Receiving keeps its green.
            statusLabel->set(shown.text, shown.systemImage,
                             shown.color.isValid() ? shown.color : secondaryTextColor(palette()));
        }
    });
}

} // namespace velmora
