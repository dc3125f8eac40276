// The drop target of the whole notch: files dragged over it open it on the shelf page;
// while the shelf page is open, the left half keeps dropped files on the shelf and the
// right half sends them with AirDrop.
#pragma once

#include "core/Observable.h"
#include "notchkit/DropSide.h"

#include <QPointF>

#include <optional>

class QMimeData;

namespace velmora {

class NotchViewModel;

class NotchDropDelegate {
public:
    // `isTargeted` and `side` belong to the root view, which hands them to the shelf page.
    // `width` is the drop area's width; locations are in its own space (0 at its left).
    NotchDropDelegate(NotchViewModel& model, Observable<bool>& isTargeted,
                      Observable<std::optional<DropSide>>& side, double width)
        : m_model(model)
        , m_isTargeted(isTargeted)
        , m_side(side)
        , m_width(width) {}

    // True when the drag carries file URLs or any other items.
    static bool validateDrop(const QMimeData& data);
    void dropEntered(QPointF location);
    void dropUpdated(QPointF location);
    void dropExited();
    // Hands the files to the shelf or to AirDrop; always true.
    bool performDrop(const QMimeData& data);
    void track(QPointF location);

private:
    NotchViewModel& m_model;
    Observable<bool>& m_isTargeted;
    Observable<std::optional<DropSide>>& m_side;
    double m_width;
};

} // namespace velmora
