// One buffer of a block of 32-bit float samples, as an audio capture hands it over.
#pragma once

#include <cstddef>

namespace velmora {

struct SampleBuffer {
    const float* data = nullptr;
    std::size_t byteSize = 0;
};

} // namespace velmora
