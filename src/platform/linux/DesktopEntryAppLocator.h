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

} // namespace velmora
