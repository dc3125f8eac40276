// Synthetic sound for the visualizer's tests.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace velmora::test {

// `frames` frames of a sine, the same in each of `channels` interleaved channels,
// continuing from frame `from`.
inline std::vector<float> sine(double frequency, double sampleRate, int frames, float amplitude,
                               int channels = 1, long from = 0) {
    std::vector<float> samples;
    samples.reserve(std::size_t(frames) * channels);
    for (long n = from; n < from + frames; ++n) {
        const float value =
            amplitude *
            float(std::sin(2.0 * std::numbers::pi * frequency * double(n) / sampleRate));
        for (int c = 0; c < channels; ++c)
            samples.push_back(value);
    }
    return samples;
}

} // namespace velmora::test
