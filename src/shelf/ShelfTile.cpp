/*
 * Draws one shelf item as a tile and turns pointer, menu and screen reader input into calls on the
 * page's callbacks or the shelf store. Two animated values drive its look: m_hover feeds the
 * growth, the fill and the remove badge, while m_selected feeds the border, the fill and the check
 * badge. The selection is read from the page during layout, never kept as the tile's own state. A
 * press only records where it began; a later move may turn it into a drag, and otherwise the
 * release counts as a click. Work that can outlast the tile, such as menu actions, holds copies or
 * a guarded pointer.
 */
#include "shelf/ShelfTile.h"

#include "shelf/FilesDragSource.h"
#include "shelf/QuickLookPreview.h"
#include "shelf/ShelfStore.h"
#include "shelf/ShelfViewRules.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/AnimationClock.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"
#include "ui/TextStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

constexpr double cornerRadius = 12;
constexpr double pictureSide = 42;
constexpr double stackSpacing = 4;
constexpr double nameInset = 4;
constexpr double badgeSide = 14;
constexpr double badgePoints = 13;
const TextStyle nameStyle{10, QFont::Medium};

QString tileText(const char* text) {
    return QCoreApplication::translate("Shelf", text);
}

Animation tileSpring() {
    return Animation::spring(0.25, 0.7);
}

QRectF tileRect() {
    return {0, 0, shelf::tileWidth, shelf::tileHeight};
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Weights each colour by its opacity, so a faint start colour barely tints the result. Halfway
// from white at 0.06 to an accent at 0.35 the alpha is 0.205, and a channel going from 1 to 0
// gives 0.03 / 0.205, about 0.15 instead of 0.5.
QColor mix(const QColor& a, const QColor& b, double t) {
    // Premultiplied, as animated colours move.
    const double aa = a.alphaF(), ba = b.alphaF();
    const double alpha = aa + (ba - aa) * t;
    // Also keeps the division by alpha below from dividing by zero when both ends are clear.
    if (alpha <= 0) return Qt::transparent;
    auto channel = [&](double ca, double cb) {
        return std::clamp((ca * aa + (cb * ba - ca * aa) * t) / alpha, 0.0, 1.0);
    };
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())),
                            float(channel(a.greenF(), b.greenF())),
                            float(channel(a.blueF(), b.blueF())), float(alpha));
}

} // namespace

// A corner badge that comes and goes by scale and fade with its tile's animated state.
class ShelfTile::Badge final : public ObservedItem {
public:
    // The shown value is kept by reference, so the badge follows the tile's running animation. It
    // must refer to a member of the tile, not to a temporary.
    Badge(QString symbol, QColor disc, QColor glyph, const AnimatedValue<double>& shown,
          QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_symbol(std::move(symbol))
        , m_disc(std::move(disc))
        , m_glyph(std::move(glyph))
        , m_shown(shown) {}

    std::function<void()> onClick;

protected:
    QRectF layout() override {
        // Decided here and not in the constructor, because the tile assigns onClick after
        // constructing the badge. The check badge has no handler, so it takes no buttons and
        // clicks on it reach the tile.
        setAcceptedMouseButtons(onClick ? Qt::LeftButton : Qt::NoButton);
        // The box is centred on the origin, so scaling in draw grows the badge from its middle.
        return {-badgeSide / 2, -badgeSide / 2, badgeSide, badgeSide};
    }
    void draw(QPainter& painter) override {
        // Faded and scaled from almost nothing; the spring may carry the scale a little
        // past full size before it settles.
        const double scale = std::max(m_shown.value(), 0.00001);
        const double shown = std::clamp(m_shown.value(), 0.0, 1.0);
        if (shown < 0.001) return;
        painter.setOpacity(shown);
        painter.scale(scale, scale);
        // The glyph's mark is cut out of its disc: the white disc beneath shows it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_disc);
        painter.drawEllipse(QPointF(), badgePoints * 0.34, badgePoints * 0.34);
        Symbols::shared().draw(painter, m_symbol, QPointF(),
                               SymbolStyle(badgePoints, QFont::Normal, m_glyph));
    }
    // Only a shown button takes clicks; otherwise they go to the tile.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        // Tests the animation's target, not its current value: the button works as soon as the
        // pointer enters and stops as soon as it leaves, even in mid-fade. Ignoring the press
        // passes it to the tile, which then gets the release too.
        if (m_shown.target() < 0.5) event->ignore();
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
        // Letting go outside the badge cancels the click.
        if (onClick && contains(event->pos())) onClick();
    }

private:
    QString m_symbol;
    QColor m_disc, m_glyph;
    const AnimatedValue<double>& m_shown;
};

