#pragma once

#include "platform/Spaces.h"

namespace velmora {

// X11 window managers keep no per-display desktops that other programs can read as
// full-screen ones, so the desktop test has nothing to go on here; full-screen windows
// are told by their size alone (see X11WindowList).
class UnavailableSpaces final : public Spaces {
public:
    std::optional<QList<QVariantMap>> managedDisplaySpaces() const override { return std::nullopt; }
    std::optional<QString> displayUUID(std::uint32_t) const override { return std::nullopt; }
};

} // namespace velmora
