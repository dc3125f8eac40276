// Keeps the mouse wheel for scrolling a scroll area's content: a slider, pop-up or spin
// box inside it takes the wheel only once the user has chosen it (clicked it, or reached
// it with Tab or its label's shortcut) and while it keeps that focus; otherwise the wheel
// passes on and the area scrolls. Without this, wheeling down a settings pane changed
// every setting the pointer crossed on its way.
#pragma once

#include <QObject>

class QAbstractScrollArea;
class QWidget;

namespace velmora {

class WheelGuard final : public QObject {
public:
    // Guards every widget inside `area`'s viewport, those added later included. The guard
    // belongs to `area`.
    static WheelGuard* install(QAbstractScrollArea* area);

    // Whether `widget` changes a value when the wheel turns over it.
    static bool takesWheel(const QWidget* widget);
    // Whether the user chose `widget`, so that the wheel is its own.
    static bool isChosen(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QAbstractScrollArea* area);
    void watch(QWidget* widget);
};

} // namespace velmora
