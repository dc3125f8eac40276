// Finding an installed application by its identifier, and its icon.
#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// An image shared by reference: observers compare images by identity, not by pixels.
using SharedImage = std::shared_ptr<const QImage>;

class ApplicationIcons {
public:
    virtual ~ApplicationIcons() = default;
    // Where the application with this identifier is installed, or none.
    virtual std::optional<QString> applicationPath(const QString& bundleIdentifier) = 0;
    // The icon for the file at `path` (an application found above), or none.
    virtual SharedImage icon(const QString& path) = 0;
};

} // namespace velmora
