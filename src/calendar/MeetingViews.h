// The views of an imminent meeting: its glyph, the green Join capsule, the closed-notch
// row with its countdown and context menu, the bubble readout, and the detail row of the
// meeting card.
#pragma once

#include "calendar/CalendarItem.h"
#include "calendar/Meeting.h"
#include "calendar/MeetingAlerts.h"
#include "core/Observable.h"
#include "ui/AnimatedValue.h"

#include <functional>

class QMenu;
class QWidget;

namespace velmora {

class Accessibility;
class RollingText;
class TransitionHost;

using MeetingPhase = MeetingAlerts::Phase;

// The meeting's symbol in its calendar colour, `size` points, in a square box.
class MeetingGlyph final : public CalendarItem {
public:
    MeetingGlyph(const Meeting& meeting, double size, QGraphicsItem* parent = nullptr);
    void setMeeting(const Meeting& meeting) { m_meeting.set(meeting); }

protected:
    QRectF layout() override { return QRectF(0, 0, m_size, m_size); }
    void draw(QPainter& painter) override;

private:
    Observable<Meeting> m_meeting;
    double m_size;
};

// The green "Join" capsule: compact (11 pt, 9 either side, 18 high) or full (12 pt, 12
// either side, 22 high). The whole capsule takes the click.
class MeetingJoinButton final : public CalendarItem {
public:
    MeetingJoinButton(bool compact, std::function<void()> action, QGraphicsItem* parent = nullptr);
    static QSizeF size(bool compact);

protected:
    QRectF layout() override { return QRectF(QPointF(), size(m_compact)); }
    void draw(QPainter& painter) override;

private:
    bool m_compact;
    std::function<void()> m_action;
};

// The closed notch's meeting row: the glyph 18 pt in from the left, the countdown ending
// 18 pt in from the right, exactly `notchHeight` high. Placement point: the closed
// activity layout shows it while the closed notch shows the imminent meeting, with join
// and dismiss calling the notch view model's join() and dismiss(). The row is kept and
// re-pointed when one meeting follows another: join and dismiss get the meeting it shows.
class MeetingCompactView final : public CalendarItem {
public:
    using Action = std::function<void(const Meeting&)>;
    MeetingCompactView(const Meeting& meeting, const MeetingPhase& phase, double notchHeight,
                       Action join, Action dismiss, QGraphicsItem* parent = nullptr,
                       const Accessibility* accessibility = nullptr);
    ~MeetingCompactView() override;

    void setMeeting(const Meeting& meeting, const MeetingPhase& phase);
    void setWidth(double width);
    QString accessibleLabel() const;
    // The context menu; the caller owns it.
    QMenu* menu(QWidget* parent = nullptr) const;
    MeetingJoinButton* joinButton() const;
    // The minutes or "Now", rolling as they change.
    RollingText& countdown() const { return *m_countdown; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    void placeJoinButton();

    Observable<Meeting> m_meeting;
    Observable<MeetingPhase> m_phase;
    Observable<double> m_width{200};
    double m_notchHeight;
    Action m_join;
    Action m_dismiss;
    const Accessibility* m_accessibility;
    MeetingGlyph* m_glyph;
    RollingText* m_countdown;
    TransitionHost* m_slot;
};

// The meeting's readout in the bubble below the closed notch: glyph and "12 min", "Now"
// or a green "Join". Placement point: the status bubble (built with the timer views)
// hosts it when its content is a meeting; it has no click of its own.
class MeetingBubbleReadout final : public CalendarItem {
public:
    MeetingBubbleReadout(const Meeting& meeting, const MeetingPhase& phase,
                         QGraphicsItem* parent = nullptr,
                         const Accessibility* accessibility = nullptr);
    void setMeeting(const Meeting& meeting, const MeetingPhase& phase);
    // The minutes or "Now" (empty while the readout shows "Join").
    RollingText& readout() const { return *m_text; }
    // How far the plain "Join" of a started meeting with a link has faded in.
    double joinOpacity() const { return m_joinOpacity.value(); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<Meeting> m_meeting;
    Observable<MeetingPhase> m_phase;
    const Accessibility* m_accessibility;
    RollingText* m_text;
    AnimatedValue<double> m_joinOpacity{0};
};

// The meeting card's detail row: centred (title and a compact Join) or two lines
// (title, Join at the trailing end, then the subtitle). When nothing opened the link
// (`join` answers false), the row says so in place of the button for as long as it shows.
class MeetingCardDetail final : public CalendarItem {
public:
    MeetingCardDetail(const Meeting& meeting, bool isCentered, std::function<bool()> join,
                      QGraphicsItem* parent = nullptr);
    void setWidth(double width) { m_width.set(width); }
    // None once the row says that nothing can open the link.
    MeetingJoinButton* joinButton() const { return m_unopened.get() ? nullptr : m_button; }
    static QString unopenedText();

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    // The width of what stands at the title's trailing end: the button or the message.
    double trailingWidth() const;

    Meeting m_meeting;
    bool m_centered;
    Observable<double> m_width{300};
    Observable<bool> m_unopened{false};
    MeetingJoinButton* m_button = nullptr;
};

// The meeting row's context menu: the title (not choosable), "Join" with a link, "Dismiss".
QMenu* meetingMenu(const Meeting& meeting, std::function<void()> join,
                   std::function<void()> dismiss, QWidget* parent = nullptr);

} // namespace velmora
