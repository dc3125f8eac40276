// One of the lock-screen player's two borderless panels: a container holding a view of
// the player's root view and, in the full-screen panel, the system clock above it. The
// small panel's view is as large as the screen and shifted so that every canvas point
// lies at the same screen position in both panels.
#pragma once

#include "lockscreen/LockScreenPlayerView.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

namespace velmora {

class LockScreenPanel final : public QWidget {
public:
    // `fillsContainer`: the view follows the container's size (the full-screen panel);
    // otherwise its frame is set by the owner.
    LockScreenPanel(LockScreenPlayerView::Services services, bool fillsContainer);
    ~LockScreenPanel() override;

    QWidget& container() const { return *m_container; }
    QGraphicsView& host() const { return *m_host; }
    LockScreenPlayerView& player() const { return *m_player; }

    // The view's frame in the container (top-left coordinates); the scene shows the
    // canvas from its top-left corner.
    void setHostFrame(const QRect& frame);

    // The panel's whole opacity, and whether clicks pass through it.
    void setAlphaValue(double alpha);
    double alphaValue() const { return m_alpha; }
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouse; }
    // Shows the panel above everything without activating the app, or takes it away.
    void orderFrontRegardless();
    void orderOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_fills;
    QWidget* m_container;
    QGraphicsScene m_scene;
    QGraphicsView* m_host;
    LockScreenPlayerView* m_player;
    double m_alpha = 1;
    bool m_ignoresMouse = false;
};

} // namespace velmora
