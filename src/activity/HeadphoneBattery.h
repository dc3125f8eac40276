// The battery levels of a pair of headphones, as the notch and the product card show them.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace velmora {

// Percentages (1 to 100 when read from a device); a level the device does not report
// is absent, never 0.
struct HeadphoneBattery {
    std::optional<qint64> left;
    std::optional<qint64> right;
    std::optional<qint64> chargingCase;
    std::optional<qint64> single;

    // The lower earbud, or the single cell when neither earbud reports. The case never
    // counts: it is not what the user is wearing.
    std::optional<qint64> lowest() const {
        if (left && right) return std::min(*left, *right);
        if (left || right) return left ? left : right;
        return single;
    }

    bool operator==(const HeadphoneBattery&) const = default;
};

} // namespace velmora
