// The look the setup's pages share: the title block at the top of a step, the setup's
// capsule buttons (white for the main action, translucent, quiet text, and the access
// cards' two looks), the selectable picture card and the switch row.
#pragma once

#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/TextStyle.h"

#include <QColor>
#include <QStringList>

#include <functional>

namespace velmora {

class AccessibleArea;
class ClickTarget;

// Draws one line of text in `color`, its box's left edge at `left` and its box centred on
// `centreY`.
void drawTextLine(QPainter& painter, const TextStyle& style, const QColor& color, double left,
                  double centreY, const QString& text);
// `text` cut with an ellipsis to fit `width` in `style`.
QString elidedText(const TextStyle& style, const QString& text, double width);
// `text` broken into lines at spaces so that each fits `width` (a word longer than the
// width gets a line of its own).
QStringList wrappedLines(const TextStyle& style, const QString& text, double width);
// Runs `apply` now and after anything it read changes, while `item` exists.
void followWhileAlive(QGraphicsObject* item, std::function<void()> apply);

// A step's title (one line, shrinking to 0.8 of its size before it is cut) over its
// subtitle (dim, centred, wrapped onto as many lines as it needs).
class StepHeader final : public ObservedItem {
public:
    static constexpr double spacing = 4, minimumTitleScale = 0.8;
    static TextStyle titleStyle() { return {17, QFont::DemiBold}; }
    static TextStyle subtitleStyle() { return {12, QFont::Normal}; }

    StepHeader(QString title, QString subtitle, QGraphicsItem* parent = nullptr,
               AnimationClock& clock = AnimationClock::shared());
    void setWidth(double width);
    // Once the header is shown, the old texts fade out before the new ones fade in.
    void setTexts(QString title, QString subtitle);
    double crossFade() const { return m_fade.value(); }

    // How the title fits `width`: its scale and the text drawn at that scale.
    struct TitleFit {
        double scale = 1;
        QString text;
    };
    static TitleFit fitTitle(const QString& title, double width);
    TitleFit titleFit() const { return fitTitle(m_title, m_width); }
    QStringList subtitleLines() const;
    double height() const;
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    QString m_title, m_subtitle;
    double m_width = 300;
    // The texts shown before the last change, fading out as the new ones fade in.
    QString m_previousTitle, m_previousSubtitle;
    AnimatedValue<double> m_fade;
    // What a screen reader reads: the title as a heading, the subtitle as text.
    AccessibleArea* m_titleArea;
    AccessibleArea* m_subtitleArea;
};

// The setup by keyboard: Tab and Shift+Tab move among its controls (SetupView), Space
// presses the one with the focus and Return the step's default button (SetupView), and a
// control that Tab brought the focus to wears a ring inside its edge (a click gives the
// focus without one).
namespace setup_keys {
// Whether `event` presses a focused control.
bool presses(const QKeyEvent& event);
// Whether the focus came from Tab or Shift+Tab.
bool byKeyboard(Qt::FocusReason reason);
// The ring, `width` wide, along the inside of the rounded rectangle `rect`.
void drawFocusRing(QPainter& painter, const QRectF& rect, double radius, double width = 2);
} // namespace setup_keys

// A control of the setup that Tab reaches: Space presses it, and a ring shows
// while the focus came from Tab.
class SetupControl : public ObservedItem {
public:
    explicit SetupControl(QGraphicsItem* parent = nullptr);
    // Whether the focus ring shows.
    bool showsFocusRing() const { return m_ring.get(); }

protected:
    // What Space does; false when the control takes no press now.
    virtual bool pressByKey() = 0;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Observable<bool> m_ring{false};
};

// A capsule (or plain text) button of the setup.
class SetupButton final : public SetupControl {
public:
    enum class Style {
        primary,         // white capsule, black text: the step's main action
        secondary,       // translucent capsule, white text
        quiet,           // dimmed text alone
        accessProminent, // the access cards' white capsule
        accessPlain,     // the access cards' translucent capsule
    };
    static TextStyle labelStyle(Style style);
    // Left and right inset of the label, and the least size.
    static double inset(Style style);
    static QSizeF minimumSize(Style style);
    static QSizeF sizeFor(Style style, const QString& label);
    // The capsule's white opacity (0 for the quiet style) and the label's colour.
    static double fillOpacity(Style style, bool pressed);
    static QColor labelColor(Style style, bool pressed);

    SetupButton(QString label, Style style, std::function<void()> action,
                QGraphicsItem* parent = nullptr);

    void setLabel(QString label);
    void setStyle(Style style);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // A disabled button ignores clicks; its owner dims it.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    const QString& label() const { return m_label.get(); }
    Style style() const { return m_style.get(); }
    QSizeF size() const { return sizeFor(style(), label()); }
    bool isPressed() const { return m_pressed.get(); }
    // What a click does (also used by tests and keyboard paths).
    void click();
    QPainterPath shape() const override;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    bool pressByKey() override;

private:
    Observable<QString> m_label;
    Observable<Style> m_style;
    Observable<bool> m_pressed{false};
    std::function<void()> m_action;
    bool m_enabled = true;
};

// A selectable card: a small picture over a one-line caption. It never changes its own
// selection: `isSelected` is read again (under observation) after `select` ran.
class SetupChoice final : public SetupControl {
public:
    using Picture = std::function<void(QPainter&, const QRectF&)>;
    static constexpr double pictureHeight = 28, spacing = 7, verticalPadding = 10,
                            cornerRadius = 14;
    static TextStyle titleStyle(bool selected) {
        return {12, selected ? QFont::DemiBold : QFont::Medium};
    }
    // Fill, border and caption opacity of a card `selection` of the way selected.
    static double fillOpacity(double selection) { return 0.06 + 0.09 * selection; }
    static double borderOpacity(double selection) { return 0.55 * selection; }
    static double titleOpacity(double selection) { return 0.7 + 0.3 * selection; }

    SetupChoice(QString title, std::function<bool()> isSelected, std::function<void()> select,
                Picture picture, AnimationClock& clock, QGraphicsItem* parent = nullptr);
    void setSize(QSizeF size);
    double height() const { return verticalPadding * 2 + pictureHeight + spacing + 15; }
    // 0 when not selected, 1 when selected, in between while the selection moves.
    double selection() const { return m_selection.value(); }
    bool isSelected() const { return m_isSelected(); }
    QString shownTitle() const;
    void click();

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    bool pressByKey() override;

private:
    QString m_title;
    std::function<bool()> m_isSelected;
    std::function<void()> m_select;
    Picture m_picture;
    AnimatedValue<double> m_selection;
    QSizeF m_size{120, 70};
};

// A rounded row with a title at the left and a small switch at the right, bound to a
// value through a getter and a setter; a click on the switch writes at once.
class SetupSwitchRow final : public SetupControl {
public:
    static constexpr double height = 30, padding = 12, cornerRadius = 10;
    static constexpr QSizeF switchSize{26, 15};
    static TextStyle titleStyle() { return {12.5, QFont::Medium}; }

    SetupSwitchRow(QString title, std::function<bool()> isOn, std::function<void(bool)> setOn,
                   QGraphicsItem* parent = nullptr);
    void setWidth(double width);
    bool isOn() const { return m_isOn(); }
    QRectF switchRect() const;
    // What a click on the switch does.
    void toggle();

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    bool pressByKey() override;

private:
    QString m_title;
    std::function<bool()> m_isOn;
    std::function<void(bool)> m_setOn;
    ClickTarget* m_target;
    double m_width = 300;
};

} // namespace velmora
