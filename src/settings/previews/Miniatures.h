// The building blocks of the settings pickers' little scenes: a screen (desktop or an
// app in full screen), the closed notch or island with contents and an optional lit
// outline, a playing song, a volume level, and the level blob at a screen edge. They
// keep no state and move only when their callers change their inputs, usually on every
// frame of an animation.
#pragma once

#include "core/Observable.h"
#include "core/SettingEnums.h"
#include "notchkit/NotchShape.h"
#include "settings/previews/PreviewItem.h"

#include <optional>

namespace velmora {

// A screen: contents are laid out in a 150 x 62 point scene, which is scaled to the
// largest size of that aspect ratio that fits the item, centred in it.
class MiniScreen : public PreviewItem {
public:
    static constexpr QSizeF sceneSize{150, 62};

    explicit MiniScreen(bool isFullScreen = false, QGraphicsItem* parent = nullptr);

    void setFullScreen(bool isFullScreen) { m_isFullScreen.set(isFullScreen); }
    bool isFullScreen() const { return m_isFullScreen.peek(); }
    // The scene in 150 x 62 points, clipped to it; its items are the screen's contents.
    QGraphicsItem* stage() const { return m_stage; }

    // The screen's size for the space offered, and the scene's scale in it.
    static QSizeF fittedSize(QSizeF offered);
    static double sceneScale(QSizeF offered) {
        return fittedSize(offered).width() / sceneSize.width();
    }
    std::optional<double> heightForWidth(double width) const override {
        return width * sceneSize.height() / sceneSize.width();
    }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<bool> m_isFullScreen;
    QGraphicsItem* m_stage;
};

// The closed notch (or island) of a miniature. Its frame is centred on x = 0 with its top
// at y = 0; contents go into contentArea(), whose origin is the top-left of the body and
// which is contentWidth() wide. Everything in it is clipped to the shape.
class MiniNotch final : public ObservedItem {
public:
    MiniNotch(NotchDesign design, QSizeF size, std::optional<double> outline = std::nullopt,
              QGraphicsItem* parent = nullptr);

    void setDesign(NotchDesign design) { m_design.set(design); }
    void setSize(QSizeF size) { m_size.set(size); }
    void setOutline(std::optional<double> outline) { m_outline.set(outline); }
    NotchDesign design() const { return m_design.peek(); }
    QSizeF bodySize() const { return m_size.peek(); }
    std::optional<double> outline() const { return m_outline.peek(); }

    QGraphicsItem* contentArea() const { return m_content; }
    double contentWidth() const { return m_size.peek().width(); }

    // The shape for a design and a body height, and the frame it is laid in.
    static NotchShape shapeFor(NotchDesign design, double bodyHeight);
    static QSizeF frameSize(NotchDesign design, QSizeF bodySize);
    // The stroked part of the outline: the open outline path trimmed symmetrically
    // about its middle (the middle of the bottom edge) to the fraction `outline`.
    static QPainterPath litOutline(NotchDesign design, QSizeF bodySize, double outline);
    static constexpr double outlineWidth = 3;

    QPainterPath shape() const override;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    QRectF frame() const;

    Observable<NotchDesign> m_design;
    Observable<QSizeF> m_size;
    Observable<std::optional<double>> m_outline;
    QGraphicsItem* m_content;
    QGraphicsItem* m_outlineItem;
};

// Rows sized by their caller's width.
class MiniRow : public ObservedItem {
public:
    explicit MiniRow(double width, QGraphicsItem* parent = nullptr)
        : ObservedItem(parent)
        , m_width(width) {}
    void setWidth(double width) { m_width.set(width); }
    double width() const { return m_width.peek(); }

protected:
    Observable<double> m_width;
};

// The closed notch playing a song: artwork at the left, three sound bars at the right.
class MiniSongRow final : public MiniRow {
public:
    static constexpr double height = 12;
    explicit MiniSongRow(double width, QGraphicsItem* parent = nullptr)
        : MiniRow(width, parent) {}

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
};

// The notch showing the volume: speaker and a 54-point level bar, centred as a group.
class MiniLevelRow final : public MiniRow {
public:
    static constexpr double height = 10;
    static constexpr QSizeF barSize{54, 2.5};

    MiniLevelRow(double width, double level, QGraphicsItem* parent = nullptr)
        : MiniRow(width, parent)
        , m_level(level) {}
    void setLevel(double level) { m_level.set(level); }
    double level() const { return m_level.peek(); }
    // The fill's width for a level; not clamped (callers pass 0 to 1).
    static double fillWidth(double level) { return level * barSize.width(); }
    // Where the bar lies in a row of `width`.
    static QRectF barRect(double width);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<double> m_level;
};

// The edge display for levels in miniature: a black blob swelling out of a screen edge
// with a vertical level meter in it. Its flat side is the frame's left side (leading) or
// right side (trailing); the caller puts that side against the screen's edge.
class MiniEdgeDrop final : public ObservedItem {
public:
    enum class Edge { leading, trailing };
    static constexpr QSizeF meterSize{6, 26};

    MiniEdgeDrop(Edge edge, double presence, double level, QGraphicsItem* parent = nullptr);

    void setPresence(double presence) { m_presence.set(presence); }
    void setLevel(double level) { m_level.set(level); }
    double presence() const { return m_presence.peek(); }
    double level() const { return m_level.peek(); }
    Edge edge() const { return m_edge; }

    static QSizeF frameSize(double presence);
    static double meterFillHeight(double level) { return level * meterSize.height(); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Edge m_edge;
    Observable<double> m_presence;
    Observable<double> m_level;
};

} // namespace velmora