// m_selected starts at its final value, so a tile created for a selected item shows its check at
// once instead of springing it in.
ShelfTile::ShelfTile(ShelfStore& shelf, Inputs inputs, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_shelf(shelf)
    , m_inputs(std::move(inputs))
    , m_selected(m_inputs.isSelected && m_inputs.isSelected() ? 1.0 : 0.0) {
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setToolTip(helpText());
    m_check = new Badge(QStringLiteral("checkmark.circle.fill"), Qt::white, shelf::accentColor(),
                        m_selected, this);
    // The centre lies 4 points inside the tile's right and top edges, so the 14-point box reaches
    // 3 points past both. The remove badge mirrors this on the left.
    m_check->setPos(shelf::tileWidth + 3 - badgeSide / 2, -3 + badgeSide / 2);
    m_remove = new Badge(QStringLiteral("xmark.circle.fill"), Qt::white, withAlpha(Qt::black, 0.7),
                         m_hover, this);
    m_remove->setPos(-3 + badgeSide / 2, -3 + badgeSide / 2);
    m_remove->setToolTip(tileText("Remove from Shelf"));
    m_remove->onClick = [this] {
        if (m_inputs.onRemove) m_inputs.onRemove();
    };
    // The growth is a transform of the whole item, renewed on each animation step, so the badges
    // grow along with the tile.
    m_hover.onPresent = [this] { applyScale(); };
    // One element per file: its name, its kind, whether it is selected. Pressing previews it
    // as a click does, toggling selects it as a Ctrl-click does; the remove button and the
    // file's menu are actions of the tile.
    AccessibleItem::declare(this, QAccessible::ListItem)
        .name([this] { return name(); })
        .value([this] { return m_unshown.get() ? unshownText() : kind(); })
        .description(tileText("Click to preview, Ctrl-click to select"))
        .selected([this] { return m_inputs.isSelected && m_inputs.isSelected(); })
        .ignoresChildren()
        .onPress([this] {
            if (m_inputs.onTap) m_inputs.onTap(Qt::NoModifier);
        })
        .onToggle([this] {
            if (m_inputs.onTap) m_inputs.onTap(Qt::ControlModifier);
        })
        .action(QAccessibleActionInterface::showMenuAction(),
                [this] {
                    // Under the tile, as a secondary click would open it.
                    QMenu* menu = contextMenu().release();
                    // popup() returns while the menu is still open, so no scope here can own it.
                    // It was released from its unique_ptr and deletes itself on closing.
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    // Screen coordinates can only be had through a view. With none, the menu opens
                    // at the default point.
                    const QGraphicsView* view =
                        scene() && !scene()->views().isEmpty() ? scene()->views().first() : nullptr;
                    const QPoint at = view ? view->viewport()->mapToGlobal(view->mapFromScene(
                                                 mapToScene(tileRect().center())))
                                           : QPoint();
                    menu->popup(at);
                })
        .action(tileText("Remove from Shelf"), [this] {
            if (m_inputs.onRemove) m_inputs.onRemove();
        });
}

QString ShelfTile::kind() const {
    const QString path = m_inputs.item.url.toLocalFile();
    // An address that is not a local file has an empty path and so no kind.
    return path.isEmpty() ? QString() : QMimeDatabase().mimeTypeForFile(path).comment();
}

ShelfTile::~ShelfTile() = default;

QGraphicsObject* ShelfTile::removeButton() const {
    return m_remove;
}

QString ShelfTile::name() const {
    return m_inputs.item.url.fileName();
}

QString ShelfTile::unshownText() {
    return tileText("Couldn't show it");
}

// Shows the message for unshownSeconds. draw picks its text and colour by this flag, and the
// accessible value switches from the kind to the message with it.
void ShelfTile::sayUnshown() {
    m_unshown.set(true);
    m_unshownEnds = AnimationClock::shared().scheduler().after(
        seconds(unshownSeconds), [this] { m_unshown.set(false); });
}

QString ShelfTile::helpText() const {
    return name() + QLatin1Char('\n') + tileText("Click to preview, Ctrl-click to select");
}

void ShelfTile::setHovered(bool hovered) {
    // A repeated call must not start the spring again.
    if (m_isHovered.peek() == hovered) return;
    m_isHovered.set(hovered);
    m_hover.set(hovered ? 1.0 : 0.0, tileSpring());
}

// Scales about the tile's centre: the origin is moved there, scaled and moved back. At full hover
// a point 30 points from the centre lands 31.2 away. The spring's overshoot is left in, unlike in
// the colours.
void ShelfTile::applyScale() {
    const double scale = 1 + 0.04 * m_hover.value();
    const QPointF centre = tileRect().center();
    setTransform(QTransform::fromTranslate(centre.x(), centre.y())
                     .scale(scale, scale)
                     .translate(-centre.x(), -centre.y()));
}

QRectF ShelfTile::layout() {
    const bool selected = m_inputs.isSelected && m_inputs.isSelected();
    // The selection enters the tile here; draw and the check badge only read the animated result.
    m_selected.set(selected ? 1.0 : 0.0, tileSpring());
    return tileRect();
}

// Leaves the rounded corners out of hit testing. The default contains(), which the release handler
// calls, goes by this shape as well.
QPainterPath ShelfTile::shape() const {
    QPainterPath path;
    path.addRoundedRect(tileRect(), cornerRadius, cornerRadius);
    return path;
}

// A thumbnail that is missing or null falls back to the file's icon.
QImage ShelfTile::picture() const {
    const auto& thumbnails = m_shelf.thumbnails();
    const auto it = thumbnails.find(m_inputs.item.id);
    if (it != thumbnails.end() && !it->second.isNull()) return it->second;
    return m_shelf.icon(m_inputs.item);
}

void ShelfTile::draw(QPainter& painter) {
    const double selected = m_selected.value();
    const double hovered = m_hover.value();
    // The idle fill goes from 0.06 to 0.12 with the hover. Both animated values are clamped
    // because a spring can run past its end, which would give an alpha or a mix outside its range.
    const QColor idle = withAlpha(Qt::white, 0.06 + 0.06 * std::clamp(hovered, 0.0, 1.0));
    const QColor fill = mix(idle, shelf::tileFill(true, false), std::clamp(selected, 0.0, 1.0));
    QPainterPath body;
    body.addRoundedRect(tileRect(), cornerRadius, cornerRadius);
    painter.fillPath(body, fill);
    if (selected > 0.001) {
        QPainterPath border;
        // Inset by half the 1.5-point pen, so the stroke's outer edge meets the tile's edge. The
        // radius shrinks by the same amount to keep the curves parallel.
        border.addRoundedRect(tileRect().adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius - 0.75,
                              cornerRadius - 0.75);
        painter.strokePath(
            border, QPen(withAlpha(shelf::accentColor(), std::clamp(selected, 0.0, 1.0)), 1.5));
    }

    const bool unshown = m_unshown.get();
    const QStringList lines = shelf::tileNameLines(unshown ? unshownText() : name(), nameStyle,
                                                   shelf::tileWidth - 2 * nameInset);
    const double lineHeight = nameStyle.ascent() + nameStyle.descent();
    // Picture and text are centred as one block, so the picture's place depends on the line count.
    // With 12-point lines, one line makes 58 points and two make 70, which lifts the picture by 6.
    const double stack = pictureSide + stackSpacing + lineHeight * lines.size();
    const double top = (shelf::tileHeight - stack) / 2;

    const QImage image = picture();
    if (!image.isNull()) {
        // Fits the longer side to 42 points: a 100 by 50 image becomes 42 by 21 and sits 10.5
        // points down in its square.
        const QSizeF fitted =
            QSizeF(image.size()).scaled(QSizeF(pictureSide, pictureSide), Qt::KeepAspectRatio);
        const QRectF frame(QPointF((shelf::tileWidth - fitted.width()) / 2,
                                   top + (pictureSide - fitted.height()) / 2),
                           fitted);
        // Blurring on every repaint would be costly, so the shadow is kept until the image's cache
        // key changes, for instance when a thumbnail replaces the icon.
        if (m_shadowKey != image.cacheKey()) {
            // Black at 35 % in the picture's outline, blurred by 3 points.
            const int pad = 8;
            // Two pixels per point, with 8 points of margin so the blur has room to spread: (42 +
            // 16) * 2 = 116 pixels a side.
            QImage shadow(QSize(int(pictureSide) + 2 * pad, int(pictureSide) + 2 * pad) * 2,
                          QImage::Format_ARGB32_Premultiplied);
            shadow.fill(Qt::transparent);
            QPainter p(&shadow);
            p.scale(2, 2);
            p.drawImage(QRectF(QPointF(pad + (pictureSide - fitted.width()) / 2,
                                       pad + (pictureSide - fitted.height()) / 2),
                               fitted),
                        image);
            // Source-in keeps the alpha already painted and replaces its colour, which turns the
            // picture into a flat silhouette.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(shadow.rect(), withAlpha(Qt::black, 0.35));
            // The painter has to let go of the image before the blur changes its pixels.
            p.end();
            gaussianBlur(shadow, 3.0 / 2 * 2);
            m_shadow = shadow;
            m_shadowKey = image.cacheKey();
        }
        // Offset by the 8-point margin to line up with the picture, then 1 point lower.
        painter.drawImage(QRectF(QPointF((shelf::tileWidth - pictureSide) / 2 - 8, top - 8 + 1),
                                 QSizeF(pictureSide + 16, pictureSide + 16)),
                          m_shadow);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, image);
    }

    painter.setPen(unshown ? SystemColors::orange() : withAlpha(Qt::white, 0.85));
    double baseline = top + pictureSide + stackSpacing + nameStyle.ascent();
    for (const QString& line : lines) {
        nameStyle.draw(painter, QPointF((shelf::tileWidth - nameStyle.width(line)) / 2, baseline),
                       line);
        baseline += lineHeight;
    }
}

