#pragma once

#include "platform/NaturalScrolling.h"

#include <map>

namespace velmora::test {

// Devices' settings as a test sets them; a device not listed does not say.
class FakeNaturalScrolling final : public NaturalScrolling {
public:
    std::map<qint64, bool> devices;
    int questions = 0;

    std::optional<bool> isNatural(qint64 device) override {
        ++questions;
        if (const auto found = devices.find(device); found != devices.end()) return found->second;
        return std::nullopt;
    }
};

} // namespace velmora::test
