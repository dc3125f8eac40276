// Frames paced by a window's display, so motion follows the display's own rate (60, 120
// or 144 Hz) instead of a fixed timer. Where the display system calls back for frames
// (Wayland) each requested frame is a QWindow::requestUpdate(), delivered when the
// window's UpdateRequest arrives. X11 has none: Qt's requestUpdate() there is a 5 ms
// timer, which would run motion at 200 frames a second, so frames come one refresh
// interval of the window's screen after the last.
//
// A panel attaches one to the shared animation clock while its notch is shown:
//     AnimationClock::shared().setFrameSource(&panelFrames);
// and unsets it (setFrameSource(nullptr)) before the window goes away.
#pragma once

#include "ui/AnimationClock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace velmora {

class WindowFrameSource final : public QObject, public FrameSource {
public:
    explicit WindowFrameSource(QWindow* window);
    ~WindowFrameSource() override;

    bool requestFrame(std::function<void()> frame) override;
    void cancelFrame() override;

    // Whether frames come from the display system's callbacks rather than a timer.
    bool usesFrameCallbacks() const { return m_callbacks; }
    // The time between two frames on the window's screen now.
    double refreshInterval() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void deliver();

    QPointer<QWindow> m_window;
    std::function<void()> m_frame;
    bool m_callbacks;
    QTimer m_timer;
    QElapsedTimer m_sinceFrame;
};

} // namespace velmora
