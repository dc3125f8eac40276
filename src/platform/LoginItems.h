// The desktop's list of programs started at login, for the app itself.
#pragma once

#include <QString>

#include <optional>

namespace velmora {

class LoginItems {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItems() = default;

    virtual Status status() const = 0;
    // Each returns the failure's description for the user, or nothing on success.
    virtual std::optional<QString> registerApp() = 0;
    virtual std::optional<QString> unregisterApp() = 0;
};

} // namespace velmora
