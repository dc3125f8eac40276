/*
 * Lays out and paints the row above the tiles, and turns its clicks, menu choices and screen
 * reader presses into calls on the page and its store. The files to act on and the selection are
 * asked of the page whenever they are needed, so the row keeps no copy that could go stale. Layout
 * places the controls and stores the handle's rectangle, which drawing then uses, so it has to run
 * before the handle can be painted. Title and chip share the leading spot, and the selection
 * decides which of them shows.
 */
#include "shelf/ShelfPageHeader.h"

#include "ui/RollingText.h"

#include "notchkit/Brand.h"
#include "shelf/FilesDragSource.h"
#include "shelf/ShelfPageView.h"
#include "shelf/ShelfStore.h"
#include "shelf/ShelfTile.h"
#include "shelf/ShelfTileGrid.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace velmora {

namespace {

constexpr double rowSpacing = 6;
constexpr double labelSpacing = 4;
constexpr double iconWidth = 26;
constexpr double iconHeight = 22;
constexpr double handleHeight = 22;
constexpr double handlePadding = 8;
const TextStyle titleStyle{13, QFont::DemiBold};
const TextStyle countStyle{12, QFont::Medium, true};
const TextStyle chipStyle{12, QFont::DemiBold};
const TextStyle handleStyle{11, QFont::DemiBold};

// Looks the text up in the "Shelf" translation context; without a translation it comes back
// unchanged.
QString shelfText(const char* text) {
    return QCoreApplication::translate("Shelf", text);
}

QColor white(double alpha) {
    QColor color(Qt::white);
    color.setAlphaF(float(alpha));
    return color;
}

// The brand's gradient, top to bottom, at an opacity.
QLinearGradient brandGradient(const QRectF& rect, double opacity) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    const auto& colors = Brand::colors();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        QColor color = colors[i];
        color.setAlphaF(float(opacity));
        // Spreads the colours evenly: three of them land at 0, 0.5 and 1.
        gradient.setColorAt(double(i) / double(colors.size() - 1), color);
    }
    return gradient;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // A radius of half the height makes the ends full half circles.
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return path;
}

// A symbol then a text, centred vertically on `midY`; returns the width.
double labelWidth(const TextStyle& style, const QString& text) {
    // Must add up the same parts as drawLabel: the symbol takes a square of the text size, then
    // the gap, then the text. At size 12 the text starts 16 in.
    return style.size + labelSpacing + style.width(text);
}

void drawLabel(QPainter& painter, const QString& symbol, const TextStyle& style,
               const QString& text, QPointF left, double midY, const QColor& color) {
    Symbols::shared().draw(painter, symbol, QPointF(left.x() + style.size / 2, midY),
                           SymbolStyle(style.size, style.weight, color));
    painter.setPen(color);
    // Text is drawn from its baseline, so that is moved down from the middle by half of ascent
    // minus descent. With an ascent of 10 and a descent of 2 the baseline lies 4 below midY, and
    // the text reaches 6 to either side of it.
    style.draw(painter,
               QPointF(left.x() + style.size + labelSpacing,
                       midY + (style.ascent() - style.descent()) / 2),
               text);
}

} // namespace

ShelfPageHeader::Control::Control(Draw draw, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_draw(std::move(draw)) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ShelfPageHeader::Control::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // An ignored press goes on to the items beneath, and this control then gets no release. That
    // is how a disabled control is kept from running its action on a click.
    if (!onClick || (enabled && !enabled())) event->ignore();
}

void ShelfPageHeader::Control::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // Letting go outside the control cancels the click. The action gets the screen position, where
    // a menu or picker can open.
    if (onClick && boundingRect().contains(event->pos())) onClick(event->screenPos());
}

namespace {

// A symbol in a capsule of the quaternary fill: every icon button of the row.
ShelfPageHeader::Control::Draw headerIcon(std::function<QString()> symbol) {
    // The symbol is asked for at every draw, not once here, so the menu button can change its icon
    // while files are compressed.
    return [symbol = std::move(symbol)](QPainter& painter, const QRectF& rect) {
        painter.fillPath(capsule(rect), white(0.1));
        Symbols::shared().draw(painter, symbol(), rect.center(),
                               SymbolStyle(12, QFont::DemiBold, white(0.65)));
    };
}

// Where `item`'s centre is on screen: where a menu or picker opened for a screen reader goes.
QPoint screenCentre(const QGraphicsItem& item) {
    const QGraphicsScene* scene = item.scene();
    // Without a scene or a view there is no screen position, and the point is (0, 0). With several
    // views the first one counts.
    if (!scene || scene->views().isEmpty()) return {};
    const QGraphicsView* view = scene->views().constFirst();
    return view->viewport()->mapToGlobal(
        view->mapFromScene(item.mapToScene(item.boundingRect().center())));
}

} // namespace

