// The open notch's timer page: a ruler dial to pick a length, the controls of the app's
// one countdown and its readout. The phase follows the timer's state alone; the page
// keeps only the length the dial is set to, the dial and its click thinning.
#pragma once

#include "core/Clock.h"
#include "core/Observable.h"
#include "core/Scheduler.h"
#include "timer/DialClicks.h"
#include "timer/DialMotion.h"
#include "timer/SecondTicker.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;
class DialInput;
class RollingText;
class TimerController;
class TimerRuler;
class TransitionHost;

class TimerPageView final : public ObservedItem {
public:
    enum class Phase { setting, running, paused, finished };

    static constexpr double height = 132;
    static constexpr double rulerHeight = 76;
    static constexpr double rowSpacing = 10;
    static constexpr double controlsHeight = 46;
    static constexpr double readoutSize = 44;

    // The page places its dial from the timer's remembered length on construction
    // (when the notch shows the page) and lets go of it on destruction.
    TimerPageView(TimerController& timer, AppSettings& settings, std::function<void()> silenceAlarm,
                  bool reduceMotion, QGraphicsItem* parent = nullptr,
                  Clock& clock = SystemClock::shared(),
                  Scheduler& scheduler = BootTimeScheduler::shared(),
                  DialFeedback& feedback = DialFeedback::shared(),
                  AnimationClock& animations = AnimationClock::shared());
    ~TimerPageView() override;

    // The page takes the width it is offered.
    void setWidth(double width);

    // Told the ruler's frame in scene coordinates while it turns the dial (sideways
    // swipes there must turn the dial, not the notch's pages), and none when it stops.
    std::function<void(std::optional<QRectF>)> keepsSidewaysSwipes;
    static constexpr const char* swipeExclusionName = "timerRuler";

    Phase phase() const;
    int minutes() const { return m_minutes.get(); }
    double remaining() const;
    QString readoutText() const;
    double readoutOpacity() const;
    // Whether a dial click at this stop is major: 5, 10, 15, 20, 30, 45, 60, 90 and
    // whole hours.
    static bool isMajorStop(int minutes);

    DialMotion& dial() { return m_dial; }
    DialInput& input() { return *m_input; }
    TimerRuler& ruler() { return *m_ruler; }
    RollingText& readout() { return *m_readout; }
    // The buttons of the current phase, left to right.
    QList<class TimerButton*> buttons() const;

    // A dial length as spoken: "10 min", "1 hr", "1 hr, 30 min".
    static QString lengthText(int minutes);

    // The accessibility adjustment of the dial: +1 one stop up, -1 one stop down.
    void adjust(int direction);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void wireDial();
    void onDetent(int index);
    void click(int index, bool ending);
    void start();
    void play(DialSounds::Sound sound);
    QGraphicsItem* makeControls(Phase phase);
    double readoutScale() const;
    void placeReadout(Phase current);

    TimerController& m_timer;
    AppSettings& m_settings;
    std::function<void()> m_silenceAlarm;
    bool m_reduceMotion;
    Clock& m_clock;
    DialFeedback& m_feedback;
    AnimationClock& m_animations;
    SecondTicker m_ticker;
    Observable<double> m_width{400};
    Observable<int> m_minutes{10};
    DialMotion m_dial;
    DialClicks m_clicks;
    AnimatedValue<double> m_rulerValue;
    // The stopped timer's dimmed ruler and readout (0 full, 1 dimmed), moving with the
    // phase's spring.
    AnimatedValue<double> m_rulerDimming;
    AnimatedValue<double> m_readoutDimming;
    std::optional<qint64> m_shownSecond;
    std::optional<Phase> m_shownPhase;
    TimerRuler* m_ruler;
    DialInput* m_input;
    TransitionHost* m_controls;
    RollingText* m_readout;
    bool m_excluding = false;
};

} // namespace velmora