void ShelfTile::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
    setHovered(true);
}

void ShelfTile::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
    setHovered(false);
}

void ShelfTile::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    m_pressDragged = false;
    // Scene coordinates, so the hover growth does not change the measured distance.
    m_pressAt = event->scenePos();
    // Accepting makes the tile the mouse grabber; without it the moves and the release would not
    // arrive.
    event->accept();
}

void ShelfTile::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (m_pressDragged) return;
    if (QLineF(m_pressAt, event->scenePos()).length() < QApplication::startDragDistance()) return;
    // Set before the drag starts, since drag() returns only when it has ended. Moves that come
    // meanwhile start no second drag, and a release afterwards is not taken for a click.
    m_pressDragged = true;
    QPointer<ShelfTile> self(this);
    drag(event->widget() ? event->widget()->devicePixelRatioF() : 1);
    // Another display's page may have removed this tile while its drag ran.
    if (!self) return;
}

void ShelfTile::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // A click needs a press that never became a drag and a release inside the tile's shape. The
    // page decides from the modifiers what the click means.
    if (m_pressDragged || !contains(event->pos())) return;
    if (m_inputs.onTap) m_inputs.onTap(event->modifiers());
}

void ShelfTile::drag(double scale) {
    if (m_inputs.onUse) m_inputs.onUse();
    const QUrl url = m_inputs.item.url;
    // A file that is gone offers nothing to drop.
    const bool readable = QFileInfo(url.toLocalFile()).isReadable();
    const QList<QUrl> urls = readable ? QList<QUrl>{url} : QList<QUrl>{};
    // Taken before the drag and captured by value, so the dragged picture does not depend on the
    // tile. It is shown even when there is no file to drop.
    const QImage image = picture();
    dragFiles(FilesDragSource::mimeData(urls),
              FilesDragSource::pile(
                  {url}, [image](const QUrl&) { return image; }, scale));
}

