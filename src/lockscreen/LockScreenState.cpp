#include "lockscreen/LockScreenState.h"

#include "core/Log.h"
#include "platform/Accessibility.h"

namespace velmora {

LockScreenState::LockScreenState(const Accessibility* accessibility, AnimationClock& clock)
    : m_accessibility(accessibility)
    , m_motion(0, clock) {}

Animation LockScreenState::animation(bool reduceMotion) {
    return reduceMotion ? Animation::easeInOut(0.15) : Animation::spring(0.5, 0.86);
}

Animation LockScreenState::begin() {
    // Read at every change: the setting may have changed since the last one.
    const Animation animation =
        LockScreenState::animation(m_accessibility && m_accessibility->reduceMotion());
    m_transaction = animation;
    return animation;
}

void LockScreenState::expand(bool showingLyrics) {
    if (!m_isExpanded.peek() && willExpand) willExpand();
    const Animation animation = begin();
    m_isExpanded.set(true);
    m_showsLyrics.set(showingLyrics);
    // Supersedes a collapse still under way; its completion then finds the state expanded.
    m_motion.set(m_motion.target() + 1, animation);
}

void LockScreenState::collapse() {
    if (!m_isExpanded.peek()) return;
    if (willCollapse) willCollapse();
    const Animation animation = begin();
    m_isExpanded.set(false);
    m_motion.set(m_motion.target() + 1, animation, [this, collapse = ++m_collapses] {
        if (collapse == m_collapses && !m_isExpanded.peek() && didCollapse) didCollapse();
    });
}

void LockScreenState::toggleLyrics() {
    const bool on = !m_showsLyrics.peek();
    qCInfo(lcLockScreen, "Lock screen lyrics %s", on ? "on" : "off");
    begin();
    m_showsLyrics.set(on);
}

void LockScreenState::reset() {
    m_transaction.reset();
    m_isExpanded.set(false);
    // Ends any collapse under way without its completion: a reset is silent.
    ++m_collapses;
    m_motion.set(m_motion.target());
}

} // namespace velmora
