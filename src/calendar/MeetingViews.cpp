/*
 * Draws a meeting in three places: the closed-notch row, the bubble readout and the card's detail
 * row. The row and the readout take new meetings and phases through setMeeting() and reuse their
 * child items, while the card keeps the meeting it was built with. Texts, symbols and the choice
 * between minutes, "Now" and Join come from MeetingStyle, so the views agree on them. Clicks,
 * accessibility presses and menu choices end in the functions given by the owner; no view opens a
 * link itself.
 */
#include "calendar/MeetingViews.h"

#include "calendar/MeetingStyle.h"
#include "platform/Accessibility.h"
#include "ui/AccessibleItem.h"
#include "ui/RollingText.h"
#include "ui/TransitionHost.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsView>
#include <QMenu>
#include <QPainter>

namespace velmora {

namespace {

QString localized(const char* text) {
    return QCoreApplication::translate("MeetingViews", text);
}

constexpr double edgeInset = 18;
constexpr double glyphBox = 22;
const TextStyle countdownStyle{13, QFont::DemiBold, true};
const TextStyle readoutStyle{12.5, QFont::DemiBold, true};
// Every change of the countdown's phase moves with this spring.
const Animation phaseSpring = Animation::spring(0.36, 0.8);

// Without an accessibility object, motion is not reduced.
bool reducesMotion(const Accessibility* accessibility) {
    return accessibility && accessibility->reduceMotion();
}

// Shared by the row and the bubble, so that both countdowns roll with the same spring.
RollingText* countdownText(QGraphicsItem* parent, Qt::AlignmentFlag alignment) {
    auto* text = new RollingText(parent);
    text->setAnimation(phaseSpring);
    text->setAlignment(alignment);
    return text;
}

} // namespace

MeetingGlyph::MeetingGlyph(const Meeting& meeting, double size, QGraphicsItem* parent)
    : CalendarItem(parent)
    , m_meeting(meeting)
    , m_size(size) {
    setAcceptHoverEvents(false);
    // Accepting no buttons lets a click on the glyph reach the item beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
}

void MeetingGlyph::draw(QPainter& p) {
    const Meeting& meeting = m_meeting.get();
    paint::symbol(p, MeetingStyle::symbol(meeting), boundingRect(), m_size, QFont::DemiBold,
                  meeting.color);
}

MeetingJoinButton::MeetingJoinButton(bool compact, std::function<void()> action,
                                     QGraphicsItem* parent)
    : CalendarItem(parent)
    , m_compact(compact)
    , m_action(std::move(action)) {
    setToolTip(localized("Join the call"));
    // The accessibility press and the zone declared in draw() run the same action, and an unset
    // action makes both do nothing.
    AccessibleItem::declare(this, QAccessible::Button)
        .name(localized("Join"))
        .description(localized("Join the call"))
        .onPress([this] {
            if (m_action) m_action();
        });
}

// Static, so that an owner can reserve the space before a button exists. The width follows the
// translated label: a label 24 wide gives 24 + 2 * 9 = 42 when compact and, if 26 wide at the
// larger font, 26 + 2 * 12 = 50 when full.
QSizeF MeetingJoinButton::size(bool compact) {
    const TextStyle style{compact ? 11.0 : 12.0, QFont::DemiBold};
    const double padding = compact ? 9 : 12;
    return {style.width(localized("Join")) + 2 * padding, compact ? 18.0 : 22.0};
}

void MeetingJoinButton::draw(QPainter& p) {
    beginZones();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = boundingRect();
    p.fillPath(paint::capsule(rect), MeetingStyle::join());
    // The font sizes must match those in size(), or the label no longer fits the capsule measured
    // for it.
    paint::text(p, TextStyle{m_compact ? 11.0 : 12.0, QFont::DemiBold}, MeetingStyle::joinLabel(),
                rect, localized("Join"), Qt::AlignHCenter);
    addZone({rect, std::nullopt,
             [this] {
                 if (m_action) m_action();
             },
             localized("Join the call")});
}

MeetingCompactView::MeetingCompactView(const Meeting& meeting, const MeetingPhase& phase,
                                       double notchHeight, Action join, Action dismiss,
                                       QGraphicsItem* parent, const Accessibility* accessibility)
    : CalendarItem(parent)
    , m_meeting(meeting)
    , m_phase(phase)
    , m_notchHeight(notchHeight)
    , m_join(std::move(join))
    , m_dismiss(std::move(dismiss))
    , m_accessibility(accessibility) {
    // One element that keeps its children (the Join button stays reachable).
    AccessibleItem::declare(this, QAccessible::Grouping)
        .name([this] { return MeetingStyle::accessibilityLabel(m_meeting.get(), m_phase.get()); })
        .action(QAccessibleActionInterface::showMenuAction(), [this] {
            // Without a pointer the menu opens under the row, and does not wait.
            QMenu* shown = menu();
            // popup() returns at once and no one else holds this menu, so it has to delete itself
            // when closed.
            shown->setAttribute(Qt::WA_DeleteOnClose);
            const QGraphicsScene* s = scene();
            QPoint at;
            // If the row is in no scene, or the scene has no view, the menu opens at the default
            // point (0, 0).
            if (s && !s->views().isEmpty()) {
                const QGraphicsView* view = s->views().constFirst();
                // The row's corner passes from item to scene to view coordinates, and the viewport
                // then turns it into the screen position that popup() expects.
                at = view->viewport()->mapToGlobal(
                    view->mapFromScene(mapToScene(boundingRect().bottomLeft())));
            }
            shown->popup(at);
        });
    m_glyph = new MeetingGlyph(meeting, 13, this);
    // Centres the 13-point glyph in its 22-point box: x is 18 + (22 - 13) / 2 = 22.5, and a notch
    // 32 high gives y = 9.5.
    m_glyph->setPos(edgeInset + (glyphBox - 13) / 2, (notchHeight - 13) / 2);
    m_countdown = countdownText(this, Qt::AlignRight);
    m_slot = new TransitionHost(this);
    // Comes last because it positions and fills m_slot.
    placeJoinButton();
}

MeetingCompactView::~MeetingCompactView() = default;

// The new values are stored before placeJoinButton(), which reads them to decide whether the
// button shows. The glyph has its own copy of the meeting and must be told separately.
void MeetingCompactView::setMeeting(const Meeting& meeting, const MeetingPhase& phase) {
    m_meeting.set(meeting);
    m_phase.set(phase);
    m_glyph->setMeeting(meeting);
    placeJoinButton();
}

void MeetingCompactView::setWidth(double width) {
    m_width.set(width);
    placeJoinButton();
}

// Runs after each change of meeting, phase or width. At width 200 with a button 42 wide, the
// slot's x is 200 - 18 - 42 = 140.
void MeetingCompactView::placeJoinButton() {
    const QSizeF size = MeetingJoinButton::size(true);
    m_slot->setPos(m_width.peek() - edgeInset - size.width(), (m_notchHeight - size.height()) / 2);
    const bool shows = MeetingStyle::countdownSlot(m_meeting.peek(), m_phase.peek()) ==
                       MeetingStyle::Slot::joinButton;
    m_slot->show(
        shows ? std::optional(QStringLiteral("join")) : std::nullopt,
        [this] {
            // The meeting is read when the button is pressed, not when it is built, so a button
            // kept through setMeeting() joins the meeting now shown.
            return new MeetingJoinButton(true, [this] {
                if (m_join) m_join(m_meeting.peek());
            });
        },
        Transition::opacity().combined(Transition::scale(0.6)), phaseSpring);
}

MeetingJoinButton* MeetingCompactView::joinButton() const {
    // Gives null when the slot has no current item.
    return dynamic_cast<MeetingJoinButton*>(m_slot->current());
}

QString MeetingCompactView::accessibleLabel() const {
    return MeetingStyle::accessibilityLabel(m_meeting.peek(), m_phase.peek());
}

QMenu* MeetingCompactView::menu(QWidget* parent) const {
    // The menu acts on the meeting it was opened for, even if another follows while it is up.
    const Meeting& shown = m_meeting.peek();
    // Capturing shown by value copies the meeting behind the reference, so the menu does not
    // depend on m_meeting. An unset action becomes an empty function, which meetingMenu() tests
    // before calling.
    const auto bound = [shown](const Action& action) -> std::function<void()> {
        if (!action) return {};
        return [action, shown] { action(shown); };
    };
    return meetingMenu(shown, bound(m_join), bound(m_dismiss), parent);
}

// Lays out the countdown alone; the Join slot is handled by placeJoinButton(). Both ask
// countdownSlot() and use the same right inset, so the capsule arrives where the text leaves.
QRectF MeetingCompactView::layout() {
    const Meeting& meeting = m_meeting.get();
    const MeetingPhase& phase = m_phase.get();
    const double width = m_width.get();
    // The minutes and "Now" roll in the countdown's direction; the Join capsule is a
    // child of its own, and the text rolls away as it comes.
    const auto slot = MeetingStyle::countdownSlot(meeting, phase);
    const QString text =
        slot == MeetingStyle::Slot::joinButton ? QString() : MeetingStyle::countdownText(phase);
    // "Now" takes the calendar's colour to stand apart from the white minutes.
    const QColor color = slot == MeetingStyle::Slot::now ? meeting.color : paint::white(0.85);
    m_countdown->update(text, countdownStyle.size, color, true, reducesMotion(m_accessibility));
    // The text is right-aligned, so this x is where it ends. Its height is taken after update(),
    // once the new text is set.
    m_countdown->setPos(width - edgeInset, (m_notchHeight - m_countdown->textSize().height()) / 2);
    return QRectF(0, 0, width, m_notchHeight);
}

// Nothing to paint here: the glyph, the countdown and the Join button are child items.
void MeetingCompactView::draw(QPainter&) {}

void MeetingCompactView::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    // exec() blocks until the menu closes, so a local owner can delete it afterwards, unlike the
    // menu opened through accessibility.
    std::unique_ptr<QMenu> shown(menu());
    shown->exec(event->screenPos());
    event->accept();
}

