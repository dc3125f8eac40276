/*
 * Sizes and paints one picture choice and passes its input on. layout() fits the clip and the
 * miniature inside it to the width, draw() paints the shadow and the caption, and a separate
 * border item above the clip paints the ring. One animated number from 0 to 1 drives the shadow,
 * caption and ring, so they move in step. A click or a key calls out through `select` or
 * `onArrow`; the tile's own selection changes in setSelected().
 */
#include "settings/previews/PreviewTile.h"

#include "settings/SettingsForm.h"
#include "settings/previews/PreviewDrawing.h"
#include "ui/AccessibleItem.h"
#include "ui/ColorMix.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace velmora {

namespace {

// Clips the miniature to the tile's rounded frame.
class RoundedClip final : public QGraphicsObject {
public:
    explicit RoundedClip(QGraphicsItem* parent)
        : QGraphicsObject(parent) {
        // The item paints nothing itself. The second flag makes Qt cut the children to shape(),
        // which rounds the miniature's corners.
        setFlag(ItemHasNoContents);
        setFlag(ItemClipsChildrenToShape);
    }
    void setRect(const QRectF& rect) {
        // layout() calls this on each pass, so an equal rect leaves the scene alone.
        // prepareGeometryChange() has to come before the assignment, while boundingRect() still
        // gives the old bounds.
        if (rect == m_rect) return;
        prepareGeometryChange();
        m_rect = rect;
    }
    QRectF boundingRect() const override { return m_rect; }
    QPainterPath shape() const override {
        return preview::roundedRect(m_rect, PreviewTile::cornerRadius);
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QRectF m_rect;
};

// The selection ring over the miniature, drawn inside the frame's edge.
class Border final : public ObservedItem {
public:
    Border(std::function<QRectF()> rect, std::function<void(QPainter&)> paint,
           QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_rect(std::move(rect))
        , m_paint(std::move(paint)) {}

protected:
    QRectF layout() override { return m_rect(); }
    void draw(QPainter& painter) override { m_paint(painter); }

private:
    std::function<QRectF()> m_rect;
    std::function<void(QPainter&)> m_paint;
};

// The weight depends on the selection, so a title must be measured and drawn with the same flag,
// or it is elided for the wrong width.
TextStyle titleStyle(bool isSelected) {
    return TextStyle{PreviewTile::titleSize, isSelected ? QFont::DemiBold : QFont::Normal};
}

double symbolWidth() {
    return PreviewTile::symbolSize;
}

} // namespace

// The selection starts at its end value, so a tile made as selected shows no animation. The width
// is 0 until setWidth() is called.
PreviewTile::PreviewTile(QString title, bool isSelected, std::function<void()> select,
                         PreviewItem* preview, AnimationClock& clock, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_title(std::move(title))
    , m_select(std::move(select))
    , m_preview(preview)
    , m_selected(isSelected ? 1.0 : 0.0, clock) {
    setFlag(ItemIsFocusable);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Name and state are given as functions, so a later setTitle() or setSelected() needs no new
    // declaration.
    AccessibleItem::declare(this, QAccessible::Button)
        .name([this] { return m_title.get(); })
        .selected([this] { return accessibilityIsSelected(); })
        .ignoresChildren()
        .onPress([this] { activate(); });
    auto* clip = new RoundedClip(this);
    m_clip = clip;
    m_preview->setParentItem(clip);
    // The miniature lies over the tile; accepting no buttons lets a press on it fall through to
    // the tile. The same goes for the border.
    m_preview->setAcceptedMouseButtons(Qt::NoButton);
    // A child of the tile rather than of the clip, so the rounded clip does not cut it.
    m_border = new Border(
        [this] { return previewRect(); },
        [this](QPainter& p) {
            const double s = std::clamp(m_selected.value(), 0.0, 1.0);
            const QPalette pal = palette();
            QColor idle = pal.color(QPalette::WindowText);
            idle.setAlphaF(0.12f);
            const QColor color = mixOklab(idle, pal.color(QPalette::Highlight), s);
            const double width = borderWidth(s);
            QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // A pen straddles its path, so the rect and the radius shrink by half the width to
            // keep the stroke's outer edge on the frame. Selected, the width is 3: the rect moves
            // in by 1.5 and the radius is 10.5.
            const double r = cornerRadius - width / 2;
            p.drawRoundedRect(previewRect().adjusted(width / 2, width / 2, -width / 2, -width / 2),
                              r, r);
            if (m_hasFocus.get()) {
                QColor ring = pal.color(QPalette::Highlight);
                ring.setAlphaF(0.5f);
                p.setPen(QPen(ring, 2));
                p.drawRoundedRect(previewRect().adjusted(-3, -3, 3, 3), cornerRadius + 3,
                                  cornerRadius + 3);
            }
        },
        this);
    m_border->setZValue(1);
    m_border->setAcceptedMouseButtons(Qt::NoButton);
}

void PreviewTile::setSelected(bool isSelected) {
    // Compared with the animation's target, not its present value: repeating the state it is
    // moving to does not restart it, while the opposite state turns it round midway.
    if (isSelected == this->isSelected()) return;
    m_selected.set(isSelected ? 1.0 : 0.0, Animation::easeInOut(0.2));
    // Comes after the new target is set, because the declared state is read from that target.
    AccessibleItem::of(this)->announceChanges();
}

// Leaves the tile's own selection alone and also runs on a tile already selected. An empty
// `select` is skipped.
void PreviewTile::activate() {
    if (m_select) m_select();
}

// A fixed height wins, then the miniature's own answer, then half the width. With neither of the
// first two, a width of 160 gives 80, and heightForWidth() adds 8 + 16 for a tile of 104.
double PreviewTile::previewHeightFor(double width) const {
    if (const auto fixed = m_previewHeight.get()) return *fixed;
    return m_preview->heightForWidth(width).value_or(width / 2);
}

QRectF PreviewTile::previewRect() const {
    const double width = m_width.get();
    return QRectF(0, 0, width, previewHeightFor(width));
}

double PreviewTile::heightForWidth(double width) const {
    return previewHeightFor(width) + captionGap + captionHeight;
}

QString PreviewTile::fittedTitle(const QString& title, bool isSelected, double width) {
    const QFontMetricsF metrics(titleStyle(isSelected).font());
    // A narrow tile can leave less than nothing for the title, so the width stops at 0.
    return metrics.elidedText(title, Qt::ElideRight, std::max(0.0, width));
}

// Stored as item data under a private key, where palette() finds it from any tile below the item.
void PreviewTile::usePalette(QGraphicsItem& item, const QPalette& palette) {
    item.setData(paletteKey, QVariant::fromValue(palette));
}

// The palette given to the tile or a parent; else that of the view that shows it (a
// window may have colours of its own); else the scene's.
QPalette PreviewTile::palette() const {
    // The walk starts at the tile itself, so the nearest palette wins over one given further out.
    for (const QGraphicsItem* item = this; item; item = item->parentItem())
        if (const QVariant given = item->data(paletteKey); given.isValid())
            return given.value<QPalette>();
    if (!scene()) return QGuiApplication::palette();
    if (const QList<QGraphicsView*> views = scene()->views(); !views.isEmpty())
        return views.first()->palette();
    return scene()->palette();
}

// Leaves out the 12-unit margin that layout() adds for the shadow, so a click there does not
// count.
QPainterPath PreviewTile::shape() const {
    QPainterPath path;
    const double width = m_width.peek();
    path.addRect(QRectF(0, 0, width, heightForWidth(width)));
    return path;
}

QRectF PreviewTile::layout() {
    const QRectF rect = previewRect();
    // m_clip is set once, in the constructor, to a RoundedClip; the header holds it as a plain
    // item because that class is local to this file.
    static_cast<RoundedClip*>(m_clip)->setRect(rect);
    m_preview->setPos(rect.topLeft());
    m_preview->setSize(rect.size());
    // The shadow reaches a little past the frame.
    return QRectF(0, 0, rect.width(), heightForWidth(rect.width())).adjusted(-12, -12, 12, 12);
}

void PreviewTile::draw(QPainter& p) {
    const double s = std::clamp(m_selected.value(), 0.0, 1.0);
    const QRectF rect = previewRect();
    preview::drawShadow(p, preview::roundedRect(rect, cornerRadius), 2, shadowRadius(s),
                        shadowOpacity(s));

    // The caption: mark and title, centred as a row, on one line.
    const QPalette pal = palette();
    // Weight cannot be blended, so it switches halfway through the animation, and the elision
    // switches with it.
    const bool selected = s > 0.5;
    const TextStyle style = titleStyle(selected);
    // Symbol and gap come off first: at a width of 160 the title gets 160 - 13 - 5 = 142. A title
    // 60 wide then makes a row of 78 that starts at 41.
    const double maxTitle = rect.width() - symbolWidth() - 5;
    const QString text = fittedTitle(m_title.get(), selected, maxTitle);
    const double rowWidth = symbolWidth() + 5 + style.width(text);
    const double left = (rect.width() - rowWidth) / 2;
    const double mid = rect.bottom() + captionGap + captionHeight / 2;
    const QPointF mark(left + symbolWidth() / 2, mid);
    // The empty circle shrinks and fades while the filled one grows and appears. Halfway both are
    // 10.4 in size at half strength; at either end just one is drawn.
    if (s < 1) {
        QColor idle = secondaryTextColor(pal);
        idle.setAlphaF(float(idle.alphaF() * (1 - s)));
        Symbols::shared().draw(p, symbolName(false), mark,
                               SymbolStyle(symbolSize * (1 - 0.4 * s), QFont::Normal, idle));
    }
    if (s > 0) {
        QColor accent = pal.color(QPalette::Highlight);
        accent.setAlphaF(float(s));
        Symbols::shared().draw(p, symbolName(true), mark,
                               SymbolStyle(symbolSize * (0.6 + 0.4 * s), QFont::Normal, accent));
    }
    p.setPen(pal.color(QPalette::WindowText));
    // The point is on the baseline; half of ascent less descent puts the text's middle at `mid`.
    style.draw(p, QPointF(left + symbolWidth() + 5, mid + (style.ascent() - style.descent()) / 2),
               text);
}

void PreviewTile::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Accepting the press makes this item the mouse grabber, without which the release would not
    // arrive here.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}

void PreviewTile::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The release may come from anywhere, so dragging off the tile before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && shape().contains(event->pos())) activate();
}

void PreviewTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (onArrow) {
            const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
            // The step follows reading order: Right gives +1 from left to right and -1 from right
            // to left, and Left the reverse.
            onArrow((event->key() == Qt::Key_Right) != rtl ? 1 : -1);
            return;
        }
        break;
    default:
        break;
    }
    // Keys not used here, arrows without an `onArrow` among them, are left for others to handle.
    event->ignore();
}

void PreviewTile::focusInEvent(QFocusEvent* event) {
    ObservedItem::focusInEvent(event);
    m_hasFocus.set(true);
}

void PreviewTile::focusOutEvent(QFocusEvent* event) {
    ObservedItem::focusOutEvent(event);
    m_hasFocus.set(false);
}

} // namespace velmora
