// A settings preview as an item: it fills the size its host offers (a PreviewHost in a
// pane, or a parent item in the first-run setup) and may tell the height it wants for a
// width. Its demonstration, when it has one, runs only while it is visible in a scene.
#pragma once

#include "core/Observable.h"
#include "ui/ObservedItem.h"

#include <QSizeF>

namespace velmora {

class PreviewItem : public ObservedItem {
public:
    explicit PreviewItem(QGraphicsItem* parent = nullptr)
        : ObservedItem(parent) {}

    void setSize(QSizeF size) { m_size.set(size); }
    // An observed read.
    QSizeF size() const { return m_size.get(); }

    // The height the preview wants at `width`; none when the host decides.
    virtual std::optional<double> heightForWidth(double width) const {
        Q_UNUSED(width);
        return std::nullopt;
    }

    // Whether the item is shown on screen: visible, itself and its parents, in a scene.
    bool isOnScreen() const { return scene() && isVisible(); }

protected:
    // Called when isOnScreen() may have changed.
    virtual void onScreenChanged() {}

    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override {
        if (change == ItemVisibleHasChanged || change == ItemSceneHasChanged) onScreenChanged();
        return ObservedItem::itemChange(change, value);
    }

    QRectF layout() override { return QRectF(QPointF(0, 0), size()); }

private:
    Observable<QSizeF> m_size{QSizeF(0, 0)};
};

} // namespace velmora
