// The small drawn pieces the activity views are made of: a symbol (with its replace
// transition and one-shot effects), a line of text (elided, optionally tracked and
// cross-faded), and the emergence that brings a piece in when its view first shows.
#pragma once

#include "core/Observable.h"
#include "notchkit/ActivityEnvironment.h"
#include "ui/AnimatedValue.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"
#include "ui/SymbolReplace.h"
#include "ui/TextStyle.h"

#include <QColor>
#include <QPointer>

#include <optional>

namespace velmora {

class LayerEffect;

// A piece that knows its ideal size; a parent may give it a wider box to fill.
class ActivityPiece : public ObservedItem {
public:
    explicit ActivityPiece(QGraphicsItem* parent = nullptr)
        : ObservedItem(parent) {}
    virtual QSizeF idealSize() const = 0;
    // A box wider than the ideal size that the piece fills (content centred); none
    // draws the piece at its ideal size.
    void setBoxWidth(std::optional<double> width);
    std::optional<double> boxWidth() const { return m_boxWidth.get(); }

protected:
    QRectF layout() override;
    double width() const;

private:
    Observable<std::optional<double>> m_boxWidth;
};

class SymbolItem final : public ActivityPiece {
public:
    SymbolItem(const ActivityEnvironment& env, QString symbol, QColor color, double size = 13,
               QGraphicsItem* parent = nullptr);

    QString symbol() const { return m_symbol.peek(); }
    QColor color() const { return m_color.value(); }
    // A new symbol replaces the old one with the replace effect on `animation` (a cross-fade
    // under Reduce Motion), or at once without one.
    void setSymbol(const QString& symbol, std::optional<Animation> animation = std::nullopt);
    // The replacement as drawn now.
    const SymbolReplace& shownSymbol() const { return m_replace; }
    void setColor(QColor color, std::optional<Animation> animation = std::nullopt);
    void setVariableValue(std::optional<double> value) { m_variable.set(value); }
    // One-shot effects: a bounce (down and back, or up) played `times` in a row, and a
    // pulse of the opacity.
    void bounce(int times = 1, bool upward = false);
    void pulse();
    bool isPlayingEffect() const { return m_effect.isPlaying(); }

    QSizeF idealSize() const override;

protected:
    void draw(QPainter& painter) override;

private:
    const ActivityEnvironment& m_env;
    Observable<QString> m_symbol;
    SymbolReplace m_replace;
    AnimatedValue<QColor> m_color;
    Observable<std::optional<double>> m_variable;
    double m_size;
    // x: scale, y: vertical offset, as the effect moves them; opacity from m_pulse.
    KeyframePlayer<QPointF> m_effect;
    KeyframePlayer<double> m_pulse;
};

class TextItem final : public ActivityPiece {
public:
    struct Look {
        TextStyle style;
        QColor color = Qt::white;
        bool upperCase = false;
        double tracking = 0;            // extra space after each character
        std::optional<double> maxWidth; // truncated beyond
        double minimumScale = 1;        // shrinks this far before truncating
        bool crossFades = false;        // a new text fades over the old one
    };

    TextItem(const ActivityEnvironment& env, QString text, Look look,
             QGraphicsItem* parent = nullptr);

    QString text() const { return m_text.peek(); }
    // What is drawn: upper-cased, shrunk and truncated as the look says.
    QString shownText() const;
    double shownScale() const;
    const Look& look() const { return m_look; }
    void setText(const QString& text);
    void setColor(QColor color);
    QColor color() const { return m_colorNow.peek(); }

    QSizeF idealSize() const override;

protected:
    void draw(QPainter& painter) override;

private:
    double naturalWidth(const QString& text, double scale) const;
    std::optional<double> limit(bool withBox) const;
    QString fitted(bool withBox) const;
    void drawLine(QPainter& painter, const QString& text, double scale, double x,
                  double baseline) const;

    const ActivityEnvironment& m_env;
    Look m_look;
    Observable<QString> m_text;
    QString m_previous;
    Observable<QColor> m_colorNow;
    AnimatedValue<double> m_fade;
};

// Pieces side by side, centred vertically; hidden children take no room.
class RowPiece final : public ActivityPiece {
public:
    RowPiece(double spacing, QGraphicsItem* parent = nullptr)
        : ActivityPiece(parent)
        , m_spacing(spacing) {}
    // Children are laid out in the order they were made; call after adding or hiding one.
    void relayout() { invalidateLayout(); }
    QSizeF idealSize() const override;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    double m_spacing;
};

// The size a piece asks for: its ideal size, or the bounds of a view from elsewhere.
QSizeF pieceSize(const QGraphicsItem* item);

// Brings a piece in when its view first shows: it fades in, grows from 60 % about its
// anchor and sharpens from a blur of 4 points; under Reduce Motion it only fades.
class Emergence final {
public:
    Emergence(QGraphicsObject* item, QPointF anchor, const ActivityEnvironment& env);
    ~Emergence();
    Emergence(const Emergence&) = delete;
    Emergence& operator=(const Emergence&) = delete;

    void setShown(bool shown, std::optional<Animation> animation);
    double progress() const { return m_progress.value(); }
    // Re-applies the current look (after the item's size changed).
    void apply();

private:
    QPointer<QGraphicsObject> m_item;
    QPointF m_anchor;
    const ActivityEnvironment& m_env;
    LayerEffect* m_effect = nullptr;
    AnimatedValue<double> m_progress;
};

// Elides `text` at the end to fit `width` with `style`.
QString elidedText(const TextStyle& style, const QString& text, double width, double tracking = 0);

} // namespace velmora
