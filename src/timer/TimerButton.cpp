/*
 * Draws a capsule button around a title or a symbol and runs its action on a click or an
 * accessibility press. The size follows from the title and the size class, and painting, hit
 * testing and the bounding rectangle all derive from it. Pressing only changes the target of the
 * scale animation, whose callback applies each value to the item.
 */
#include "timer/TimerButton.h"

#include "timer/TimerColor.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace velmora {

// The label is copied from m_title because the title argument has been moved from by then, which
// relies on m_title being declared first. A symbol button starts with an empty label, so its
// creator has to set one.
TimerButton::TimerButton(std::optional<QString> title, std::optional<QString> systemImage,
                         Style style, Size size, std::function<void()> action,
                         QGraphicsItem* parent, AnimationClock& clock)
    : QGraphicsObject(parent)
    , m_title(std::move(title))
    , m_systemImage(std::move(systemImage))
    , m_style(style)
    , m_size(size)
    , m_action(std::move(action))
    , m_accessibilityLabel(m_title.value_or(QString()))
    , m_scale(1, clock) {
    setAcceptedMouseButtons(Qt::LeftButton);
    // Scaling around the centre makes a pressed button shrink in place.
    setTransformOriginPoint(boundingRect().center());
    m_scale.onPresent = [this] { setScale(m_scale.value()); };
    // Name and description are read through lambdas, so a label or tooltip set later is picked up.
    AccessibleItem::declare(this, QAccessible::Button)
        .name([this] { return m_accessibilityLabel; })
        .description([this] { return toolTip(); })
        .ignoresChildren()
        .onPress([this] { trigger(); });
}

double TimerButton::fontSize() const {
    return m_size == Size::page ? 15 : 12;
}

QSizeF TimerButton::capsuleSize() const {
    const double height = m_size == Size::page ? 40 : 22;
    // Without a title the capsule is as wide as it is high, and the half-height corner radius
    // makes it a circle.
    if (!m_title) return {height, height};
    const double inset = m_size == Size::page ? 18 : 12;
    const TextStyle style{fontSize(), QFont::DemiBold};
    // A page title 41.3 wide is rounded up to 42 and gets 18 on each side, giving 78 by 40.
    return {std::ceil(style.width(*m_title)) + 2 * inset, height};
}

QColor TimerButton::foreground() const {
    return m_style == Style::accent ? TimerColor::light() : QColor(Qt::white);
}

QColor TimerButton::background() const {
    return m_style == Style::accent ? TimerColor::withOpacity(TimerColor::deep(), 0.24)
                                    : QColor::fromRgbF(1, 1, 1, 0.1f);
}

QPainterPath TimerButton::shape() const {
    QPainterPath path;
    const QRectF r = boundingRect();
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}

void TimerButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape(), background());
    const QRectF r = boundingRect();
    if (m_title) {
        const TextStyle style{fontSize(), QFont::DemiBold};
        painter->setPen(foreground());
        const double w = style.width(*m_title);
        // The y value is the baseline that centres ascent and descent together: with height 40,
        // ascent 14 and descent 4 it is 25, leaving 11 above and below.
        style.draw(
            *painter,
            QPointF((r.width() - w) / 2, (r.height() + style.ascent() - style.descent()) / 2),
            *m_title);
    } else if (m_systemImage) {
        Symbols::shared().draw(*painter, *m_systemImage, r.center(),
                               SymbolStyle(fontSize(), QFont::DemiBold, foreground()));
    }
}

void TimerButton::trigger() {
    if (m_action) m_action();
}

void TimerButton::setPressed(bool pressed) {
    m_scale.set(pressed ? 0.92 : 1, Animation::spring(0.25, 0.6));
}

void TimerButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    setPressed(true);
    // Accepting the press makes this item the mouse grabber, so the release arrives here even when
    // the pointer has left the button.
    event->accept();
}

void TimerButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    setPressed(false);
    // Releasing outside the capsule, its cut-off corners included, cancels the click; the button
    // has sprung back either way.
    if (shape().contains(event->pos())) trigger();
}

TimerDoneButton::TimerDoneButton(std::function<void()> action, QGraphicsItem* parent,
                                 AnimationClock& clock)
    : TimerButton(QStringLiteral("Done"), std::nullopt, Style::accent, Size::card,
                  std::move(action), parent, clock) {
    // The base class offers the tooltip as the accessibility description too.
    setToolTip(QStringLiteral("Stop the alarm"));
}

} // namespace velmora
