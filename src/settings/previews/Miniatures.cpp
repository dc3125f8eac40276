/*
 * Draws the small parts that previews are put together from: a screen, a notch with content and an
 * outline, two rows and an edge drop. MiniScreen fits a fixed scene into the size it is given,
 * paints the backdrop itself and scales a clipped stage whose children work in scene points. The
 * parts read their observable state with get() in layout() and draw(). MiniNotch takes its bounds,
 * painting, clipping and outline from the same static geometry, and they line up only while all of
 * them go through it.
 */
#include "settings/previews/Miniatures.h"

#include "notchkit/Brand.h"
#include "settings/previews/PreviewDrawing.h"
#include "status/EdgeBlobShape.h"
#include "timer/TimerColor.h"
#include "ui/PathTrim.h"
#include "ui/Symbols.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

namespace {

// Holds the screen's contents in scene points and clips them to the scene.
class Stage final : public QGraphicsObject {
public:
    explicit Stage(QGraphicsItem* parent)
        : QGraphicsObject(parent) {
        setFlag(ItemHasNoContents);
        setFlag(ItemClipsChildrenToShape);
    }
    // Constant whatever the tile's size, because MiniScreen::layout() scales the stage by a
    // transform instead of resizing it.
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), MiniScreen::sceneSize); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// A holder without contents or bounds of its own.
class Holder final : public QGraphicsObject {
public:
    // Gives its children a common origin to move with. Clipping is left to the MiniNotch above it,
    // whose clip reaches all its descendants.
    explicit Holder(QGraphicsItem* parent)
        : QGraphicsObject(parent) {
        setFlag(ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// A layer whose bounds and drawing come from its owner, observed like any item's.
class Layer final : public ObservedItem {
public:
    // The closures may hold a pointer to the owner, since the layer is the owner's child item and
    // is deleted along with it.
    Layer(std::function<QRectF()> bounds, std::function<void(QPainter&)> paint,
          QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_bounds(std::move(bounds))
        , m_paint(std::move(paint)) {}

protected:
    QRectF layout() override { return m_bounds(); }
    void draw(QPainter& painter) override { m_paint(painter); }

private:
    std::function<QRectF()> m_bounds;
    std::function<void(QPainter&)> m_paint;
};

// Has to match the proportions of sceneSize: the scale is taken from the width alone, so a
// mismatch would make the scene too tall or too short for the fitted frame.
constexpr double sceneRatio = 150.0 / 62.0;

} // namespace

// MARK: MiniScreen

MiniScreen::MiniScreen(bool isFullScreen, QGraphicsItem* parent)
    : PreviewItem(parent)
    , m_isFullScreen(isFullScreen)
    , m_stage(new Stage(this)) {}

// The largest size of the scene's proportions inside the offer: 300 by 100 is wider than about
// 2.42 to 1 and gives 242 by 100, while 150 by 100 gives 150 by 62. An empty offer returns before
// the division by its height.
QSizeF MiniScreen::fittedSize(QSizeF offered) {
    if (offered.width() <= 0 || offered.height() <= 0) return {0, 0};
    if (offered.width() / offered.height() > sceneRatio)
        return {offered.height() * sceneRatio, offered.height()};
    return {offered.width(), offered.width() / sceneRatio};
}

QRectF MiniScreen::layout() {
    const QSizeF offered = size();
    const QSizeF fitted = fittedSize(offered);
    const double scale = fitted.width() / sceneSize.width();
    // draw() repeats this offset and scale for the backdrop, so a change here belongs there too,
    // or the children would no longer line up with it. An offer of 300 by 100 puts the stage at x
    // = 29.
    m_stage->setPos((offered.width() - fitted.width()) / 2,
                    (offered.height() - fitted.height()) / 2);
    m_stage->setTransform(QTransform::fromScale(scale, scale));
    return QRectF(QPointF(0, 0), offered);
}

void MiniScreen::draw(QPainter& p) {
    const QSizeF offered = size();
    const QSizeF fitted = fittedSize(offered);
    if (fitted.isEmpty()) return;
    const double scale = fitted.width() / sceneSize.width();
    p.translate((offered.width() - fitted.width()) / 2, (offered.height() - fitted.height()) / 2);
    p.scale(scale, scale);
    const QRectF scene(QPointF(0, 0), sceneSize);
    // Inside the clip it is given (a tile's rounded frame), not instead of it.
    p.setClipRect(scene, Qt::IntersectClip);
    if (m_isFullScreen.get()) {
        QLinearGradient app(scene.topLeft(), scene.bottomLeft());
        app.setColorAt(0, QColor::fromRgbF(0.2f, 0.24f, 0.34f));
        app.setColorAt(1, QColor::fromRgbF(0.06f, 0.07f, 0.1f));
        p.fillRect(scene, app);
        p.fillRect(QRectF(0, 0, scene.width(), 11), Qt::black);
    } else {
        p.fillRect(scene, PreviewWallpaper::gradient(scene));
        p.fillRect(QRectF(0, 0, scene.width(), 11), preview::white(0.22));
        p.fillPath(preview::bottomRoundedRect(QRectF((scene.width() - 42) / 2, 0, 42, 11), 3),
                   Qt::black);
    }
}

// MARK: MiniNotch

MiniNotch::MiniNotch(NotchDesign design, QSizeF size, std::optional<double> outline,
                     QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_design(design)
    , m_size(size)
    , m_outline(outline)
    , m_content(new Holder(this)) {
    // Cuts the content and the outline to shape(), so a row placed below the body stays out of
    // sight until the notch grows over it, and any part of the stroke outside the body is lost.
    setFlag(ItemClipsChildrenToShape);
    m_outlineItem = new Layer(
        [this] { return frame(); },
        [this](QPainter& p) {
            // No value and a value of 0 both leave the outline unpainted; 0 does so through the
            // empty path from litOutline().
            const auto outline = m_outline.get();
            if (!outline) return;
            const QPainterPath lit = litOutline(m_design.get(), m_size.get(), *outline);
            if (lit.isEmpty()) return;
            QPen pen(TimerColor::light(), outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            p.strokePath(lit, pen);
        },
        this);
    m_outlineItem->setZValue(1);
}

NotchShape MiniNotch::shapeFor(NotchDesign design, double bodyHeight) {
    NotchShape shape;
    // Radii stop at half the height so that the curves fit: at 12 high the second branch gets 6
    // instead of 9, while the first keeps its 5. A negative height counts as 0.
    const double half = std::max(0.0, bodyHeight / 2);
    if (design == NotchDesign::notch) {
        shape.topCornerRadius = 3;
        shape.bottomCornerRadius = std::min(5.0, half);
        shape.roundness = 2.0 / 3;
    } else {
        shape.bottomCornerRadius = std::min(9.0, half);
        shape.shoulderRadius = shape.bottomCornerRadius;
        shape.lift = 2.5;
        shape.roundness = 0.5523;
        shape.cameraGap = 21;
    }
    return shape;
}

// The body plus what the shape adds around it: a notch body 108 wide needs a frame 114 wide, and a
// body 12 high in the other branch a frame 14.5 high.
QSizeF MiniNotch::frameSize(NotchDesign design, QSizeF bodySize) {
    const NotchShape shape = shapeFor(design, bodySize.height());
    return {bodySize.width() + 2 * shape.topCornerRadius, bodySize.height() + shape.lift};
}

QPainterPath MiniNotch::litOutline(NotchDesign design, QSizeF bodySize, double outline) {
    const double f = std::clamp(outline, 0.0, 1.0);
    if (f <= 0) return {};
    NotchShape shape = shapeFor(design, bodySize.height());
    shape.isOutline = true;
    const QSizeF frame = frameSize(design, bodySize);
    const QPainterPath path = shape.path(QRectF(QPointF(-frame.width() / 2, 0), frame));
    // Lights the path from its middle towards both ends: 0.5 gives the stretch from 0.25 to 0.75,
    // and 1 the whole path.
    return trimmedPath(path, 0.5 - f / 2, 0.5 + f / 2);
}

// x = 0 is the middle of the notch, so setPos() places it by its top centre and a change of width
// grows it evenly to both sides.
QRectF MiniNotch::frame() const {
    const QSizeF frame = frameSize(m_design.get(), m_size.get());
    return QRectF(QPointF(-frame.width() / 2, 0), frame);
}

// Qt asks for this when it clips or tests for hits, outside layout() and draw(), hence peek()
// instead of get(). The path must stay the one draw() fills, or the children would be cut along a
// different edge.
QPainterPath MiniNotch::shape() const {
    const QSizeF body = m_size.peek();
    const QSizeF frame = frameSize(m_design.peek(), body);
    return shapeFor(m_design.peek(), body.height())
        .path(QRectF(QPointF(-frame.width() / 2, 0), frame));
}

QRectF MiniNotch::layout() {
    const QRectF f = frame();
    const NotchShape shape = shapeFor(m_design.get(), m_size.get().height());
    // Moves the content's origin to the body's top-left corner: a notch body 108 wide has its
    // frame at -57 and its content at -54, so a row 108 wide fills the body exactly.
    m_content->setPos(f.left() + shape.topCornerRadius, shape.lift);
    return f;
}

void MiniNotch::draw(QPainter& p) {
    const QRectF f = frame();
    p.fillPath(shapeFor(m_design.get(), m_size.get().height()).path(f), Qt::black);
}

// MARK: Rows

QRectF MiniSongRow::layout() {
    return QRectF(0, 0, m_width.get(), height);
}

void MiniSongRow::draw(QPainter& p) {
    const double w = m_width.get(), inset = 8, mid = height / 2;
    const QRectF art(inset, mid - 3.5, 7, 7);
    p.fillPath(preview::roundedRect(art, 2), Brand::gradient(art));
    const double heights[] = {4, 7, 5};
    // Three bars and two gaps of 1.5 make 7.5. In a row 108 wide the bars start at 92.5, 95.5 and
    // 98.5, and the last ends at 100, the same 8 from the edge as the artwork.
    double x = w - inset - (3 * 1.5 + 2 * 1.5);
    for (double h : heights) {
        p.fillPath(preview::capsule(QRectF(x, mid - h / 2, 1.5, h)), preview::soundBarPink());
        x += 3;
    }
}

namespace {
const QString kSpeaker = QStringLiteral("speaker.wave.3.fill");
// Measuring and drawing share this style; with different ones the speaker would no longer fit the
// room barRect() leaves for it.
SymbolStyle speakerStyle() {
    return SymbolStyle(5.5, QFont::DemiBold, Qt::white, 1.0);
}
double speakerWidth() {
    return Symbols::shared().path(kSpeaker, speakerStyle()).boundingRect().width();
}
} // namespace

// Centres the speaker, a gap of 5 and the bar as one group, so the bar itself sits right of the
// row's middle. A speaker symbol with an empty path counts as 0 wide, and the gap remains.
QRectF MiniLevelRow::barRect(double width) {
    const double group = speakerWidth() + 5 + barSize.width();
    const double left = (width - group) / 2 + speakerWidth() + 5;
    return QRectF(QPointF(left, (height - barSize.height()) / 2), barSize);
}

QRectF MiniLevelRow::layout() {
    return QRectF(0, 0, m_width.get(), height);
}

void MiniLevelRow::draw(QPainter& p) {
    const QRectF bar = barRect(m_width.get());
    // Works back from the bar to the middle of the speaker's room, undoing the sum in barRect();
    // the 5 has to be the same in both.
    Symbols::shared().draw(p, kSpeaker, QPointF(bar.left() - 5 - speakerWidth() / 2, height / 2),
                           speakerStyle());
    p.fillPath(preview::capsule(bar), preview::white(0.2));
    const double fill = fillWidth(m_level.get());
    if (fill > 0)
        p.fillPath(preview::capsule(QRectF(bar.topLeft(), QSizeF(fill, bar.height()))), Qt::white);
}

// MARK: MiniEdgeDrop

MiniEdgeDrop::MiniEdgeDrop(Edge edge, double presence, double level, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_edge(edge)
    , m_presence(presence)
    , m_level(level) {
    setFlag(ItemClipsToShape);
}

QSizeF MiniEdgeDrop::frameSize(double presence) {
    return {std::max(0.5, 13 * presence), (0.55 + 0.45 * presence) * 40};
}

QRectF MiniEdgeDrop::layout() {
    return QRectF(QPointF(0, 0), frameSize(m_presence.get()));
}

void MiniEdgeDrop::draw(QPainter& p) {
    const double presence = m_presence.get();
    const QRectF frame(QPointF(0, 0), frameSize(presence));
    // The frame still measures 0.5 by 22 at presence 0, so without this return a sliver of the
    // drop could remain at the screen's edge.
    if (presence <= 0) return;
    // The edge HUD's own blob, black, and the meter clipped to it.
    const EdgeBlobShape blob{3 * presence, 6,
                             m_edge == Edge::leading ? EdgeBlobShape::Edge::leading
                                                     : EdgeBlobShape::Edge::trailing};
    const QPainterPath outline = blob.path(frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outline, Qt::black);
    // The meter keeps its full size while the drop narrows, so at a low presence the blob's
    // outline has to cut it off.
    p.setClipPath(outline, Qt::IntersectClip);
    const QRectF meter(QPointF(frame.center().x() - meterSize.width() / 2,
                               frame.center().y() - meterSize.height() / 2),
                       meterSize);
    // Set after the blob is filled, so the meter fades in with the presence while the blob itself
    // stays solid black.
    p.setOpacity(std::min(presence, 1.0));
    p.fillPath(preview::capsule(meter), preview::white(0.18));
    // The fill is measured up from the meter's lower end, so a rising level moves only its top
    // edge.
    const double fill = meterFillHeight(m_level.get());
    if (fill > 0)
        p.fillPath(
            preview::capsule(QRectF(meter.left(), meter.bottom() - fill, meter.width(), fill)),
            Qt::white);
}

} // namespace velmora
