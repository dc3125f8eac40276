// The user's accessibility display preferences, as views need them: reduce motion and
// reduce transparency. Both are observable, so views that read them redraw on a change.
#pragma once

#include "core/Observable.h"

namespace velmora {

class Accessibility {
public:
    virtual ~Accessibility() = default;

    bool reduceMotion() const { return m_reduceMotion.get(); }
    bool reduceTransparency() const { return m_reduceTransparency.get(); }

protected:
    Observable<bool> m_reduceMotion{false};
    Observable<bool> m_reduceTransparency{false};
};

} // namespace velmora
