// A symbol that changes with the replace effect: the old symbol shrinks and fades away
// as the new one grows in from 60 %, with a little spring. With reduce motion
// the two only cross-fade. Painting reads the effect's progress, so a view that draws it
// repaints on the effect's frames and on nothing else.
#pragma once

#include "ui/AnimatedValue.h"
#include "ui/Symbols.h"

#include <QString>

class QPainter;

namespace velmora {

class SymbolReplace {
public:
    explicit SymbolReplace(AnimationClock& clock = AnimationClock::shared());

    // Shows `name`. A name other than the one shown replaces it with the effect when
    // `animated`, else at once; the first name appears at once.
    void set(const QString& name, bool animated = true, bool reduceMotion = false);
    const QString& name() const { return m_name; }
    // The effect's progress, 0 at the change to 1 once the new symbol is in place.
    double progress() const { return m_progress.value(); }
    bool isReplacing() const { return m_progress.isAnimating(); }

    // Draws the symbol (or both, mid-effect) centred on `centre`.
    void draw(QPainter& painter, QPointF centre, const SymbolStyle& style) const;

private:
    QString m_name;
    QString m_previous;
    bool m_reduceMotion = false;
    AnimatedValue<double> m_progress;
};

} // namespace velmora
