// A symbol that changes with the replace effect, down then up: the old symbol shrinks and
// fades away as the new one grows in from 60 %, with a little spring unless the caller
// gives the effect an animation of its own. With reduce motion the two only cross-fade.
// Painting reads the effect's progress, so a view that draws it repaints on the effect's
// frames and on nothing else. Every symbol the views replace goes through this one effect.
#pragma once

#include "ui/AnimatedValue.h"
#include "ui/Symbols.h"

#include <QString>

#include <algorithm>

class QPainter;

namespace velmora {

class SymbolReplace {
public:
    explicit SymbolReplace(AnimationClock& clock = AnimationClock::shared());

    // Shows `name`. A name other than the one shown replaces it with the effect when
    // `animated`, else at once; the first name appears at once.
    void set(const QString& name, bool animated = true, bool reduceMotion = false);
    // The same, on `animation` (none: at once).
    void set(const QString& name, std::optional<Animation> animation, bool reduceMotion = false);
    const QString& name() const { return m_name; }
    // The effect's progress, 0 at the change to 1 once the new symbol is in place.
    double progress() const { return m_progress.value(); }
    bool isReplacing() const { return m_progress.isAnimating(); }

    // Draws the symbol (or both, mid-effect) centred on `centre`; the painter's own
    // transform (a bounce, say) applies on top.
    void draw(QPainter& painter, QPointF centre, const SymbolStyle& style) const;

    // One symbol as the effect shows it now.
    struct Layer {
        bool leaving = false; // the replaced symbol on its way out
        QString name;
        double opacity = 1;
        double scale = 1;
    };
    // Calls `fn` with each symbol to draw, the leaving one first: one at rest, two
    // mid-effect. For views that draw the symbols their own way.
    template <class F>
    void forEachLayer(F&& fn) const {
        const double progress = m_progress.value();
        if (progress >= 1) {
            fn(Layer{false, m_name, 1, 1});
            return;
        }
        const double in = std::clamp(progress, 0.0, 1.0);
        // The old symbol shrinks away as the new one grows in from 60 %.
        fn(Layer{true, m_previous, 1 - in, m_reduceMotion ? 1 : 1 - 0.4 * in});
        fn(Layer{false, m_name, in, m_reduceMotion ? 1 : 0.6 + 0.4 * progress});
    }

private:
    QString m_name;
    QString m_previous;
    bool m_reduceMotion = false;
    AnimatedValue<double> m_progress;
};

} // namespace velmora
