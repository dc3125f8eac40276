#include "platform/LockScreenSpace.h"

#include "core/Log.h"

#include <QWidget>

namespace velmora {

namespace {
const char* const unavailable =
    "No window can go above the screen locker; nothing shows on the lock screen";
} // namespace

WindowServerSpace::WindowServerSpace(Calls calls)
    : m_calls(std::move(calls)) {}

std::optional<std::int32_t> WindowServerSpace::makeSpace() {
    if (!m_calls.mainConnectionID || !m_calls.spaceCreate || !m_calls.spaceSetAbsoluteLevel ||
        !m_calls.showSpaces)
        return std::nullopt;
    m_connection = m_calls.mainConnectionID();
    const std::int32_t space = m_calls.spaceCreate(m_connection, 1, 0);
    // No space: the next window tries again.
    if (space == 0) return std::nullopt;
    m_calls.spaceSetAbsoluteLevel(m_connection, space, absoluteLevel);
    m_calls.showSpaces(m_connection, {space});
    m_space = space;
    return space;
}

bool WindowServerSpace::isAvailable() const {
    return m_calls.mainConnectionID && m_calls.spaceCreate && m_calls.spaceSetAbsoluteLevel &&
           m_calls.showSpaces && m_calls.addWindowsAndRemoveFromSpaces;
}

bool WindowServerSpace::add(QWidget& window) {
    // The window gets its native number only when it can be moved at all.
    if (!m_calls.addWindowsAndRemoveFromSpaces) return add(qint64(0));
    return add(qint64(window.winId()));
}

bool WindowServerSpace::add(qint64 windowNumber) {
    if (!m_calls.addWindowsAndRemoveFromSpaces) {
        qCCritical(lcLockScreen, "%s", unavailable);
        return false;
    }
    const std::optional<std::int32_t> space = m_space ? m_space : makeSpace();
    if (!space) {
        qCCritical(lcLockScreen, "%s", unavailable);
        return false;
    }
    const std::int32_t status =
        m_calls.addWindowsAndRemoveFromSpaces(m_connection, *space, {windowNumber}, 7);
    // A refused move leaves the window where it was: it would not show on the lock screen.
    if (status == 0)
        qCInfo(lcLockScreen, "Window %lld handed to lock screen space %d (%d)",
               static_cast<long long>(windowNumber), *space, status);
    else
        qCWarning(lcLockScreen, "Window %lld handed to lock screen space %d (%d)",
                  static_cast<long long>(windowNumber), *space, status);
    return status == 0;
}

} // namespace velmora