ShelfPageHeader::ShelfPageHeader(ShelfPageView& page, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_page(page)
    , m_count(new RollingText(this)) {
    m_count->setWeight(countStyle.weight);
    m_chip = new Control(
        [this](QPainter& painter, const QRectF& rect) {
            // The chip stays a child of the row all the time and simply paints nothing while there
            // is no selection.
            if (!m_page.hasSelection()) return;
            drawLabel(painter, QStringLiteral("xmark.circle.fill"), chipStyle, title(),
                      rect.topLeft(), rect.center().y(), white(0.85));
        },
        this);
    // Without a selection a press on the chip is ignored and passes through to what lies beneath.
    m_chip->enabled = [this] { return m_page.hasSelection(); };
    // No animation and no onUse.
    m_chip->onClick = [this](QPoint) {
        if (m_page.hasSelection()) m_page.setSelection({});
    };

    m_paste = new Control(headerIcon([] { return QStringLiteral("doc.on.clipboard"); }), this);
    m_paste->setToolTip(shelfText("Paste from the clipboard"));
    m_paste->onClick = [this](QPoint) { paste(); };

    m_share = new Control(headerIcon([] { return QStringLiteral("square.and.arrow.up"); }), this);
    m_share->onClick = [this](QPoint at) {
        // Tells the owner that the shelf is in use before the picker opens, so that the notch is
        // held open for it.
        if (m_page.actions().onUse) m_page.actions().onUse();
        m_page.store().share(m_page.chosen(), at);
    };

    m_airDrop = new Control(
        headerIcon([] { return QStringLiteral("dot.radiowaves.left.and.right"); }), this);
    m_airDrop->onClick = [this](QPoint) {
        if (m_page.actions().onUse) m_page.actions().onUse();
        m_page.store().airDrop(m_page.chosen());
    };

    m_more = new Control(headerIcon([this] { return menuSymbol(); }), this);
    // The menu is a temporary that lives until the end of this statement. That is long enough, as
    // exec returns only once the menu has closed.
    m_more->onClick = [this](QPoint at) { menu()->exec(at); };

    m_dragSource = new FilesDragSource(
        [this] {
            // Gathered each time the drag source asks, so a drag takes the files chosen at that
            // moment, not those at construction.
            QList<QUrl> urls;
            for (const ShelfItem& item : m_page.chosen())
                urls << item.url;
            return urls;
        },
        [this] {
            if (m_page.actions().onUse) m_page.actions().onUse();
        },
        this);
    m_dragSource->setIcon([this](const QUrl& url) {
        // Uses the store's icon for a file on the shelf, and the general file icon for a URL that
        // no longer matches an item.
        for (const ShelfItem& item : m_page.store().items())
            if (item.url == url) return m_page.store().icon(item);
        return FilesDragSource::fileIcon(url);
    });
    m_dragSource->setToolTip(
        shelfText("Drag these files out together, into a folder, a mail or a message"));
    declareAccessibility();
}

// The row for a screen reader: the title and count (or the chip that deselects), the
// handle, and the icon buttons named by their help texts. A press runs what a click runs.
void ShelfPageHeader::declareAccessibility() {
    // Works the texts out anew on every call, so names read later follow the selection and the
    // number of chosen files.
    const auto texts = [this] {
        return shelf::headerTexts(m_page.hasSelection(), m_page.chosen().size());
    };
    m_titleArea = new AccessibleArea(this);
    m_titleArea->stackBefore(m_chip);
    // The title area and the chip cover the same spot and are hidden under opposite conditions, so
    // a screen reader finds just one of them.
    AccessibleItem::declare(m_titleArea, QAccessible::StaticText)
        .name([texts] { return texts().title; })
        .value([this] { return QString::number(m_page.store().items().size()); })
        .hidden([this] { return m_page.hasSelection(); });
    AccessibleItem::declare(m_chip, QAccessible::Button)
        .name([texts] { return texts().title; })
        .description(shelfText("Deselect"))
        .hidden([this] { return !m_page.hasSelection(); })
        .onPress([this] { m_chip->click(); });
    m_dragSource->stackBefore(m_paste); // read in the row's order
    AccessibleItem::declare(m_dragSource, QAccessible::StaticText)
        .name([texts] { return texts().dragLabel; })
        .description(m_dragSource->toolTip());
    // A press from a screen reader has no pointer position, so the control's own centre on screen
    // stands in for it.
    const auto button = [](Control* control, AccessibleItem::Text name) {
        AccessibleItem::declare(control, QAccessible::Button)
            .name(std::move(name))
            .onPress([control] {
                if (control->onClick) control->onClick(screenCentre(*control));
            });
    };
    button(m_paste, [] { return shelfText("Paste from the clipboard"); });
    button(m_share, [texts] { return texts().shareHelp; });
    button(m_airDrop, [texts] { return texts().airDropHelp; });
    // The menu opens without holding up whoever asked for it.
    AccessibleItem::declare(m_more, QAccessible::ButtonMenu)
        .name(shelfText("More"))
        .description([this] {
            return m_page.isCompressing() ? shelfText("Compressing") : QString();
        })
        .onPress([this] {
            // Unlike exec, popup returns at once, so a menu owned by this scope would be destroyed
            // while still open. Ownership is given up here, and the menu deletes itself when it
            // closes.
            QMenu* open = menu().release();
            open->setAttribute(Qt::WA_DeleteOnClose);
            open->popup(screenCentre(*m_more));
        });
}

QString ShelfPageHeader::title() const {
    if (m_page.hasSelection()) return shelf::headerTexts(true, m_page.chosen().size()).title;
    return shelf::headerTexts(false, 0).title;
}

QString ShelfPageHeader::dragLabel() const {
    return shelf::headerTexts(m_page.hasSelection(), m_page.chosen().size()).dragLabel;
}

QString ShelfPageHeader::menuSymbol() const {
    return shelf::menuSymbol(m_page.isCompressing());
}

// Set by layout, so it is empty until the first layout has run.
QRectF ShelfPageHeader::dragHandleRect() const {
    return m_handle;
}

// The owner hears of the paste only if the store took something. A missing clipboard or empty
// contents end it quietly.
void ShelfPageHeader::paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* contents = clipboard ? clipboard->mimeData() : nullptr;
    if (contents && m_page.store().addFromPasteboard(*contents) && m_page.actions().onTookFiles)
        m_page.actions().onTookFiles();
}

