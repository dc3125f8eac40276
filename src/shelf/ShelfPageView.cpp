/*
 * Switches the page between its content, a header over a grid, and the drop zones, and carries out
 * clicks, removal and compression on the shared store. Each layout reads the owner's inputs and
 * the store, decides which of the two is due and has two transition hosts fade them in or out.
 * Header and grid exist only while the content host holds them, so callers must be ready for null.
 * The selection belongs to the page, not to them, and so outlives a switch to the drop zones and
 * back.
 */
#include "shelf/ShelfPageView.h"

#include "shelf/DropChoiceView.h"
#include "shelf/QuickLookPreview.h"
#include "shelf/ShelfPageHeader.h"
#include "shelf/ShelfStore.h"
#include "shelf/ShelfTileGrid.h"
#include "ui/TransitionHost.h"

#include <QPointer>

namespace velmora {

namespace {

const QString contentIdentity = QStringLiteral("content");
const QString dropIdentity = QStringLiteral("drop zones");

// Holds the header and the tiles, one above the other.
class Content final : public QGraphicsObject {
public:
    Content(ShelfPageView& page, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , header(new ShelfPageHeader(page, this))
        , grid(new ShelfTileGrid(page, this)) {
        // A pure container: it paints nothing and has empty bounds, so drawing and mouse input are
        // left to its children.
        setFlag(ItemHasNoContents);
        header->setWidth(ShelfPageView::width);
        grid->setPos(0, shelf::headerHeight + shelf::headerGap);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    ShelfPageHeader* header;
    ShelfTileGrid* grid;
};

template <class T>
T call(const std::function<T()>& f) {
    // An input the owner left unset reads as false or as no value, so each of them is optional.
    return f ? f() : T{};
}

} // namespace

ShelfPageView::ShelfPageView(ShelfStore& shelf, Inputs inputs, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_shelf(shelf)
    , m_inputs(std::move(inputs))
    , m_contentHost(new TransitionHost(this))
    , m_dropHost(new TransitionHost(this)) {
    // The first row that changed picks the page's animation.
    m_changes.watch<bool>([this] { return call(m_inputs.isDropTargeted); },
                          Animation::easeOut(0.2));
    m_changes.watch<bool>([this] { return call(m_inputs.isDraggingFiles); },
                          Animation::spring(0.35, 0.85));
    m_changes.watch<std::optional<shelf::AirDropStatus>>(
        [this] { return call(m_inputs.airDropStatus); }, Animation::easeInOut(0.25));
}

ShelfPageView::~ShelfPageView() = default;

std::vector<ShelfItem> ShelfPageView::chosen() const {
    return shelf::chosen(m_shelf.items(), m_selection.get());
}

bool ShelfPageView::hasSelection() const {
    return shelf::hasSelection(m_shelf.items(), m_selection.get());
}

bool ShelfPageView::showsDropZones() const {
    return shelf::showsDropZones(call(m_inputs.isDraggingFiles), call(m_inputs.isDropTargeted),
                                 m_shelf.items().size(), call(m_inputs.airDropStatus));
}

// With the selecting modifiers a click only changes the selection. A plain click reports use and
// opens the preview with all files on the shelf, not just the chosen ones.
void ShelfPageView::tap(const ShelfItem& item, int index, Qt::KeyboardModifiers modifiers) {
    if (shelf::togglesSelection(modifiers)) {
        QSet<QUuid> selection = m_selection.peek();
        // QSet::remove tells whether the id was there: if it was, the tile is now deselected,
        // otherwise it is added.
        if (!selection.remove(item.id)) selection.insert(item.id);
        m_selection.set(std::move(selection));
        return;
    }
    if (m_inputs.onUse) m_inputs.onUse();
    QList<QUrl> urls;
    for (const ShelfItem& i : m_shelf.items())
        urls << i.url;
    // The index counts in the full list of shelf items, so it must come from the same order as
    // these URLs.
    QuickLookPreview::shared().show(urls, index);
}

// Takes the removed ids out of the selection as well and leaves the rest of it as it was.
void ShelfPageView::remove(const std::vector<ShelfItem>& items) {
    m_shelf.remove(items);
    QSet<QUuid> selection = m_selection.peek();
    for (const ShelfItem& item : items)
        selection.remove(item.id);
    m_selection.set(std::move(selection));
}

void ShelfPageView::compress() {
    const std::vector<ShelfItem> items = chosen();
    // Set before the store starts, so the menu already shows the work and offers no second run.
    // The callback clears it.
    m_isCompressing.set(true);
    // The store can outlive this page, so the callback checks the token before it touches any
    // member.
    std::weak_ptr<int> alive = m_life;
    m_shelf.compress(items, [this, alive] {
        if (alive.expired()) return;
        m_isCompressing.set(false);
        m_selection.set({});
    });
}

QGraphicsItem* ShelfPageView::makeContent() {
    return new Content(*this, nullptr);
}

ShelfPageHeader* ShelfPageView::header() const {
    // The cast relies on makeContent being the sole source of this host's items. It gives null
    // while the host has no current item.
    auto* content = static_cast<Content*>(m_contentHost->current());
    return content ? content->header : nullptr;
}

ShelfTileGrid* ShelfPageView::grid() const {
    auto* content = static_cast<Content*>(m_contentHost->current());
    return content ? content->grid : nullptr;
}

DropChoiceView* ShelfPageView::dropZones() const {
    return static_cast<DropChoiceView*>(m_dropHost->current());
}

QRectF ShelfPageView::layout() {
    // Taken once, before either host is updated, so that the outgoing and the incoming part move
    // with the same animation.
    const ChangeAnimations::Decision change = m_changes.update();
    const bool drops = showsDropZones();
    const std::size_t count = m_shelf.items().size();
    const double pageHeight = height(count);

    // The two hosts get opposite answers: when one is given an identity, the other gets none and
    // lets its item go.
    m_contentHost->show(
        drops ? std::nullopt : std::optional(contentIdentity), [this] { return makeContent(); },
        Transition::opacity(), change.animation);
    // The tiles get the height left under the header and its gap. There is no grid to size while
    // the drop zones show.
    if (ShelfTileGrid* tiles = grid())
        tiles->setViewportHeight(pageHeight - shelf::headerHeight - shelf::headerGap);

    auto* zones = static_cast<DropChoiceView*>(m_dropHost->show(
        drops ? std::optional(dropIdentity) : std::nullopt,
        [this] {
            return new DropChoiceView([this] { return call(m_inputs.dropSide); },
                                      [this] { return call(m_inputs.airDropStatus); },
                                      [this] {
                                          if (m_inputs.chooseForAirDrop)
                                              m_inputs.chooseForAirDrop();
                                      },
                                      [this] { return m_shelf.offersAirDrop(); });
        },
        Transition::scale(0.96).combined(Transition::opacity()), change.animation));
    // The drop zones fill the whole page, whose height depends on the number of items alone, so
    // switching doesn't resize it.
    if (zones) zones->setSize(QSizeF(width, pageHeight));
    return {0, 0, width, pageHeight};
}

} // namespace velmora
