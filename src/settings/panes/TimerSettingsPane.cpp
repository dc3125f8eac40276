/*
 * Lays out the timer's settings as form rows bound to AppSettings, and steps a favourite's length
 * along the dial's stops. A click on a stepper's arrow reads the current minutes through the
 * getter, moves them one stop in stepped() and hands the result to the setter. The label is not
 * touched on that path: it follows the getter, so it shows what was stored. The pane supplies
 * getters and setters that each work on one slot of a shared preset list.
 */
#include "settings/panes/TimerSettingsPane.h"

#include "core/AppSettings.h"
#include "settings/SettingsForm.h"
#include "settings/panes/PagesLink.h"
#include "settings/panes/PaneControls.h"
#include "settings/panes/SoundPicker.h"
#include "settings/previews/PreviewHost.h"
#include "settings/previews/TimerStyleChoices.h"
#include "timer/TimerController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace velmora {

TimerPresetStepper::TimerPresetStepper(QString title, std::function<qint64()> get,
                                       std::function<void(qint64)> set, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_get(std::move(get))
    , m_set(std::move(set))
    , m_value(new QLabel(this)) {
    m_value->setObjectName(QStringLiteral("presetValue"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(m_value);
    auto* arrows = new QHBoxLayout;
    arrows->setSpacing(0);
    // Down comes first, so it sits at the left in a left-to-right layout. Each handler copies its
    // own `up`.
    for (bool up : {false, true}) {
        auto* button = new QToolButton(this);
        button->setObjectName(up ? QStringLiteral("increment") : QStringLiteral("decrement"));
        button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        button->setAccessibleName(up ? tr("Increment") : tr("Decrement"));
        connect(button, &QToolButton::clicked, this,
                [this, up] { up ? increment() : decrement(); });
        arrows->addWidget(button);
    }
    line->addLayout(arrows);
    // Reads through m_get, as the `get` parameter was moved from above.
    followWhileAlive(this, [this] { m_value->setText(text(m_get())); });
}

QString TimerPresetStepper::valueText() const {
    return m_value->text();
}

void TimerPresetStepper::increment() {
    m_set(stepped(m_get(), +1));
}

void TimerPresetStepper::decrement() {
    m_set(stepped(m_get(), -1));
}

// The step is taken on positions in the stop list, not on minutes, so a length between two stops
// lands on a stop after one click. At the last stop, last + 1 is clamped back to last and the same
// length is returned. Clamping to half the int range keeps the distance between two clamped values
// within an int: 1073741823 + 1073741824 is 2147483647.
int TimerPresetStepper::stepped(qint64 minutes, int direction) {
    const auto& stops = TimerScale::stops();
    // Far beyond the scale is as near to its end as the end itself.
    const int clamped = int(std::clamp<qint64>(minutes, std::numeric_limits<int>::min() / 2,
                                               std::numeric_limits<int>::max() / 2));
    const int last = int(stops.size()) - 1;
    const int index = std::clamp(TimerScale::index(clamped) + direction, 0, last);
    return stops[std::size_t(index)];
}

QString TimerPresetStepper::text(qint64 minutes) {
    // A length whose seconds do not fit 64 bits cannot be written as hours and minutes.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 60;
    // The limit is 153722867280912930 minutes either way; beyond it the bare number of minutes is
    // written.
    if (minutes > limit || minutes < -limit) return QString::number(minutes) + tr(" min");
    // Division rounds toward zero and the remainder keeps the sign, so -90 gives -1 and -30,
    // written "-1 hr, -30 min".
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    QStringList parts;
    if (hours != 0) parts << tr("%1 hr").arg(hours);
    // A zero rest is dropped only when there are hours: 120 reads "2 hr", but 0 still reads "0
    // min" rather than nothing.
    if (rest != 0 || hours == 0) parts << tr("%1 min").arg(rest);
    return parts.join(QStringLiteral(", "));
}

TimerSettingsPane::TimerSettingsPane(AppSettings& settings, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    AppSettings* s = &settings;

    form->addSection(QString(),
                     tr("Turn its dial with two fingers, the mouse wheel or by dragging: "
                        "in minutes up to 20, then coarser, up to 12 hours. Below a "
                        "minute, or with a click on the time, it counts seconds."))
        ->addRow(new PagesLink(settings));

    form->addSection(tr("Running timer in the closed notch"))
        ->addTilesRow(new PreviewHost(new TimerStyleChoices(settings)));

    auto* favourites =
        form->addSection(tr("Favourites"), tr("Start them from the Timer menu of the tray icon."));
    for (int i = 0; i < 3; ++i) {
        const auto element = std::size_t(i);
        auto* stepper = new TimerPresetStepper(
            tr("Favourite %1").arg(i + 1),
            [s, element] {
                const TimerPresets& presets = s->timerPresets();
                // A list shorter than three leaves the later rows at 0: with two presets, element
                // 2 fails 2 < 2 and the row reads "0 min".
                return element < presets.size() ? presets[element] : qint64(0);
            },
            [s, element](qint64 minutes) {
                // The list is copied, changed in one slot and stored whole, so the other
                // favourites keep their lengths.
                TimerPresets presets = s->timerPresets();
                // A row without a preset ignores its arrows rather than growing the list.
                if (element >= presets.size()) return;
                presets[element] = minutes;
                s->setTimerPresets(std::move(presets));
            });
        stepper->setObjectName(QStringLiteral("favourite%1").arg(i + 1));
        favourites->addRow(stepper->title(), stepper);
    }

    auto* sounds = form->addSection(tr("Sounds"), tr("A finished timer stays in the notch until "
                                                     "you press Done, so it is still there when "
                                                     "you come back to it."));
    auto* clicks =
        boundToggle([s] { return s->timerClicks(); }, [s](bool on) { s->setTimerClicks(on); });
    clicks->setObjectName(QStringLiteral("timerClicks"));
    sounds->addRow(tr("Dial clicks when setting a timer"), clicks);
    auto* sound = new SoundPicker(
        tr("Sound when a timer ends"), [s] { return s->timerSoundName(); },
        [s](QString name) { s->setTimerSoundName(std::move(name)); });
    sound->setObjectName(QStringLiteral("timerSoundName"));
    sounds->addRow(sound->title(), sound);
    auto* ring = boundPicker<TimerAlarm::Ring>(
        {{tr("Once"), TimerAlarm::Ring::once},
         {tr("Three times"), TimerAlarm::Ring::thrice},
         {tr("Until you press Done"), TimerAlarm::Ring::untilStopped}},
        [s] { return s->timerRing(); }, [s](TimerAlarm::Ring r) { s->setTimerRing(r); });
    ring->setObjectName(QStringLiteral("timerRing"));
    QWidget* ringRow = sounds->addRow(tr("Ring"), ring);
    // "None" is stored as the empty name, and without a sound there is nothing to repeat, so the
    // ring choice is disabled but its stored value is left alone. The following is tied to the row
    // itself, the object its callback uses.
    followWhileAlive(ringRow,
                     [s, ringRow] { ringRow->setEnabled(!s->timerSoundName().isEmpty()); });
}

} // namespace velmora
