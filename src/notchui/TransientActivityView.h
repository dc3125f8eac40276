// The current transient activity inside the closed notch: a leading piece (a symbol or
// small animated glyph), a detail piece (a level row, a line, a card or buttons) and a
// trailing piece (a word, a number or a second symbol).
//
// Beside a physical camera housing the leading and trailing pieces sit at the ends of a
// row as tall as the housing and the detail in a row below it; on a display without one
// the three sit side by side, centred. The view fills the body it is given and sizes
// nothing itself. It stands for one activity case: a value of the same case updates it
// in place (setActivity); another case needs a fresh view, whose pieces emerge again.
#pragma once

#include "activity/TransientActivity.h"
#include "notchui/ActivityPieces.h"

#include <functional>
#include <memory>

namespace velmora {

class NotchViewModel;
class LevelRow;
class SwitchColumn;
class SilentWords;
class TheaterMasks;
class AgentSymbol;
class RowPiece;
class TransitionHost;

class TransientActivityView final : public ObservedItem {
public:
    struct Actions {
        // False when nothing opened the meeting's link.
        std::function<bool(const Meeting&)> join;
        std::function<void()> stopAlarm;
    };

    TransientActivityView(TransientActivity activity, double notchHeight, bool isCentered,
                          Actions actions, const ActivityEnvironment& env,
                          QGraphicsItem* parent = nullptr);
    // The view for `activity` in `model`'s closed notch: the housing's height and the
    // arrangement come from the model's display; joining a meeting and stopping the
    // alarm go through the model.
    static TransientActivityView* forModel(NotchViewModel& model, TransientActivity activity,
                                           const ActivityEnvironment& env,
                                           QGraphicsItem* parent = nullptr);
    ~TransientActivityView() override;

    // A new value of the same case; false (and nothing changes) for another case.
    bool setActivity(const TransientActivity& activity);
    const TransientActivity& activity() const { return m_activity; }
    // The body the view fills, in its own coordinates from (0, 0).
    void setSize(QSizeF size) { m_size.set(size); }
    bool hasAppeared() const { return m_hasAppeared; }
    bool isCentered() const { return m_isCentered; }
    double notchHeight() const { return m_notchHeight; }

    // The pieces as laid out (null where the case has none or the view is not built).
    QGraphicsObject* leading() const { return m_leading; }
    QGraphicsObject* detail() const { return m_detail; }
    QGraphicsObject* trailing() const { return m_trailing; }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    struct Parts;
    void build();
    void refresh();
    void appear();
    void layoutBesideCamera(QSizeF size);
    void layoutCentered(QSizeF size);
    // Gives the agent's done line the room its neighbours leave it.
    void fitDoneLine(double room);
    void place(QGraphicsObject* piece, const QRectF& box, Qt::Alignment alignment, bool stretch);

    const ActivityEnvironment& m_env;
    TransientActivity m_activity;
    double m_notchHeight;
    bool m_isCentered;
    Actions m_actions;
    Observable<QSizeF> m_size;
    bool m_hasAppeared = false;
    QGraphicsObject* m_leading = nullptr;
    QGraphicsObject* m_detail = nullptr;
    QGraphicsObject* m_trailing = nullptr;
    std::unique_ptr<Parts> m_parts;
    std::vector<std::unique_ptr<Emergence>> m_emergences;
};

} // namespace velmora
