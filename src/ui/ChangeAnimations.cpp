#include "ui/ChangeAnimations.h"

namespace velmora {

ChangeAnimations::Decision ChangeAnimations::update() {
    Decision decision;
    // Every row refreshes, so that a value that changed along with an earlier row's is
    // not taken for a change again next time.
    for (Row& row : m_rows) {
        if (row.refresh() && !decision.changed) decision = {true, row.choose()};
    }
    return decision;
}

} // namespace velmora
