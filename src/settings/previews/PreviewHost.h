// Shows one preview item in a pane: a borderless, transparent graphics view that never
// scrolls, sizes the item to itself and asks the item for its height at the width it is
// given. The item runs its demonstrations only while the host is shown.
#pragma once

#include <QGraphicsView>
#include <QWidget>

namespace velmora {

class PreviewItem;

class PreviewHost final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `item`.
    explicit PreviewHost(PreviewItem* item, QWidget* parent = nullptr);
    ~PreviewHost() override;

    PreviewItem* item() const { return m_item; }
    QGraphicsView* view() const { return m_view; }
    // Room left at each side of the item, inside the view: what the item draws past its
    // sides (a tile's focus ring, its shadow) shows there instead of being cut off.
    void setSideRoom(int room);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitItem();

    QGraphicsScene* m_scene;
    QGraphicsView* m_view;
    PreviewItem* m_item;
    int m_sideRoom = 0;
};

} // namespace velmora
