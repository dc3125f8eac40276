// The pieces every player surface shares: the artwork square, the symbol buttons, the
// entrance of a block (rising into place, or emerging from the camera's side), a line of
// plain text cut to its width, and the clocks the timed views read.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "platform/ApplicationIcons.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/SymbolReplace.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class LayerEffect;

// The waits (scheduler) and the wall clock (now-playing records are dated with it) of
// the views that move on their own between records.
struct PlayerTime {
    Scheduler& scheduler;
    Clock& clock;
    static PlayerTime app();
};

// The artwork, or a note on a faint fill when there is none, clipped to a rounded
// square. A new image object cross-fades in (growing from 108 % back to size); the same
// object set again changes nothing.
class ArtworkView final : public ObservedItem {
public:
    ArtworkView(std::function<SharedImage()> image, double cornerRadius,
                QGraphicsItem* parent = nullptr);
    ~ArtworkView() override;

    void setSize(QSizeF size) { m_size.set(size); }
    void setCornerRadius(double radius) {
        m_cornerRadius = radius;
        update();
    }
    // The images drawn now, newest last, with how far each is present.
    std::vector<std::pair<SharedImage, double>> layers() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    struct Layer;
    std::function<SharedImage()> m_image;
    double m_cornerRadius;
    Observable<QSizeF> m_size{QSizeF(22, 22)};
    std::vector<std::unique_ptr<Layer>> m_layers;
    bool m_hasImageIdentity = false;
};

// A borderless symbol button whose whole frame takes clicks; it acts on a release
// inside. With press feedback it shrinks to 85 % and dims to 70 % while held. To a
// screen reader it is a button named by its help text, or as its maker names it.
class SymbolButton : public ObservedItem {
public:
    struct Look {
        QString symbol;
        SymbolStyle style;
        QString help; // the tooltip; empty for none
    };
    SymbolButton(std::function<Look()> look, QSizeF frame, std::function<void()> action,
                 bool pressFeedback, QGraphicsItem* parent = nullptr);

    QSizeF frameSize() const { return m_frame; }
    QString symbolName() const { return m_look().symbol; }
    bool isPressed() const { return m_pressed.get(); }
    // What a click does.
    void activate() {
        if (m_action) m_action();
    }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // A change of symbol while shown plays the replace effect instead of a cut.
    void setReplacesSymbol(bool replaces) { m_replacesSymbol = replaces; }

private:
    std::function<Look()> m_look;
    QSizeF m_frame;
    std::function<void()> m_action;
    bool m_pressFeedback;
    Observable<bool> m_pressed{false};
    AnimatedValue<double> m_press{0};
    bool m_replacesSymbol = false;
    SymbolReplace m_symbol;
};

// The transport, shuffle and lyrics buttons of the players: a semibold white symbol at
// `size` points in a frame (size + 18) x (size + 14).
class ControlButton final : public SymbolButton {
public:
    ControlButton(std::function<QString()> systemImage, double size, std::function<void()> action,
                  QGraphicsItem* parent = nullptr);
    static QSizeF frameFor(double size) { return {size + 18, size + 14}; }
    // What a transport symbol says: "Previous", "Play", "Pause", "Next"; empty for others.
    static QString transportName(const QString& symbol);
};

// How a block enters: rising 8 points into place (the open notch's pages), or emerging at
// 60 % from an anchor (the closed notch's players); both fade in and sharpen. Under
// reduced motion only the opacity moves.
class Entrance final : public QObject {
public:
    enum class Kind { rising, emerging };
    // Hidden at first; the entrance belongs to `item` and ends with it.
    Entrance(QGraphicsObject* item, Kind kind, bool reduceMotion, QPointF anchor = {0.5, 0.5});

    void show(std::optional<Animation> animation);
    double progress() const { return m_progress.value(); }
    // Runs `fn` with the item at rest (shared geometry measures frames that way).
    void atRest(const std::function<void()>& fn);

    // The animation of a rising block: staggered by 0.035 s per step.
    static Animation risingAnimation(int step, bool reduceMotion);

private:
    void apply();

    QPointer<QGraphicsObject> m_item;
    Kind m_kind;
    bool m_reduceMotion;
    QPointF m_anchor;
    LayerEffect* m_effect = nullptr;
    AnimatedValue<double> m_progress{0};
};

// Takes an item off the screen now and deletes it on the next turn: a view that drops a
// child while it lays out must not delete it under the scene's feet.
void discard(QGraphicsObject* item);

// One line of plain text cut at its end with an ellipsis when it is wider than `width`.
QString elided(const TextStyle& style, const QString& text, double width);
// Draws one line with its top at `top`, placed in [left, left + width] by `align`.
void drawLine(QPainter& painter, const TextStyle& style, const QColor& color, const QString& text,
              double left, double top, double width, Qt::Alignment align = Qt::AlignLeft);

} // namespace velmora
