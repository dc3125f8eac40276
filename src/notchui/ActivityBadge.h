// The current activity as a small capsule near the bottom of the open notch: one row
// of a symbol and short texts per case. It keeps no state: every new activity builds
// its row afresh, except that a new media key replaces the symbol in the row it has.
#pragma once

#include "activity/TransientActivity.h"
#include "notchui/ActivityPieces.h"

#include <functional>

namespace velmora {

class NotchViewModel;
class RowPiece;

class ActivityBadge final : public ObservedItem {
public:
    static constexpr double height = 32;

    ActivityBadge(TransientActivity activity, std::function<void(const Meeting&)> join,
                  std::function<void()> stopAlarm, const ActivityEnvironment& env,
                  QGraphicsItem* parent = nullptr);

    // The badge for `activity` (the model's open activity), joining and stopping the
    // alarm through the model.
    static ActivityBadge* forModel(NotchViewModel& model, TransientActivity activity,
                                   const ActivityEnvironment& env, QGraphicsItem* parent = nullptr);

    void setActivity(const TransientActivity& activity);
    const TransientActivity& activity() const { return m_activity; }
    // The pieces, left to right.
    QList<QGraphicsItem*> pieces() const;
    // The capsule's size: the row and 18 points on each side, 32 high.
    QSizeF size() const;
    // The capsule hangs from the item's origin: centred on it, its bottom edge on it, so
    // that a badge whose row grows or shrinks stays centred where the notch placed it.

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void build();

    const ActivityEnvironment& m_env;
    TransientActivity m_activity;
    std::function<void(const Meeting&)> m_join;
    std::function<void()> m_stopAlarm;
    RowPiece* m_row = nullptr;
};

} // namespace velmora
