// The app's login item as the setup and the settings see it: its status, the last
// failure and a switch. A failed change is shown only through `lastError`; the status
// is read again after every change, and otherwise only when someone writes a fresh
// reading (the settings window when shown, the start of the first-run setup).
#pragma once

#include "core/Observable.h"
#include "platform/LoginItems.h"

#include <QString>

#include <optional>

namespace velmora {

class LaunchAtLogin final {
public:
    using Status = LoginItems::Status;

    explicit LaunchAtLogin(LoginItems& items);
    LaunchAtLogin(const LaunchAtLogin&) = delete;
    LaunchAtLogin& operator=(const LaunchAtLogin&) = delete;

    Status status() const { return m_status.get(); }
    void setStatus(Status status) { m_status.set(status); }
    std::optional<QString> lastError() const { return m_lastError.get(); }
    void setLastError(std::optional<QString> error) { m_lastError.set(std::move(error)); }
    bool isEnabled() const { return status() == Status::enabled; }

    // Registers (true) or unregisters (false) the app, then reads the status again.
    void setEnabled(bool enabled);
    // The system's current status, for callers that refresh before showing it.
    Status systemStatus() const { return m_items.status(); }

private:
    LoginItems& m_items;
    Observable<Status> m_status;
    Observable<std::optional<QString>> m_lastError;
};

} // namespace velmora
