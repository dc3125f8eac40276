// The notch's surface: the outline filled with opaque black. Where a glass material
// exists the surface would cross-fade to glass while open; Linux has none, so the
// surface is the black fill alone and the glass layer is never made.
#pragma once

#include "notchui/NotchFrame.h"
#include "ui/ObservedItem.h"

#include <functional>

namespace velmora {

class NotchSurface final : public ObservedItem {
public:
    NotchSurface(std::function<NotchFrame()> frame, QGraphicsItem* parent);

protected:
    QRectF layout() override { return m_frame().rect(); }
    void draw(QPainter& painter) override;

private:
    std::function<NotchFrame()> m_frame;
};

} // namespace velmora
