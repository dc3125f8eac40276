/*
 * Draws the timer page and turns its dial and buttons into calls on the timer. While a length is
 * being set, input moves the dial, the dial reports the stops it passes, and these set the minutes
 * that the readout shows and Start uses. In the other phases the page reads the timer instead,
 * once per beat. layout() brings it together: it derives the phase, moves the ruler, swaps the
 * button row and places the readout. It remembers the second and phase it last showed, to tell a
 * real change from a plain redraw.
 */
#include "timer/TimerPageView.h"

#include "core/AppSettings.h"
#include "platform/Haptics.h"
#include "timer/DialInput.h"
#include "timer/TimerButton.h"
#include "timer/TimerColor.h"
#include "timer/TimerController.h"
#include "timer/TimerRuler.h"
#include "ui/AccessibleItem.h"
#include "ui/RollingText.h"
#include "ui/TextStyle.h"
#include "ui/TransitionHost.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double stopSpacing = TimerRuler::spacing;
// Used for measuring in readoutScale(), so its size and weight have to match what m_readout draws.
const TextStyle readoutStyle{TimerPageView::readoutSize, QFont::Light, true};

int clampIndex(int i) {
    return std::clamp(i, 0, int(TimerScale::stops().size()) - 1);
}

// A row of buttons 8 points apart.
class ButtonRow final : public QGraphicsObject {
public:
    explicit ButtonRow(QGraphicsItem* parent = nullptr)
        : QGraphicsObject(parent) {}
    void add(TimerButton* button) {
        button->setParentItem(this);
        // Buttons line up in the order they are added: widths of 100 and 40 land at 0 and 108 and
        // make a row 148 wide.
        button->setPos(m_width > 0 ? m_width + 8 : 0, 0);
        m_width = button->pos().x() + button->capsuleSize().width();
        prepareGeometryChange();
        buttons.push_back(button);
    }
    // The fixed height of 40 is also what layout() centres the row by.
    QRectF boundingRect() const override { return QRectF(0, 0, m_width, 40); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QList<TimerButton*> buttons;

private:
    double m_width = 0;
};

} // namespace

TimerPageView::TimerPageView(TimerController& timer, AppSettings& settings,
                             std::function<void()> silenceAlarm, bool reduceMotion,
                             QGraphicsItem* parent, Clock& clock, Scheduler& scheduler,
                             DialFeedback& feedback, AnimationClock& animations)
    : ObservedItem(parent)
    , m_timer(timer)
    , m_settings(settings)
    , m_silenceAlarm(std::move(silenceAlarm))
    , m_reduceMotion(reduceMotion)
    , m_clock(clock)
    , m_feedback(feedback)
    , m_animations(animations)
    , m_ticker(scheduler, clock)
    , m_dial(scheduler)
    , m_rulerValue(0, animations)
    , m_rulerDimming(0, animations)
    , m_readoutDimming(0, animations)
    , m_ruler(new TimerRuler(this))
    , m_input(new DialInput(scheduler, this))
    , m_controls(new TransitionHost(this, animations))
    , m_readout(new RollingText(this, animations)) {
    m_readout->setWeight(QFont::Light);
    m_rulerDimming.onPresent = [this] { m_ruler->setDimming(m_rulerDimming.value()); };
    m_readoutDimming.onPresent = [this] {
        // Fully dimmed is 1 - 0.45 = 0.55, the value readoutOpacity() gives for a paused timer.
        // The clamp holds the opacity in that range if the spring overshoots.
        m_readout->setOpacity(1 - 0.45 * std::clamp(m_readoutDimming.value(), 0.0, 1.0));
    };
    m_readout->setAlignment(Qt::AlignRight);
    m_rulerValue.onPresent = [this] {
        // While setting, the ruler follows the dial, so a frame left over from an earlier glide
        // must not move it.
        if (phase() != Phase::setting) m_ruler->setValue(m_rulerValue.value());
    };
    // The input reports points and the dial counts stops. The negative spacing converts and
    // reverses at once: a delta of one spacing moves the dial one stop down. The handlers are
    // matched by position, so their order matters.
    m_input->handlers = DialInput::Handlers{
        [this](double delta, DialInput::Phase p) { m_dial.scroll(delta / -stopSpacing, p); },
        [this](int n) { m_dial.step(n); },
        [this](const DialInput::DragPhase& p) { m_dial.drag(p, -stopSpacing); },
        {}};
    m_input->tapRegion = QRectF();
    wireDial();

    // The ruler area is one element: the length being set (turned by increment and
    // decrement) while setting, and the time left after.
    const auto& stops = TimerScale::stops();
    AccessibleItem::declare(m_input, QAccessible::Slider)
        .name(QStringLiteral("Timer length"))
        .value([this] { return lengthText(minutes()); })
        .range([this] { return double(minutes()); }, stops.front(), stops.back(), 1)
        .ignoresChildren()
        .onIncrement([this] { adjust(1); })
        .onDecrement([this] { adjust(-1); });
    AccessibleItem::declare(m_ruler, QAccessible::StaticText)
        .name(QStringLiteral("Time left"))
        .value([this] { return TimerController::format(remaining()); })
        .hidden([this] { return phase() == Phase::setting; })
        .ignoresChildren();
}