MeetingBubbleReadout::MeetingBubbleReadout(const Meeting& meeting, const MeetingPhase& phase,
                                           QGraphicsItem* parent,
                                           const Accessibility* accessibility)
    : CalendarItem(parent)
    , m_meeting(meeting)
    , m_phase(phase)
    , m_accessibility(accessibility)
    , m_text(countdownText(this, Qt::AlignLeft)) {
    setAcceptHoverEvents(false);
    // Clicks pass through to whatever hosts the readout.
    setAcceptedMouseButtons(Qt::NoButton);
}

void MeetingBubbleReadout::setMeeting(const Meeting& meeting, const MeetingPhase& phase) {
    m_meeting.set(meeting);
    m_phase.set(phase);
}

// Rolling text and plain "Join" share one place, and the fade between them is started here.
// Outside a scene the opacity is set without an animation, so a readout built for an already
// started meeting does not fade in on its first layout.
QRectF MeetingBubbleReadout::layout() {
    const Meeting& meeting = m_meeting.get();
    const MeetingPhase& phase = m_phase.get();
    const QString text = MeetingStyle::bubbleText(meeting, phase);
    // "Join" is drawn plainly; the minutes and "Now" roll.
    const bool join = phase.isStarted() && meeting.joinURL;
    m_text->update(join ? QString() : text, readoutStyle.size, paint::white(0.85), true,
                   reducesMotion(m_accessibility));
    // "Join" fades in with the phase's spring as the minutes roll away.
    if (m_joinOpacity.target() != (join ? 1 : 0))
        m_joinOpacity.set(join ? 1 : 0, scene() ? std::optional(phaseSpring) : std::nullopt);
    m_text->setPos(17, (16 - m_text->textSize().height()) / 2);
    // The 11-point glyph and a gap of 6 put the text at x = 17. The width uses the full text,
    // "Join" included, because m_text is empty in that state.
    return QRectF(0, 0, 11 + 6 + readoutStyle.width(text), 16);
}