// The actions capture the item and callbacks by value, because the tile may be gone when one is
// chosen. The store is captured by reference and has to outlive the menu.
std::unique_ptr<QMenu> ShelfTile::contextMenu() {
    auto menu = std::make_unique<QMenu>();
    const ShelfItem item = m_inputs.item;
    ShelfStore& shelf = m_shelf;
    auto use = [onUse = m_inputs.onUse] {
        if (onUse) onUse();
    };
    menu->addAction(tileText("Open"), [&shelf, item] { shelf.open(item); });
    menu->addAction(tileText("Quick Look"), [&shelf, use, index = m_inputs.index] {
        use();
        // The preview gets the whole shelf and starts at this item. List and index are both read
        // when the action runs, so changes made while the menu was open count.
        QList<QUrl> urls;
        for (const ShelfItem& i : shelf.items())
            urls << i.url;
        QuickLookPreview::shared().show(urls, index ? index() : 0);
    });
    menu->addAction(tileText("Show in File Manager"),
                    [&shelf, use, item, tile = QPointer<ShelfTile>(this)] {
                        use();
                        // The answer may come after the tile has been removed, hence the guarded
                        // pointer.
                        shelf.revealInFinder({item}, [tile](bool shown) {
                            if (tile && !shown) tile->sayUnshown();
                        });
                    });
    menu->addAction(tileText("Copy"), [&shelf, item] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            shelf.copyToPasteboard({item}, *clipboard);
    });
    if (shelf.offersAirDrop())
        menu->addAction(tileText("Send with KDE Connect"), [&shelf, use, item] {
            use();
            shelf.airDrop(std::vector<ShelfItem>{item});
        });
    menu->addSeparator();
    menu->addAction(tileText("Remove from Shelf"), [onRemove = m_inputs.onRemove] {
        if (onRemove) onRemove();
    });
    return menu;
}

void ShelfTile::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
    auto menu = contextMenu();
    // exec() blocks until the menu closes, so the local unique_ptr can own it here.
    menu->exec(event->screenPos());
    event->accept();
}

} // namespace velmora
