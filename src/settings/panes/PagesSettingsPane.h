// The Pages pane of the settings window: the open notch's pages as a strip of chips in
// their order, each dragged sideways to move its page and switched on or off, and a link
// back to the default order.
#pragma once

#include "core/AppSettings.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QCheckBox;
class QPushButton;
class QVariantAnimation;

namespace velmora {

class Accessibility;

namespace pages_pane {

inline constexpr double kChipWidth = 76;
inline constexpr double kChipHeight = 102;
inline constexpr double kChipSpacing = 8;
// One slot: a chip and the spacing after it. Half of it is the drag threshold.
inline constexpr double kSlotPitch = kChipWidth + kChipSpacing;

QString title(NotchPage page);
QString symbol(NotchPage page);
// The chip's tooltip for a page and whether it is switched on.
QString help(NotchPage page, bool isOn);
// Writes the page's own switch; the player has none.
void setShown(AppSettings& settings, NotchPage page, bool on);

} // namespace pages_pane

// One page of the strip: badge, title and switch ("Always on" for the player). It shows
// what the strip gives it and never changes its own state.
class PageChip final : public QWidget {
    Q_OBJECT
public:
    PageChip(NotchPage page, AppSettings& settings, QWidget* parent = nullptr);

    NotchPage page() const { return m_page; }
    bool isOn() const { return m_isOn; }
    bool isHeld() const { return m_isHeld; }
    void setOn(bool on);
    void setHeld(bool held);
    // The switch, or nullptr for the player.
    QCheckBox* toggle() const { return m_toggle; }

    // The strip's accessibility actions for this chip.
    std::function<void(int offset)> onMove;

Q_SIGNALS:
    // Pointer events for the strip's drag: presses and moves in global points.
    void pressed(QPointF global);
    void dragged(QPointF global);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restyle();

    NotchPage m_page;
    bool m_isOn = true;
    bool m_isHeld = false;
    QCheckBox* m_toggle = nullptr;
};

// The chips in the order of `settings.pageOrder`, 8 pt apart. Dragging a chip past half a
// slot moves its page a slot at a time as the pointer goes; the neighbours slide past it.
class PageOrderStrip final : public QWidget {
    Q_OBJECT
public:
    explicit PageOrderStrip(AppSettings& settings, QWidget* parent = nullptr);

    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }

    // The drag of `page`'s chip: a change with the horizontal translation `t` in points
    // since the drag began, and its end.
    void dragChanged(NotchPage page, double t);
    void dragEnded();

    std::optional<NotchPage> dragging() const { return m_dragging; }
    double offset() const { return m_offset; }
    int moved() const { return m_moved; }

    PageChip* chip(NotchPage page) const;
    // Where the chip of the page at `index` rests (its frame's left edge, in the strip).
    double slotX(int index) const;
    // Ends every slide at once (tests and renders).
    void finishAnimations();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void place(bool animated);
    void slide(PageChip* chip, QPoint to);
    void moveHeld(int offset);

    AppSettings& m_settings;
    bool m_reduceMotion = false;
    std::optional<NotchPage> m_dragging;
    double m_offset = 0;
    int m_moved = 0;
    PageOrder m_order;
    std::map<NotchPage, PageChip*> m_chips;
    std::map<NotchPage, QPointer<QVariantAnimation>> m_slides;
    // Drag recognition per chip: where the pointer went down, and whether it moved 3 pt.
    QPointF m_pressAt;
    bool m_recognised = false;
};

class PagesSettingsPane final : public QWidget {
    Q_OBJECT
public:
    // `accessibility` supplies Reduce Motion for the strip's slides; none slides always.
    explicit PagesSettingsPane(AppSettings& settings, QWidget* parent = nullptr,
                               const Accessibility* accessibility = nullptr);

    PageOrderStrip* strip() const { return m_strip; }
    QPushButton* defaultOrderButton() const { return m_defaultOrder; }

private:
    PageOrderStrip* m_strip = nullptr;
    QPushButton* m_defaultOrder = nullptr;
};

} // namespace velmora
