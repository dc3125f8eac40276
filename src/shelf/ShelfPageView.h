// The shelf page of the open notch: a header of actions over a grid of tiles, with the
// user's selection of tiles; the two drop zones take its place while files come in, while
// an AirDrop is under way and while the shelf is empty.
//
// There is one page per notch over the one shelf store; each keeps its own selection.
#pragma once

#include "notchkit/DropSide.h"
#include "shelf/ShelfViewRules.h"
#include "ui/ChangeAnimations.h"
#include "ui/ObservedItem.h"

#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

class DropChoiceView;
class NotchViewModel;
class ShelfPageHeader;
class ShelfStore;
class ShelfTileGrid;
class TransitionHost;

class ShelfPageView final : public ObservedItem {
public:
    // What the page's owner gives it. The page reads these while it lays out, so each must
    // read observable state (an Observable, the view model) for the page to follow it.
    struct Inputs {
        std::function<bool()> isDropTargeted;
        std::function<bool()> isDraggingFiles;
        std::function<std::optional<DropSide>()> dropSide;
        std::function<std::optional<shelf::AirDropStatus>()> airDropStatus;
        // The user is working with the shelf: keep the notch open.
        std::function<void()> onUse;
        // A paste put files on the shelf.
        std::function<void()> onTookFiles;
        std::function<void()> chooseForAirDrop;
    };
    // The inputs of a notch's page: the view model's dragging flag, AirDrop status and
    // actions, and the root view's own drop state.
    static Inputs inputs(NotchViewModel& model, std::function<bool()> isDropTargeted,
                         std::function<std::optional<DropSide>()> dropSide);

    ShelfPageView(ShelfStore& shelf, Inputs inputs, QGraphicsItem* parent = nullptr);
    ~ShelfPageView() override;

    // The owner frames the page top-aligned to this height.
    static double height(std::size_t count) { return shelf::pageHeight(count); }
    static constexpr double width =
        shelf::columns * shelf::tileWidth + (shelf::columns - 1) * shelf::gridSpacing;

    ShelfStore& store() const { return m_shelf; }
    const Inputs& actions() const { return m_inputs; }
    const QSet<QUuid>& selection() const { return m_selection.get(); }
    void setSelection(QSet<QUuid> selection) { m_selection.set(std::move(selection)); }
    bool isCompressing() const { return m_isCompressing.get(); }
    std::vector<ShelfItem> chosen() const;
    bool hasSelection() const;
    bool showsDropZones() const;

    // A click on the tile of `item`, the `index`-th on the shelf.
    void tap(const ShelfItem& item, int index, Qt::KeyboardModifiers modifiers);
    void remove(const std::vector<ShelfItem>& items);
    void compress();

    ShelfPageHeader* header() const;
    ShelfTileGrid* grid() const;
    DropChoiceView* dropZones() const;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    QGraphicsItem* makeContent();

    ShelfStore& m_shelf;
    Inputs m_inputs;
    Observable<QSet<QUuid>> m_selection;
    Observable<bool> m_isCompressing{false};
    ChangeAnimations m_changes;
    TransitionHost* m_contentHost;
    TransitionHost* m_dropHost;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