// Builds a new menu on each call. Titles and the enabled state are fixed at that moment, while the
// actions ask for the chosen files when they are triggered. The page must outlive the menu.
std::unique_ptr<QMenu> ShelfPageHeader::menu() {
    auto menu = std::make_unique<QMenu>();
    const shelf::HeaderTexts texts =
        shelf::headerTexts(m_page.hasSelection(), m_page.chosen().size());
    // The actions hold on to the page, not to this header, because the header goes away with the
    // page's content when the drop zones take over.
    ShelfPageView& page = m_page;
    menu->addAction(texts.copyTitle, [&page] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            page.store().copyToPasteboard(page.chosen(), *clipboard);
    });
    QAction* compress = menu->addAction(texts.compressTitle, [&page] { page.compress(); });
    // Keeps a second compression from being started here while one is running.
    compress->setEnabled(!page.isCompressing());
    menu->addAction(shelfText("Show in File Manager"), [&page] {
        if (page.actions().onUse) page.actions().onUse();
        // Kept as a copy for the callback, since the selection may have changed by the time the
        // answer arrives.
        const std::vector<ShelfItem> chosen = page.chosen();
        // When nothing showed them, the files' own tiles say so.
        page.store().revealInFinder(chosen, [view = QPointer<ShelfPageView>(&page),
                                             chosen](bool shown) {
            // By then the page may be gone, or may show the drop zones and have no grid. A file
            // removed in the meantime has no tile and is passed over.
            if (shown || !view || !view->grid()) return;
            for (const ShelfItem& item : chosen)
                if (ShelfTile* tile = view->grid()->tile(item.id)) tile->sayUnshown();
        });
    });
    menu->addSeparator();
    // Destructive, and asks for no confirmation.
    QAction* remove = menu->addAction(texts.removeTitle, [&page] { page.remove(page.chosen()); });
    remove->setProperty("destructive", true);
    return menu;
}

