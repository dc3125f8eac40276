// Installed applications and their icons, as a test sets them; counts the look-ups.
#pragma once

#include "platform/ApplicationIcons.h"

#include <QMap>

namespace velmora::test {

class FakeApplicationIcons final : public ApplicationIcons {
public:
    // Installs an application with this identifier and icon.
    void install(const QString& bundleIdentifier, SharedImage image) {
        m_paths[bundleIdentifier] = QStringLiteral("/apps/") + bundleIdentifier;
        m_icons[m_paths[bundleIdentifier]] = std::move(image);
    }

    std::optional<QString> applicationPath(const QString& bundleIdentifier) override {
        ++lookups;
        if (!m_paths.contains(bundleIdentifier)) return std::nullopt;
        return m_paths.value(bundleIdentifier);
    }
    SharedImage icon(const QString& path) override { return m_icons.value(path); }

    int lookups = 0;

private:
    QMap<QString, QString> m_paths;
    QMap<QString, SharedImage> m_icons;
};

} // namespace velmora::test
