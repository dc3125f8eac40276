/*
 * Runs frames one at a time, each asking for the next only while tickers or queued calls remain. A
 * frame runs the next-frame calls, then the tickers, then the end calls. The frame source paces it
 * when it accepts the request, otherwise a single scheduled task does. Stopping a ticker only
 * blanks its slot, and the frame removes blanks after its walk.
 */
#include "ui/AnimationClock.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {
// Not owned; while null, shared() uses the app's clock.
AnimationClock* installed = nullptr;
}

AnimationClock::AnimationClock(Scheduler& scheduler, Duration frameInterval)
    : m_scheduler(scheduler)
    , m_interval(frameInterval) {}

AnimationClock::~AnimationClock() {
    // Keeps shared() from returning a destroyed clock.
    if (installed == this) installed = nullptr;
    if (m_source) m_source->cancelFrame();
}

AnimationClock& AnimationClock::shared() {
    if (installed) return *installed;
    static AnimationClock app(BootTimeScheduler::shared());
    return app;
}

void AnimationClock::setShared(AnimationClock* clock) {
    installed = clock;
}

void AnimationClock::start(AnimationTicker* ticker) {
    if (std::find(m_tickers.begin(), m_tickers.end(), ticker) == m_tickers.end())
        m_tickers.push_back(ticker);
    if (!isRunning()) requestNextFrame();
}

void AnimationClock::atNextFrame(std::function<void()> fn) {
    m_frameCalls.push_back(std::move(fn));
    if (!isRunning()) requestNextFrame();
}

void AnimationClock::atFrameEnd(std::function<void()> fn) {
    m_endCalls.push_back(std::move(fn));
    // Within a frame no request is needed, since that frame drains these calls before it ends.
    if (!m_inFrame && !isRunning()) requestNextFrame();
}

void AnimationClock::setFrameSource(FrameSource* source) {
    if (source == m_source) return;
    // Read before the cancelling below, which clears the very state isRunning() looks at.
    const bool running = isRunning();
    if (m_source) m_source->cancelFrame();
    m_sourcePending = false;
    m_nextFrame.cancel();
    m_source = source;
    if (running) requestNextFrame();
}

void AnimationClock::requestNextFrame() {
    // The callback clears the pending flag before frame(), so that isRunning() is false and the
    // frame can request its successor.
    if (m_source && m_source->requestFrame([this] {
            m_sourcePending = false;
            frame();
        })) {
        m_sourcePending = true;
        return;
    }
    m_nextFrame = m_scheduler.after(m_interval, [this] { frame(); });
}

void AnimationClock::stop(AnimationTicker* ticker) {
    // Only cleared here: a frame in progress may be walking the list.
    std::replace(m_tickers.begin(), m_tickers.end(), ticker,
                 static_cast<AnimationTicker*>(nullptr));
}

std::size_t AnimationClock::activeCount() const {
    return m_tickers.size() - std::count(m_tickers.begin(), m_tickers.end(), nullptr);
}

void AnimationClock::frame() {
    ++m_frames;
    m_inFrame = true;
    // Calls asked for during these run at the frame after.
    for (auto& call : std::exchange(m_frameCalls, {}))
        call();
    // One instant is shared by the tickers of this frame, which keeps their motions in step.
    const Instant now = m_scheduler.now();
    // Tickers started during the frame are appended and get their first tick next time.
    const std::size_t count = m_tickers.size();
    // Walks by index because a tick may start another ticker, and the append can reallocate the
    // list.
    for (std::size_t i = 0; i < count; ++i) {
        AnimationTicker* ticker = m_tickers[i];
        // The slot is compared again because the ticker may have stopped itself during its tick.
        if (ticker && !ticker->tick(now) && m_tickers[i] == ticker) m_tickers[i] = nullptr;
    }
    std::erase(m_tickers, nullptr);
    m_inFrame = false;
    // Calls asked for during these run at the end of the frame after.
    for (auto& call : std::exchange(m_endCalls, {}))
        call();
    // A start() made during the frame may already have requested the next one; the check avoids a
    // second request.
    if ((!m_tickers.empty() || !m_frameCalls.empty() || !m_endCalls.empty()) && !isRunning())
        requestNextFrame();
}

} // namespace velmora
