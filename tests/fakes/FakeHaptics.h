#pragma once

#include "platform/Haptics.h"

#include <vector>

namespace velmora::test {

// Records every pattern played.
class FakeHaptics final : public Haptics {
public:
    std::vector<HapticPattern> played;
    void perform(HapticPattern pattern) override { played.push_back(pattern); }
};

} // namespace velmora::test
