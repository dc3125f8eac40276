// Frames paced by a window's display: each requested frame is a QWindow::requestUpdate(),
// delivered when the window's UpdateRequest arrives, so motion follows the display's own
// rate (60, 120 or 144 Hz) instead of a fixed timer. The event is passed on untouched.
//
// A panel attaches one to the shared animation clock while its notch is shown:
//     AnimationClock::shared().setFrameSource(&panelFrames);
// and unsets it (setFrameSource(nullptr)) before the window goes away.
#pragma once

#include "ui/AnimationClock.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace velmora {

class WindowFrameSource final : public QObject, public FrameSource {
public:
    explicit WindowFrameSource(QWindow* window);
    ~WindowFrameSource() override;

    bool requestFrame(std::function<void()> frame) override;
    void cancelFrame() override { m_frame = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_frame;
};

} // namespace velmora
