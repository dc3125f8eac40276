// The window server's desktops per display, where the platform can tell them.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace velmora {

class Spaces {
public:
    // The value of "type" in "Current Space" for a full-screen desktop.
    static constexpr int fullScreenSpaceType = 4;

    virtual ~Spaces() = default;
    // One entry per display: "Display Identifier" (the display's UUID string, or "Main"
    // when all displays share one set of desktops) and "Current Space", a map whose
    // "type" is an integer. None when the platform cannot say.
    virtual std::optional<QList<QVariantMap>> managedDisplaySpaces() const = 0;
    // The UUID string by which the entries above name a display; none when it has none.
    virtual std::optional<QString> displayUUID(std::uint32_t displayID) const = 0;
};

} // namespace velmora
