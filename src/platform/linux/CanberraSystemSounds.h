#pragma once

#include "platform/SystemSounds.h"

#include <memory>

namespace velmora {

// Named sounds from the freedesktop sound theme, played through libcanberra (and so
// through the desktop's sound server). The design's sound names stand for theme events;
// a name exists when its event has a file in the theme. There is no tone library here.
class CanberraSystemSounds final : public SystemSounds {
public:
    CanberraSystemSounds();
    ~CanberraSystemSounds() override;

    std::shared_ptr<SystemSound> named(const QString& name) override;
    std::shared_ptr<SystemSound> fromFile(const QString& path) override;
    std::optional<QString> alertToneFolder() const override { return std::nullopt; }

    // The theme event that a sound name stands for, or none for a name we don't know.
    static std::optional<QString> eventID(const QString& name);
    // The file of a theme event, searched in the XDG data folders, or none.
    static std::optional<QString> themeFile(const QString& eventID);

    struct Context;

private:
    std::shared_ptr<Context> m_context;
};

} // namespace velmora
