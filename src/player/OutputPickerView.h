// The outputs page of the open notch: "Audio Output" with a close button, and a short
// scrolling list of the output devices with the default one checked. A click on a device
// makes it the default output at once and closes the page 0.35 s later.
#pragma once

#include "player/PlayerComponents.h"
#include "status/AudioOutputController.h"

#include <functional>
#include <vector>

namespace velmora {

class AccessibleArea;

class OutputPickerView final : public ObservedItem {
public:
    OutputPickerView(AudioOutputController& outputs, std::function<void()> onClose,
                     Scheduler& scheduler, QGraphicsItem* parent = nullptr);

    void setWidth(double width) { m_width.set(width); }

    static constexpr double rowHeight = 26;
    static constexpr double rowSpacing = 2;
    static constexpr double headerHeight = 22;
    static constexpr double headerSpacing = 6;
    static constexpr double closeDelay = 0.35;
    // 26 points per row and 2 between, for one to five rows (more scroll).
    static double listHeight(std::size_t deviceCount);

    // Where the close button and row `k` lie (row frames before scrolling).
    QRectF closeButtonFrame() const;
    SymbolButton& closeButton() const { return *m_close; }
    QRectF rowFrame(int k) const;
    double scrollOffset() const { return m_offset.get(); }

    // A click on a device row.
    void choose(const AudioOutputDevice& device);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void drawRow(QPainter& painter, const AudioOutputDevice& device, const QRectF& frame,
                 bool current);
    double listTop() const { return headerHeight + headerSpacing; }

    AudioOutputController& m_outputs;
    std::function<void()> m_onClose;
    Scheduler& m_scheduler;
    Observable<double> m_width{440};
    Observable<double> m_offset{0};
    SymbolButton* m_close;
    AccessibleArea* m_title;
    std::vector<AccessibleArea*> m_rows;
};

} // namespace velmora
