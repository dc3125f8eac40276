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
    , m_bounce(0, clock) {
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

QRectF TheaterButton::layout() {
    return QRectF(QPointF(), size);
}

void TheaterButton::draw(QPainter& p) {
    const bool on = isOn();
    if (m_shownOn && *m_shownOn != on) {
        // One upward bounce per change, on the button's spring.
        const Spring spring{0.36, 0.7};
        m_bounce.play(KeyframeTrack<double>(0).spring(-3, 0.12, spring).spring(0, 0.4, spring));
    }
    m_shownOn = on;
    setToolTip(toolTipText());
    Symbols::shared().draw(p, symbol(),
                           QPointF(size.width() / 2, size.height() / 2 + m_bounce.value()),
                           SymbolStyle(12, QFont::DemiBold, color()));
}

void TheaterButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    event->accept();
}

void TheaterButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (boundingRect().contains(event->pos())) m_model.toggleTheaterMode();
}

} // namespace velmora
