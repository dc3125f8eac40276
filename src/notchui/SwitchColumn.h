// A switch between a few states as a column of symbols that rolls, like a drum behind a
// window, from the state shown first to the state it ends on.
#pragma once

#include "notchui/ActivityPieces.h"
#include "notchui/FocusStyle.h"

#include <functional>
#include <vector>

namespace velmora {

class SwitchColumn final : public ActivityPiece {
public:
    struct Item {
        QString symbol;
        QColor color;
        bool operator==(const Item&) const = default;
    };
    struct FocusItems {
        std::vector<Item> items;
        // The row of a Focus mode's item, found through its style name.
        std::function<int(const QString&)> index;
    };
    // "Focus off" and the six built-in modes, plus `mode` when it is of another kind.
    static FocusItems focusItems(const QString& mode);

    struct Geometry {
        double spacing = 22;  // height of each row
        double size = 13;     // symbol size
        double viewport = 22; // height of the window
        bool fadesEnds = false;
    };

    SwitchColumn(const ActivityEnvironment& env, std::vector<Item> items, int selected, int from,
                 Geometry geometry, QGraphicsItem* parent = nullptr);
    ~SwitchColumn() override;

    // Rolls from where the column stands to `selected`.
    void setSelected(int selected);
    int selected() const { return m_selected; }
    // The row at the window's centre (fractional while rolling); none until the column's
    // first roll has begun.
    std::optional<double> position() const;
    // How opaque row `i` is at position `p`, and how far the column is shifted.
    static double rowOpacity(int i, double p);
    double offset(double p) const;

    QSizeF idealSize() const override;

protected:
    void draw(QPainter& painter) override;

private:
    void roll();
    Animation rollAnimation() const;

    const ActivityEnvironment& m_env;
    std::vector<Item> m_items;
    int m_selected;
    int m_from;
    Geometry m_geometry;
    bool m_hasPosition = false;
    AnimatedValue<double> m_position;
    ScheduledTask m_wait;
};

} // namespace velmora
