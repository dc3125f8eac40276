/*
 * Carries out the login switch, storing the error (none on success, clearing an old one) before
 * the reread status.
 */
#include "platform/LaunchAtLogin.h"

namespace velmora {

LaunchAtLogin::LaunchAtLogin(LoginItems& items)
    : m_items(items)
    , m_status(items.status()) {}

void LaunchAtLogin::setEnabled(bool enabled) {
    m_lastError.set(enabled ? m_items.registerApp() : m_items.unregisterApp());
    m_status.set(m_items.status());
}

} // namespace velmora
