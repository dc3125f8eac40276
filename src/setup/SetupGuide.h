// The picture the access step shows after sending the user to a privacy pane of the
// system's settings: a small settings window in which a pointer glides to the app's
// switch, clicks it on, rests and glides back, every 3.4 s of the wall clock, with words
// saying where to go and a bar that waits for the switch (Not Now, Open Settings).
#pragma once

#include "setup/SetupStyles.h"

#include <QDateTime>
#include <QPointF>

#include <array>

#include <functional>

namespace velmora {

class Accessibility;
class AnimationClock;
class Clock;

class SettingsGuide final : public ObservedItem {
public:
    static constexpr double cycle = 3.4, windowWidth = 300;

    // One frame of the animation.
    struct Moment {
        QPointF pointer; // the pointer image's top-left corner in the window, y down
        bool isOn = false;
        bool isPressing = false;
        // Where the switch is drawn, 0 off to 1 on: it springs after each flip of isOn.
        double knob = 0;
        // The frame for a date: its phase follows the wall clock, seconds since the
        // start of 2001 (UTC) modulo the cycle.
        static Moment at(const QDateTime& date);
        // The frame `t` seconds into a cycle.
        static Moment atPhase(double t);
        // The frame shown while Reduce Motion is on.
        static Moment still() { return {{276, 60}, true, false, 1}; }
        bool operator==(const Moment&) const = default;
    };
    // The window for one moment: title bar, two rows, the pointer; drawn at its top-left
    // corner, `windowWidth` wide.
    static void paintWindow(QPainter& painter, const QString& pane, const Moment& moment);
    static double windowHeight();
    // "Privacy → <pane>. Your desktop may ask for your password."
    static QString instruction(const QString& pane);

    SettingsGuide(QString pane, std::function<void()> reopen, std::function<void()> cancel,
                  const Accessibility& accessibility, Clock& clock, AnimationClock& animations,
                  QGraphicsItem* parent = nullptr);
    ~SettingsGuide() override;
    void setWidth(double width);
    double height() const;
    const QString& pane() const { return m_pane; }
    SetupButton* notNowButton() const { return m_notNow; }
    SetupButton* openSettingsButton() const { return m_open; }
    // The moment drawn now.
    Moment moment() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    class Ticker;
    QString m_pane;
    const Accessibility& m_accessibility;
    Clock& m_clock;
    AnimationClock& m_animations;
    SetupButton* m_notNow;
    SetupButton* m_open;
    Observable<qint64> m_frame{0}; // thirtieths of a second, to redraw at most 30 times a second
    std::unique_ptr<Ticker> m_ticker;
    double m_width = 440;
    // The two lines of words and the waiting bar, as a screen reader reads them.
    std::array<class AccessibleArea*, 3> m_readout{};
};

} // namespace velmora