QString TimerPageView::lengthText(int minutes) {
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    QStringList parts;
    if (hours > 0) parts << QStringLiteral("%1 hr").arg(hours);
    // Zero hours still gives a minutes part, so 0 reads "0 min", while 60 drops it and reads "1
    // hr".
    if (rest > 0 || hours == 0) parts << QStringLiteral("%1 min").arg(rest);
    return parts.join(QStringLiteral(", "));
}

TimerPageView::~TimerPageView() {
    m_dial.detach();
    // Withdraws the swipe area only if layout() last reported one.
    if (m_excluding && keepsSidewaysSwipes) keepsSidewaysSwipes(std::nullopt);
}

void TimerPageView::wireDial() {
    const auto& stops = TimerScale::stops();
    // The remembered length need not be a stop, since the timer accepts any number of minutes. It
    // snaps to the nearest one: 22 becomes 20, at index 19.
    m_minutes.set(stops[std::size_t(clampIndex(TimerScale::index(m_timer.lastMinutes())))]);
    const int i = TimerScale::index(m_minutes.peek());
    m_dial.cancelSettle();
    m_dial.setValue(i);
    m_dial.range = {0, int(stops.size()) - 1};
    m_dial.reduceMotion = m_reduceMotion;
    // Connected after setValue(), so placing the dial cannot come back through onDetent().
    m_dial.onDetent = [this](int index) { onDetent(index); };
    m_dial.lastDetent = i;
    m_dial.rebase(1);
    m_dial.onRest = [this](int index) { click(index, true); };
    // The click thinning starts from the same stop as the dial's lastDetent, so the first turn is
    // judged against the stop on show.
    m_clicks.last = i;
}

void TimerPageView::onDetent(int index) {
    m_minutes.set(TimerScale::stops()[std::size_t(clampIndex(index))]);
    // Reaching the stop the dial is settling on counts as the end of the movement; the stops
    // passed on the way do not.
    click(index, m_dial.settleTarget == index);
}

bool TimerPageView::isMajorStop(int m) {
    // Up to 20 each multiple of 5 is major, after that only multiples of 15: 25 is minor, 30 and
    // 45 are major.
    if (m <= 59) return m % 5 == 0 && (m <= 20 || m % 15 == 0);
    return m % 60 == 0 || m == 90;
}

void TimerPageView::click(int index, bool ending) {
    // The thinning is asked before the setting is checked, so it is told of each index even while
    // clicks are switched off.
    if (!m_clicks.shouldClick(index, 2, ending)) return;
    if (!m_settings.timerClicks()) return;
    m_feedback.click(isMajorStop(TimerScale::stops()[std::size_t(clampIndex(index))]));
}

void TimerPageView::play(DialSounds::Sound sound) {
    if (m_settings.timerClicks()) m_feedback.sounds().play(sound);
}

void TimerPageView::start() {
    play(DialSounds::Sound::latch);
    // Unlike the sound, the haptic does not depend on the click setting.
    m_feedback.haptics().perform(HapticPattern::levelChange);
    m_timer.start(minutes());
}

void TimerPageView::adjust(int direction) {
    if (direction == 0) return;
    // Only the sign of `direction` counts. The minutes are not set here; they follow through
    // onDetent() as the dial moves.
    const int target = TimerScale::index(minutes()) + (direction > 0 ? 1 : -1);
    m_dial.settle(std::clamp(target, m_dial.range.lower, m_dial.range.upper), 0);
}

TimerPageView::Phase TimerPageView::phase() const {
    const auto& state = m_timer.state();
    if (std::holds_alternative<TimerController::Running>(state)) return Phase::running;
    if (std::holds_alternative<TimerController::Paused>(state)) return Phase::paused;
    if (std::holds_alternative<TimerController::Finished>(state)) return Phase::finished;
    return Phase::setting;
}