void MeetingBubbleReadout::draw(QPainter& p) {
    const Meeting& meeting = m_meeting.get();
    const MeetingPhase& phase = m_phase.get();
    const QRectF box = boundingRect();
    paint::symbol(p, MeetingStyle::symbol(meeting), QRectF(0, 0, 11, box.height()), 11,
                  QFont::DemiBold, meeting.color);
    // A spring can overshoot its target, while a painter's opacity must stay between 0 and 1.
    const double join = std::clamp(m_joinOpacity.value(), 0.0, 1.0);
    // The phase is checked besides the opacity: if the meeting goes back to counting down during
    // the fade, bubbleText() would return minutes and draw them over the rolling ones.
    if (phase.isStarted() && meeting.joinURL && join > 0) {
        p.save();
        // Multiplying keeps any opacity the painter already has, so the word also fades with the
        // readout.
        p.setOpacity(p.opacity() * join);
        paint::text(p, readoutStyle, MeetingStyle::join(), box.adjusted(17, 0, 0, 0),
                    MeetingStyle::bubbleText(meeting, phase));
        p.restore();
    }
}

namespace {

const TextStyle unopenedStyle{11, QFont::Medium};

} // namespace

// The button exists just for a meeting with a link, and a null m_button stands for "no link" in
// the layout and drawing code.
MeetingCardDetail::MeetingCardDetail(const Meeting& meeting, bool isCentered,
                                     std::function<bool()> join, QGraphicsItem* parent)
    : CalendarItem(parent)
    , m_meeting(meeting)
    , m_centered(isCentered) {
    if (meeting.joinURL)
        m_button = new MeetingJoinButton(
            isCentered,
            [this, join = std::move(join)] {
                // Nothing here sets the flag back, so the message stays for the life of the row.
                // An unset join leaves the row as it is.
                if (join && !join()) m_unopened.set(true);
            },
            this);
    // The centred form does not draw the times, so its accessible value is empty too.
    AccessibleItem::declare(this, QAccessible::Grouping)
        .name(meeting.title)
        .value(isCentered ? QString() : meeting.subtitle());
}

