// The displays of the desktop, as the notch machinery needs them.
#pragma once

#include "core/Geometry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

struct ScreenInfo {
    // Stable 32-bit identifier that survives restarts; absent when none can be made.
    std::optional<std::uint32_t> displayID;
    // Frames in global points, bottom-left origin (see Geometry.h).
    Rect frame;
    Rect visibleFrame;
    QString name;
    // The display this one mirrors, if it mirrors one.
    std::optional<std::uint32_t> mirrors;
    // A camera housing cut into the top edge: its inset and the menu-bar areas beside it.
    double safeAreaTopInset = 0;
    std::optional<Rect> auxiliaryTopLeftArea;
    std::optional<Rect> auxiliaryTopRightArea;

    bool operator==(const ScreenInfo&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // The screens in the platform's order: the one with the menu bar first.
    virtual std::vector<ScreenInfo> screens() const = 0;
    // Called on the main thread after screens are added, removed or change geometry.
    std::function<void()> onChange;
    // Further listeners of the same changes (the edge HUD follows the screens too), told
    // after onChange. A listener that outlives its owner must check its own guard.
    void addListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }

protected:
    // Tells onChange and every listener; implementations call this on a change.
    void changed() const {
        if (onChange) onChange();
        for (const auto& listener : m_listeners)
            listener();
    }

private:
    std::vector<std::function<void()>> m_listeners;
};

} // namespace velmora