// While the timer runs, the time left is read at the beat's date, so the readout and
// the ruler move one whole second per beat.
double TimerPageView::remaining() const {
    const bool running = std::holds_alternative<TimerController::Running>(m_timer.state());
    // Outside a run the date makes no difference: the timer returns the stored rest when paused
    // and zero when idle or finished.
    return m_timer.remaining(running ? m_ticker.date() : m_clock.now());
}

QString TimerPageView::readoutText() const {
    return TimerController::format(phase() == Phase::setting ? minutes() * 60.0 : remaining());
}

double TimerPageView::readoutOpacity() const {
    return phase() == Phase::paused ? 0.55 : 1;
}

QList<TimerButton*> TimerPageView::buttons() const {
    // Before the first row is shown the cast yields null and the list is empty.
    auto* row = dynamic_cast<ButtonRow*>(m_controls->current());
    return row ? row->buttons : QList<TimerButton*>{};
}

QGraphicsItem* TimerPageView::makeControls(Phase shown) {
    using Style = TimerButton::Style;
    const auto size = TimerButton::Size::page;
    auto* row = new ButtonRow;
    auto button = [&](std::optional<QString> title, std::optional<QString> image, Style style,
                      std::function<void()> action) {
        auto* b = new TimerButton(std::move(title), std::move(image), style, size,
                                  std::move(action), nullptr, m_animations);
        // The row becomes the button's parent and so deletes it along with itself.
        row->add(b);
        return b;
    };
    auto addAndCancel = [&] {
        button(QStringLiteral("+1"), std::nullopt, Style::plain, [this] {
            play(DialSounds::Sound::tick);
            m_timer.add(1);
        })->setAccessibilityLabel(QStringLiteral("Add a minute"));
        button(std::nullopt, QStringLiteral("xmark"), Style::plain, [this] {
            play(DialSounds::Sound::release);
            m_timer.cancel();
        })->setAccessibilityLabel(QStringLiteral("Cancel the timer"));
    };
    switch (shown) {
    case Phase::setting:
        button(QStringLiteral("Start Timer"), std::nullopt, Style::accent, [this] { start(); });
        break;
    case Phase::running:
    case Phase::paused: {
        // One action that remembers whether the row was built for a running timer.
        const bool wasRunning = shown == Phase::running;
        // pause() and resume() ignore a state they do not apply to, so a late press on a row being
        // replaced leaves the timer as it is.
        button(wasRunning ? QStringLiteral("Pause") : QStringLiteral("Resume"), std::nullopt,
               Style::accent, [this, wasRunning] {
                   if (wasRunning) {
                       play(DialSounds::Sound::release);
                       m_timer.pause();
                   } else {
                       play(DialSounds::Sound::latch);
                       m_timer.resume();
                   }
               });
        addAndCancel();
        break;
    }
    case Phase::finished:
        button(QStringLiteral("Restart"), std::nullopt, Style::accent, [this] {
            play(DialSounds::Sound::latch);
            if (m_silenceAlarm) m_silenceAlarm();
            // The total is in seconds and includes added minutes, so 10 minutes plus one restarts
            // at 660 s. This overload leaves the remembered length alone.
            if (const auto* f = std::get_if<TimerController::Finished>(&m_timer.state()))
                m_timer.start(f->total);
        });
        button(QStringLiteral("Done"), std::nullopt, Style::plain, [this] {
            if (m_silenceAlarm) m_silenceAlarm();
            // Cancelling makes the timer idle, which brings the page back to setting a length.
            m_timer.cancel();
        });
        break;
    }
    return row;
}

void TimerPageView::setWidth(double width) {
    m_width.set(width);
}

double TimerPageView::readoutScale() const {
    const auto* row = m_controls->current();
    const double controls = row ? row->boundingRect().width() : 0;
    // With a width of 400 and controls of 200, 172 remain after the gap and margin; a readout 215
    // wide is then scaled to 0.8. Below 0.6 it shrinks no further.
    const double room = m_width.peek() - controls - 12 - 16;
    const double natural = readoutStyle.width(readoutText());
    if (natural <= 0) return 1;
    return std::clamp(room / natural, 0.6, 1.0);
}