QString MeetingCardDetail::unopenedText() {
    return localized("Nothing can open this link");
}

// The message and the button differ in width, so the title's space has to be worked out from
// whichever is showing.
double MeetingCardDetail::trailingWidth() const {
    if (!m_button) return 0;
    if (m_unopened.get()) return unopenedStyle.width(unopenedText());
    return MeetingJoinButton::size(m_centered).width();
}

QRectF MeetingCardDetail::layout() {
    const double width = m_width.get();
    const QSizeF button = MeetingJoinButton::size(m_centered);
    // Said where the user clicked: the message takes the button's place.
    if (m_button) m_button->setVisible(!m_unopened.get());
    if (m_centered) {
        const TextStyle title{13, QFont::DemiBold};
        // The title, a gap of 8 and the button are centred as one block. At width 300 with a title
        // of 120 and a button of 52, left is (300 - 120 - 60) / 2 = 60 and the button starts at
        // 188. A longer title is cut to 240, which brings left to 0.
        const double buttonWidth = m_button ? 8 + trailingWidth() : 0;
        const double titleWidth = std::min(title.width(m_meeting.title), width - buttonWidth);
        const double left = (width - titleWidth - buttonWidth) / 2;
        if (m_button) m_button->setPos(left + titleWidth + 8, (22 - button.height()) / 2);
        return QRectF(0, 0, width, 22);
    }
    // The button's own width is enough here, since it is hidden while the message shows.
    if (m_button) m_button->setPos(width - button.width(), 0);
    // A title line of 22, a gap of 2 and a subtitle line of 14 give a height of 38.
    return QRectF(0, 0, width, 22 + 2 + 14);
}

void MeetingCardDetail::draw(QPainter& p) {
    const double width = m_width.get();
    const bool unopened = m_button && m_unopened.get();
    const double trailing = trailingWidth();
    if (m_centered) {
        const TextStyle title{13, QFont::DemiBold};
        // Repeats the arithmetic of layout(); the two must change together, or the title and
        // message drift away from the button's place.
        const double buttonWidth = m_button ? 8 + trailing : 0;
        const double titleWidth = std::min(title.width(m_meeting.title), width - buttonWidth);
        const double left = (width - titleWidth - buttonWidth) / 2;
        paint::text(p, title, Qt::white, QRectF(left, 0, titleWidth + 1, 22), m_meeting.title);
        if (unopened)
            paint::text(p, unopenedStyle, paint::white(0.7),
                        QRectF(left + titleWidth + 8, 0, trailing + 1, 22), unopenedText());
        return;
    }
    // Leaves 12 between the title and what follows it: at width 300 with a trailing width of 50,
    // the title ends at 238. The subtitle starts at y = 24, below the button's 22, and can use the
    // full width.
    const double titleRight = m_button ? width - trailing - 12 : width;
    paint::text(p, TextStyle{14, QFont::DemiBold}, Qt::white, QRectF(0, 0, titleRight, 22),
                m_meeting.title);
    if (unopened)
        paint::text(p, unopenedStyle, paint::white(0.7),
                    QRectF(width - trailing, 0, trailing + 1, 22), unopenedText());
    paint::text(p, TextStyle{11, QFont::Medium}, paint::white(0.55), QRectF(0, 24, width, 14),
                m_meeting.subtitle());
}

// Both callbacks are optional and are tested when chosen, so an entry without one just closes the
// menu. The connections use the menu as context and end with it.
QMenu* meetingMenu(const Meeting& meeting, std::function<void()> join,
                   std::function<void()> dismiss, QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* title = menu->addAction(meeting.title);
    // A disabled entry serves as the heading and cannot be triggered.
    title->setEnabled(false);
    if (meeting.joinURL)
        QObject::connect(menu->addAction(localized("Join")), &QAction::triggered, menu,
                         [join = std::move(join)] {
                             if (join) join();
                         });
    QObject::connect(menu->addAction(localized("Dismiss")), &QAction::triggered, menu,
                     [dismiss = std::move(dismiss)] {
                         if (dismiss) dismiss();
                     });
    return menu;
}

} // namespace velmora
