// The setup's page inside the open notch: a column of a fixed size for each step holding
// the step's view and, below it, a footer with the step dots and the buttons that move
// through the steps. Steps slide in from the side the move came from, and the column's
// size changes on the same spring.
#pragma once

#include "notch/SetupModel.h"
#include "setup/SetupSteps.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/Transition.h"

#include <memory>
#include <vector>

class QKeyEvent;

namespace velmora {

class TransitionHost;

// What a footer button does.
enum class FooterAction { next, back, chooseOff, chooseOn, finish, setUpLater };

struct FooterButton {
    QString label;
    SetupButton::Style style;
    FooterAction action;
    bool operator==(const FooterButton&) const = default;
};

// The footer of a step: the leading button, then the primary area from left to right.
struct SetupFooter {
    FooterButton leading;
    std::vector<FooterButton> primary;
    // The step's default: the primary area's last button (its main action, or the one
    // that moves on). Return presses it and Tab reaches it first.
    const FooterButton& defaultButton() const { return primary.back(); }
    // `anyAgentConnected` and `accessMissing` pick the agents' and the access step's labels.
    static SetupFooter at(SetupModel::Step step, bool anyAgentConnected, bool accessMissing);
};

// Tells a key's first press from the presses that repeat it while it is held. X repeats a
// held key as release and press pairs that share one timestamp, and Qt flags them as
// repeats only when the press is already in its queue as the release is handled, which
// on a loaded machine it often is not. So a press counts as a repeat when Qt says so,
// when the key is still down, or when it comes with the time of the key's last release.
class HeldKeys {
public:
    // Records the press; whether it is the key's first since it went down.
    bool press(const QKeyEvent& event);
    void release(const QKeyEvent& event);
    // Forgets every key: the window lost the keyboard, so releases go elsewhere.
    void clear() { m_keys.clear(); }

private:
    struct Key {
        quint32 id;
        bool down = false;
        // When it was last released, from the window system (0: not known).
        quint64 releasedAt = 0;
    };
    Key& key(const QKeyEvent& event);
    std::vector<Key> m_keys;
};

class SetupView final : public ObservedItem {
public:
    using Step = SetupModel::Step;
    static constexpr double footerHeight = 30, dotSpacing = 4;
    // The least room between the step dots and a footer button.
    static constexpr double dotsClearance = 10;

    // The column's size at a step.
    static QSizeF stepSize(Step step);
    // The page transition for the direction of the last move.
    static Transition pageTransition(bool goingBack, bool reduceMotion);
    static Animation stepAnimation(bool reduceMotion);
    // Step dots: the opacity of a slot's dot, and the row's spoken label.
    static double dotOpacity(int slot, int current) { return slot < current ? 0.55 : 0.22; }
    static QString dotsAccessibilityLabel(Step step);

    // `canOpenSettings`: whether the desktop can open the system's privacy panes.
    SetupView(std::shared_ptr<SetupModel> model, const SetupViewServices& services,
              bool canOpenSettings, QGraphicsItem* parent = nullptr);
    ~SetupView() override;

    SetupModel& model() const { return *m_model; }
    // The column's size on screen now.
    QSizeF size() const { return m_size.value(); }
    // The step's view on screen (the arriving one during a change).
    QGraphicsItem* page() const;
    TransitionHost* pages() const { return m_pages; }
    // The footer's buttons: the leading one, then the primary area's, left to right.
    std::vector<SetupButton*> footerButtons() const;
    SetupButton* footerButton(const QString& label) const;
    // The button Return presses; the same item from step to step, so a focus on it stays
    // on the default.
    SetupButton* defaultButton() const { return m_default; }
    QRectF dotsRect() const;

    // The controls Tab goes through, in order: the step's default button, the page's
    // controls, then the footer's other buttons from right to left. The way out of the
    // setup ("Set Up Later") comes last, so Tab and Space cannot take it by accident.
    std::vector<QGraphicsItem*> keyboardControls() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    // Return and Enter, seen by the scene before its focused item, press the focused button,
    // or the default where no button has the keyboard's focus; a held key presses once.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    QGraphicsItem* makePage(Step step);
    // Takes the keyboard back from a control of a page that leaves.
    void keepKeyboard();
    void run(FooterAction action);

    QMetaObject::Connection m_focusWatch;
    std::shared_ptr<SetupModel> m_model;
    SetupViewServices m_services;
    bool m_canOpenSettings;
    AnimatedValue<QSizeF> m_size;
    AnimatedValue<double> m_dot;
    class AccessibleArea* m_dotsArea;
    TransitionHost* m_pages;
    SetupButton* m_leading;
    // The primary area: on the steps that offer two, the button before the default; then
    // the default (last) button. Made in this order, so a screen reader reads them so.
    SetupButton* m_other;
    SetupButton* m_default;
    HeldKeys m_held;
    // Where the leading button ends and the primary area begins, from the last layout.
    double m_leadingRight = 0;
    double m_primaryLeft = 1e9;
};

} // namespace velmora
