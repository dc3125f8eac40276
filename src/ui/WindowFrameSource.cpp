#include "ui/WindowFrameSource.h"

#include <QEvent>

namespace velmora {

WindowFrameSource::WindowFrameSource(QWindow* window)
    : m_window(window) {
    if (window) window->installEventFilter(this);
}

WindowFrameSource::~WindowFrameSource() {
    if (m_window) m_window->removeEventFilter(this);
}

bool WindowFrameSource::requestFrame(std::function<void()> frame) {
    // A hidden or unexposed window gets no frame callbacks: the clock keeps its timer then.
    if (!m_window || !m_window->isExposed()) return false;
    m_frame = std::move(frame);
    m_window->requestUpdate();
    return true;
}

bool WindowFrameSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || !m_frame) return false;
    // A window that stops being exposed would never deliver the frame asked for: deliver
    // it now, and the clock's next request falls back to its timer.
    const bool lost = (event->type() == QEvent::Expose || event->type() == QEvent::Hide) &&
                      !m_window->isExposed();
    if (event->type() == QEvent::UpdateRequest || lost) std::exchange(m_frame, nullptr)();
    return false;
}

} // namespace velmora
