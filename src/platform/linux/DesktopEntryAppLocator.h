#pragma once

#include "platform/AppLocator.h"

namespace velmora {

// Linux applications are known by their desktop entries. An application is found when
// a desktop entry whose file identifier is its reverse-domain bundle identifier
// ("<identifier>.desktop") lies in one of the XDG applications folders.
class DesktopEntryAppLocator final : public AppLocator {
public:
    std::optional<QUrl> applicationURL(const QString& bundleIdentifier) const override;
};

// The name a desktop entry gives its application (the `Name` key of its "Desktop Entry"
// group), or the entry's file name without ".desktop" when it has none or cannot be read.
QString applicationName(const QUrl& desktopEntry);

} // namespace velmora
