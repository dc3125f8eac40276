/*
 * Builds the root item of a panel's scene and settles which root's window drives the animation
 * clock. Each root enters a static list when built and leaves it when destroyed; pace() walks that
 * list in creation order and gives a clock that has no source the frames of the first root using
 * it. The list holds bare pointers without a lock, so roots must be made and destroyed on one
 * thread.
 */
#include "notchui/NotchRootItem.h"

#include "notch/NotchPanelFrame.h"
#include "notchui/NotchEnvironment.h"
#include "notchui/NotchView.h"
#include "notchui/SideBubbleLayer.h"
#include "ui/WindowFrameSource.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

class NotchRoot final : public QGraphicsObject {
public:
    NotchRoot(NotchViewModel& model, const NotchEnvironment& environment, QWindow* window)
        : m_clock(environment.services.animations)
        , m_frames(window)
        , m_notch(new NotchView(model, environment, this, m_clock)) {
        setFlag(ItemHasNoContents);
        m_notch->setPos(NotchPanelFrame::width / 2, 0);
        // Listed before pace() runs, or a lone root would find the list empty and leave the clock
        // without its window.
        roots().push_back(this);
        pace();
    }

    ~NotchRoot() override {
        roots().erase(std::find(roots().begin(), roots().end(), this));
        if (m_clock.frameSource() == &m_frames) {
            // Cleared first, because pace() returns early while a source is set; this root is
            // already off the list, so it cannot be chosen again.
            m_clock.setFrameSource(nullptr);
            pace();
        }
        // The view's items read the model: they go now, before the frame source.
        delete m_notch;
    }

    QRectF boundingRect() const override { return {}; }
    // The outline drawn now and the side bubbles' capsules.
    QPainterPath shape() const override {
        QPainterPath path = mapFromItem(m_notch, m_notch->shape());
        // Passing false picks the bubbles, not their necks: side 0 right, side 1 left.
        for (int side = 0; side < 2; ++side)
            for (QGraphicsItem* bubble : m_notch->bubbleLayer(false, side).childItems())
                path |= mapFromItem(bubble, bubble->shape());
        return path;
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    static std::vector<NotchRoot*>& roots() {
        static std::vector<NotchRoot*> all;
        return all;
    }
    // The first panel's window paces the clock.
    void pace() {
        if (m_clock.frameSource() || roots().empty()) return;
        for (NotchRoot* root : roots())
            if (&root->m_clock == &m_clock) {
                m_clock.setFrameSource(&root->m_frames);
                return;
            }
    }

    AnimationClock& m_clock;
    WindowFrameSource m_frames;
    NotchView* m_notch;
};

} // namespace

std::unique_ptr<QGraphicsObject>
makeNotchRootItem(NotchViewModel& model, const NotchEnvironment& environment, QWindow* window) {
    return std::make_unique<NotchRoot>(model, environment, window);
}

} // namespace velmora
