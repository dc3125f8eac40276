// The shelf page's inputs from a notch's view model, made where the view model is known:
// the shelf's views stand below the notch model and see it only through these inputs.
#include "shelf/ShelfPageView.h"

#include "notch/NotchViewModel.h"
#include "shelf/ShelfStore.h"

namespace velmora {

ShelfPageView::Inputs ShelfPageView::inputs(NotchViewModel& model,
                                            std::function<bool()> isDropTargeted,
                                            std::function<std::optional<DropSide>()> dropSide) {
    NotchViewModel* vm = &model;
    return {std::move(isDropTargeted),
            [vm] { return vm->isDraggingFiles(); },
            std::move(dropSide),
            [vm] { return vm->airDropStatus(); },
            [vm] { vm->keepOpenWhileInUse(); },
            [vm] {
                vm->shelf.setIsAwaited(true);
                vm->showShelf();
            },
            [vm] { vm->chooseFilesForAirDrop(); }};
}

} // namespace velmora
