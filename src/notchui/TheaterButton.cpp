/*
 * Shows the theater-mode setting as a button and toggles it through the model, from a click or an
 * accessibility press. Neither path touches the button's look: layout() compares the setting with
 * m_shownOn, the state it last laid out, and starts the animations when they differ.
 */
#include "notchui/TheaterButton.h"

#include "core/AppSettings.h"
#include "notchui/NotchPalette.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace velmora {

TheaterButton::TheaterButton(NotchViewModel& model, QGraphicsItem* parent, AnimationClock& clock)
    : ObservedItem(parent)
    , m_model(model)
    , m_bounce(0, clock)
    , m_symbol(clock)
    , m_color(color(), clock) {
    setAcceptedMouseButtons(Qt::LeftButton);
    AccessibleItem::declare(this, QAccessible::Button)
        .name(QStringLiteral("Theater Mode"))
        .value([this] { return isOn() ? QStringLiteral("On") : QStringLiteral("Off"); })
        .description([this] { return toolTipText(); })
        .onPress([this] { m_model.toggleTheaterMode(); });
}

bool TheaterButton::isOn() const {
    return m_model.settings.theaterMode();
}

QString TheaterButton::symbol() const {
    return isOn() ? QStringLiteral("theatermasks.fill") : QStringLiteral("theatermasks");
}

QColor TheaterButton::color() const {
    if (isOn()) return NotchPalette::theater();
    QColor dim(Qt::white);
    dim.setAlphaF(0.5f);
    return dim;
}

QString TheaterButton::toolTipText() const {
    return isOn() ? QStringLiteral("Turn Off Theater Mode")
                  : QStringLiteral("Theater Mode: the notch stays hidden until you point at it");
}

// m_shownOn is empty on the first pass, so the button appears in its current state without
// animating. It is updated after the comparison, so one change plays one bounce.
QRectF TheaterButton::layout() {
    const bool on = isOn();
    const bool changed = m_shownOn && *m_shownOn != on;
    // Each change replaces the masks (down, then up), moves the colour on the button's
    // spring and plays one upward bounce.
    const Spring spring{0.36, 0.7};
    if (changed)
        m_bounce.play(KeyframeTrack<double>(0).spring(-3, 0.12, spring).spring(0, 0.4, spring));
    m_symbol.set(symbol(), changed);
    m_color.set(color(), changed ? std::optional(Animation::spring(spring)) : std::nullopt);
    m_shownOn = on;
    setToolTip(toolTipText());
    return QRectF(QPointF(), size);
}

// Negative bounce values move the masks up: at -3 their centre goes from y = 10 to y = 7.
void TheaterButton::draw(QPainter& p) {
    m_symbol.draw(p, QPointF(size.width() / 2, size.height() / 2 + m_bounce.value()),
                  SymbolStyle(12, QFont::DemiBold, m_color.value()));
}

// Accepting the press makes this item the mouse grabber, so the release arrives here even when the
// pointer has left the button. The bounds check then lets a drag off the button cancel the click.
void TheaterButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    event->accept();
}

void TheaterButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (boundingRect().contains(event->pos())) m_model.toggleTheaterMode();
}

} // namespace velmora