// Places the row from both ends: title or chip and then the drag handle from the left, the icon
// buttons against the right edge. The texts are measured here, so the handle moves and grows with
// the title and its own label.
QRectF ShelfPageHeader::layout() {
    const double width = m_width.get();
    const double height = shelf::headerHeight;
    const bool selected = m_page.hasSelection();
    const shelf::HeaderTexts texts = shelf::headerTexts(selected, m_page.chosen().size());
    const QString count = QString::number(m_page.store().items().size());

    // Title: "Shelf" and the count, or the selection chip.
    const double titleWidth =
        selected ? labelWidth(chipStyle, texts.title)
                 : titleStyle.width(texts.title) + rowSpacing + countStyle.width(count);
    m_titleRect = QRectF(0, 0, titleWidth, height);
    m_titleArea->setRect(m_titleRect);
    m_chip->setPos(0, 0);
    // Without a selection the chip shrinks to nothing, so it takes no clicks and leaves the spot
    // to the title and count.
    m_chip->setSize(selected ? m_titleRect.size() : QSizeF());
    m_chip->setToolTip(selected ? shelfText("Deselect") : QString());
    // The count beside the title rolls its digits when it changes.
    m_count->setVisible(!selected);
    m_count->update(count, countStyle.size, white(0.45), false, false);
    m_count->setPos(titleStyle.width(texts.title) + rowSpacing,
                    (height - m_count->textSize().height()) / 2);

    // Starts 6 after the title and is centred in the header's height. Its width is the label plus
    // 8 of padding at each end, the same padding draw uses to place the label.
    m_handle = QRectF(titleWidth + rowSpacing, (height - handleHeight) / 2,
                      labelWidth(handleStyle, texts.dragLabel) + 2 * handlePadding, handleHeight);
    m_dragSource->setPos(m_handle.topLeft());
    m_dragSource->setSize(m_handle.size());

    // Paste, share, AirDrop and the menu at the trailing end; share and AirDrop only
    // while there is something to share with or send to.
    const bool share = m_page.store().offersSharePicker();
    const bool airDrop = m_page.store().offersAirDrop();
    m_share->setVisible(share);
    m_airDrop->setVisible(airDrop);
    // The order here is the order on screen. Hidden buttons are left out, so the others close up
    // without a gap.
    std::vector<Control*> trailing{m_paste};
    if (share) trailing.push_back(m_share);
    if (airDrop) trailing.push_back(m_airDrop);
    trailing.push_back(m_more);
    const auto shown = double(trailing.size());
    // The first button starts where the whole group ends exactly at the right edge. Four buttons
    // take 4 × 26 + 3 × 6 = 122, two take 58; each next one stands 32 further on.
    double x = width - shown * iconWidth - (shown - 1) * rowSpacing;
    for (Control* control : trailing) {
        control->setPos(x, (height - iconHeight) / 2);
        control->setSize(QSizeF(iconWidth, iconHeight));
        x += iconWidth + rowSpacing;
    }
    m_share->setToolTip(texts.shareHelp);
    m_airDrop->setToolTip(texts.airDropHelp);
    return {0, 0, width, height};
}

// Paints only what no child paints: the title, and the handle's capsule with its label. The chip,
// the count and the icon buttons draw themselves.
void ShelfPageHeader::draw(QPainter& painter) {
    const double midY = shelf::headerHeight / 2;
    if (!m_page.hasSelection()) {
        const QString shelfTitle = title();
        painter.setPen(Qt::white);
        titleStyle.draw(painter,
                        QPointF(0, midY + (titleStyle.ascent() - titleStyle.descent()) / 2),
                        shelfTitle);
    }

    const QRectF handle = m_handle;
    painter.fillPath(capsule(handle), brandGradient(handle, 0.35));
    // Moved in by half the pen's width, so the 1 wide line stays inside the filled capsule.
    painter.strokePath(capsule(handle.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(white(0.15), 1));
    drawLabel(painter, QStringLiteral("square.stack.3d.up.fill"), handleStyle, dragLabel(),
              QPointF(handle.left() + handlePadding, 0), handle.center().y(), white(0.85));
}

} // namespace velmora
