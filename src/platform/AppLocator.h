// Finds where an installed desktop application lives, by its bundle identifier.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

class AppLocator {
public:
    virtual ~AppLocator() = default;
    // The location of the application known by `bundleIdentifier`, or nothing when it
    // is not installed. Main thread only.
    virtual std::optional<QUrl> applicationURL(const QString& bundleIdentifier) const = 0;
};

} // namespace velmora
