// Where a scene shows sets of audio bars now: one rectangle for each set that is visible
// and not faded out.
#pragma once

#include "player/AudioBarsView.h"

#include <QGraphicsScene>
#include <QRectF>

#include <vector>

namespace velmora::test {

inline std::vector<QRectF> shownBars(const QGraphicsScene& scene) {
    std::vector<QRectF> shown;
    for (QGraphicsItem* item : scene.items())
        if (dynamic_cast<AudioBarsLayerView*>(item) && item->isVisible() &&
            item->effectiveOpacity() > 0)
            shown.push_back(item->sceneBoundingRect());
    return shown;
}

} // namespace velmora::test
