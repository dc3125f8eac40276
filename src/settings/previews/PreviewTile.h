// A selectable picture tile: a live miniature in a rounded frame with a shadow and a
// selection ring, and below it a caption with a check mark. The whole tile is the hit
// area; a click, Space or Return runs `select`. Every change of the selection moves the
// ring, the shadow, the mark and the title's weight over 0.2 s.
#pragma once

#include "settings/previews/PreviewItem.h"
#include "ui/AnimatedValue.h"

#include <functional>

namespace velmora {

class PreviewTile : public ObservedItem {
public:
    static constexpr double cornerRadius = 12;
    static constexpr double captionGap = 8;
    static constexpr double captionHeight = 16;
    static constexpr double titleSize = 12;
    static constexpr double symbolSize = 13;

    // Takes ownership of `preview`.
    PreviewTile(QString title, bool isSelected, std::function<void()> select, PreviewItem* preview,
                AnimationClock& clock = AnimationClock::shared(), QGraphicsItem* parent = nullptr);

    void setWidth(double width) { m_width.set(width); }
    // A fixed height for the miniature; none asks the miniature for its height.
    void setPreviewHeight(std::optional<double> height) { m_previewHeight.set(height); }
    void setSelected(bool isSelected);
    void setTitle(const QString& title) { m_title.set(title); }

    QString title() const { return m_title.peek(); }
    bool isSelected() const { return m_selected.target() > 0.5; }
    PreviewItem* preview() const { return m_preview; }
    // How far the selected look has come (0 to 1).
    double selectionProgress() const { return m_selected.value(); }
    // Runs `select`, as a click does.
    void activate();
    // Called with -1 or +1 when Left or Right is pressed on the focused tile.
    std::function<void(int)> onArrow;

    // The miniature's frame and the tile's height at a width.
    QRectF previewRect() const;
    double heightForWidth(double width) const;
    // The whole stack, gaps included: the hit area.
    QPainterPath shape() const override;

    // The tile's accessibility: one button labelled with the title, selected while chosen.
    QString accessibilityLabel() const { return title(); }
    bool accessibilityIsButton() const { return true; }
    bool accessibilityIsSelected() const { return isSelected(); }

    // The look for a selection progress: border width and shadow.
    static double borderWidth(double selected) { return 1 + 2 * selected; }
    static double shadowOpacity(double selected) { return 0.08 + 0.10 * selected; }
    static double shadowRadius(double selected) { return 4 + 4 * selected; }
    // The caption's symbol for a selection.
    static QString symbolName(bool isSelected) {
        return isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    }
    // The title as drawn in `width`: on one line, elided when too long.
    static QString fittedTitle(const QString& title, bool isSelected, double width);
    // Tiles inside `item` draw their captions and borders with `palette` (a picker on the
    // black notch is given light text).
    static void usePalette(QGraphicsItem& item, const QPalette& palette);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double previewHeightFor(double width) const;
    QPalette palette() const;
    static constexpr int paletteKey = 0x7e11;

    Observable<QString> m_title;
    std::function<void()> m_select;
    PreviewItem* m_preview;
    QGraphicsItem* m_clip;
    QGraphicsItem* m_border;
    Observable<double> m_width{0};
    Observable<std::optional<double>> m_previewHeight;
    Observable<bool> m_hasFocus{false};
    AnimatedValue<double> m_selected;
};

} // namespace velmora
