#include "ui/WindowFrameSource.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace velmora {

WindowFrameSource::WindowFrameSource(QWindow* window)
    : m_window(window)
    , m_callbacks(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    if (window) window->installEventFilter(this);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { deliver(); });
}

WindowFrameSource::~WindowFrameSource() {
    if (m_window) m_window->removeEventFilter(this);
}

double WindowFrameSource::refreshInterval() const {
    const QScreen* screen = m_window ? m_window->screen() : nullptr;
    const double rate = screen ? screen->refreshRate() : 0;
    return 1.0 / (rate >= 1 ? rate : 60.0);
}

bool WindowFrameSource::requestFrame(std::function<void()> frame) {
    // A hidden or unexposed window gets no frame callbacks: the clock keeps its timer then.
    if (!m_window || !m_window->isExposed()) return false;
    m_frame = std::move(frame);
    if (m_callbacks) {
        m_window->requestUpdate();
    } else if (!m_timer.isActive()) {
        const double since = m_sinceFrame.isValid() ? m_sinceFrame.nsecsElapsed() / 1e9 : 1;
        const double wait = std::max(0.0, refreshInterval() - since);
        m_timer.start(int(std::lround(wait * 1000)));
    }
    return true;
}

void WindowFrameSource::cancelFrame() {
    m_frame = nullptr;
    m_timer.stop();
}

void WindowFrameSource::deliver() {
    if (!m_frame) return;
    m_sinceFrame.start();
    std::exchange(m_frame, nullptr)();
}

bool WindowFrameSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || !m_frame) return false;
    // A window that stops being exposed would never deliver the frame asked for: deliver
    // it now, and the clock's next request falls back to its timer.
    const bool lost = (event->type() == QEvent::Expose || event->type() == QEvent::Hide) &&
                      !m_window->isExposed();
    if (lost) {
        m_timer.stop();
        deliver();
        return false;
    }
    if (event->type() != QEvent::UpdateRequest || !m_callbacks) return false;
    deliver();
    // A widget's window answers its own UpdateRequest by repainting the whole widget,
    // while the widgets post theirs to the widget for just what they dirtied: the frame
    // the clock asked for is the clock's alone there. Other windows draw on it.
    return m_window->inherits("QWidgetWindow");
}

} // namespace velmora
