#include "notchui/NotchDropDelegate.h"

#include "notch/NotchViewModel.h"
#include "shelf/ShelfStore.h"

#include <QMimeData>

namespace velmora {

bool NotchDropDelegate::validateDrop(const QMimeData& data) {
    return !ItemProvider::fromMimeData(data).empty();
}

void NotchDropDelegate::dropEntered(QPointF location) {
    m_isTargeted.set(true);
    m_model.showShelf();
    track(location);
}

void NotchDropDelegate::dropUpdated(QPointF location) {
    track(location);
}

void NotchDropDelegate::dropExited() {
    m_isTargeted.set(false);
    m_side.set(std::nullopt);
}

void NotchDropDelegate::track(QPointF location) {
    std::optional<DropSide> side;
    if (m_model.state() == NotchViewModel::State::open &&
        m_model.page() == NotchViewModel::Page::shelf)
        // Without a device to send to, the whole notch keeps files on the shelf.
        side = location.x() >= m_width / 2 && m_model.shelf.offersAirDrop() ? DropSide::airDrop
                                                                            : DropSide::shelf;
    m_side.set(side);
}

bool NotchDropDelegate::performDrop(const QMimeData& data) {
    const std::vector<ItemProvider> providers = ItemProvider::fromMimeData(data);
    if (m_side.peek() == DropSide::airDrop) {
        // Counts the send as begun and ends it with what the sharing service reports.
        m_model.sendToAirDrop(providers);
    } else {
        m_model.shelf.add(providers);
        m_model.shelf.setIsAwaited(true);
        m_model.showShelf();
    }
    m_isTargeted.set(false);
    m_side.set(std::nullopt);
    return true;
}

} // namespace velmora
