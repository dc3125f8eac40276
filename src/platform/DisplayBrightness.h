// The brightness of the built-in display's backlight.
#pragma once

#include <QString>

#include <optional>

namespace velmora {

class DisplayBrightness {
public:
    virtual ~DisplayBrightness() = default;

    // The built-in display, as the platform names it; none without one (a desktop
    // computer, or a notebook with its lid closed).
    virtual std::optional<QString> builtInDisplay() const = 0;
    // Its brightness from 0 to 1; none when it cannot be read.
    virtual std::optional<float> brightness(const QString& display) const = 0;
    // Answers whether the level was set.
    virtual bool setBrightness(const QString& display, float level) = 0;
};

} // namespace velmora