QRectF TimerPageView::layout() {
    const double width = m_width.get();
    const Phase current = phase();
    m_ticker.tick(); // the once-a-second redraw

    m_ruler->setPos(0, 0);
    m_ruler->setSize({width, rulerHeight});
    m_input->setSize({width, rulerHeight});
    // The dial takes input only while a length is being set.
    m_input->setVisible(current == Phase::setting);
    if (current == Phase::setting) {
        m_ruler->setValue(m_dial.value());
        // Forgetting the second makes the next run place the ruler at once instead of gliding from
        // an old reading.
        m_shownSecond.reset();
    } else {
        // The scale glides under the pointer between the once-a-second redraws.
        const double left = remaining();
        // Rounded up like the readout's text, so ruler and digits change on the same beat.
        const qint64 second = qint64(std::ceil(left));
        const double target = TimerScale::position(left / 60);
        // Glides only from one second to the next within a phase. A first reading or a change of
        // phase jumps, and a redraw within the same second skips set(), so a glide in progress is
        // not restarted.
        const bool glide = m_shownSecond && *m_shownSecond != second && m_shownPhase == current;
        if (!m_shownSecond || *m_shownSecond != second || m_shownPhase != current)
            m_rulerValue.set(target, glide ? std::optional(Animation::linear(1)) : std::nullopt);
        m_shownSecond = second;
        // With no animation running the ruler is placed here; otherwise onPresent moves it frame
        // by frame.
        if (!m_rulerValue.isAnimating()) m_ruler->setValue(m_rulerValue.target());
    }

    // Indexed by the phase's number, so the order must match the Phase enum.
    static const char* identities[] = {"setting", "running", "paused", "finished"};
    // Also true on the first layout, when no phase has been shown; phaseAnimation is then empty
    // and the dimming takes its place without moving.
    const bool phaseChanged = m_shownPhase != current;
    // A change of phase moves the dimming of the ruler and the readout with a spring.
    const std::optional<Animation> phaseAnimation =
        phaseChanged && m_shownPhase ? std::optional(Animation::spring(0.42, 0.88)) : std::nullopt;
    auto dim = [&](AnimatedValue<double>& dimming, bool dimmed) {
        if (!phaseChanged) return; // a redraw within the phase leaves the motion running
        dimming.set(dimmed ? 1 : 0, phaseAnimation);
    };
    // A finished timer dims only its ruler; the readout stays at full strength.
    dim(m_rulerDimming, current == Phase::paused || current == Phase::finished);
    dim(m_readoutDimming, current == Phase::paused);
    m_controls->setPos(0, rulerHeight + rowSpacing + (controlsHeight - 40) / 2);
    // The builder copies `current`, so it makes the row for this phase whenever the host calls it.
    m_controls->show(
        QString::fromLatin1(identities[int(current)]),
        [this, current] { return makeControls(current); },
        m_reduceMotion ? Transition::opacity() : Transition::blurReplace(), phaseAnimation);
    // Updated only after the comparisons above, which need the previous phase.
    m_shownPhase = current;
    // Has to follow show(), because the readout's scale depends on the width of the current button
    // row.
    placeReadout(current);

    const bool excluding = current == Phase::setting;
    // While setting, the area is reported on each layout, so a new width gets through. On leaving,
    // a single empty value withdraws it.
    if (keepsSidewaysSwipes && (excluding || m_excluding))
        keepsSidewaysSwipes(
            excluding ? std::optional(m_ruler->mapRectToScene(QRectF(0, 0, width, rulerHeight)))
                      : std::nullopt);
    m_excluding = excluding;
    return QRectF(0, 0, width, height);
}

// The readout rolls its digits: down as the time runs out, with the direction of the
// change while the length is set. A new length moves with a firm spring, each passing
// second linearly.
void TimerPageView::placeReadout(Phase current) {
    const double size = readoutSize * readoutScale();
    // Set before update(), so the new text rolls with the motion of this phase.
    m_readout->setAnimation(current == Phase::setting ? Animation::spring(0.3, 1)
                                                      : Animation::linear(0.3));
    // Full colour: the paused readout's 0.55 is the item's opacity, which the phase
    // change animates.
    m_readout->update(readoutText(), size, TimerColor::light(), current != Phase::setting,
                      m_reduceMotion);
    const double top = rulerHeight + rowSpacing;
    // The text is right-aligned, so x is the page's right edge. layout() has already read the
    // width through get(), so peek() is enough here.
    m_readout->setPos(m_width.peek(), top + (controlsHeight - m_readout->textSize().height()) / 2);
}

// The child items paint everything on the page.
void TimerPageView::draw(QPainter&) {}

} // namespace velmora
