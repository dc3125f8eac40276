#pragma once

#include "platform/DisplayBrightness.h"

namespace velmora::test {

// A built-in display whose level a test sets; reads and writes can be made to fail.
class FakeDisplayBrightness final : public DisplayBrightness {
public:
    std::optional<QString> display = QStringLiteral("panel");
    float level = 0.5f;
    bool readFails = false;
    bool writeFails = false;
    int writes = 0;

    std::optional<QString> builtInDisplay() const override { return display; }
    std::optional<float> brightness(const QString& name) const override {
        if (readFails || name != display) return std::nullopt;
        return level;
    }
    bool setBrightness(const QString& name, float value) override {
        if (writeFails || name != display) return false;
        ++writes;
        level = value;
        return true;
    }
};

} // namespace velmora::test
