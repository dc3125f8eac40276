// Turns the raw sound of the system output into four band levels and a signal flag,
// about 30 times a second. Owned by one running tap and used on its queue only.
#pragma once

#include "platform/SampleBuffer.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

class SpectrumAnalyzer final {
public:
    struct Output {
        std::vector<float> levels; // one per band, bass first, each 0...1
        bool hasSignal = false;
        bool operator==(const Output&) const = default;
    };

    static constexpr int fftLength = 1024;
    static constexpr int binCount = fftLength / 2;
    static constexpr std::array<double, 5> bandEdges{40, 160, 500, 1600, 6000};
    static constexpr std::array<float, 4> bandTilt{0, 5, 10, 15};
    static constexpr float startingPeak = -120.0f;

    SpectrumAnalyzer(double sampleRate, int channelCount, bool isInterleaved,
                     double updatesPerSecond);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Takes one block (the buffers of one buffer list); returns an output when an
    // output period has just been completed.
    std::optional<Output> process(std::span<const SampleBuffer> buffers);

    int samplesPerOutput() const { return m_samplesPerOutput; }
    int samplesSinceOutput() const { return m_samplesSinceOutput; }
    float peak() const { return m_peak; }
    const std::vector<float>& levels() const { return m_levels; }
    // The FFT bins (lo, hi, both included) that band `band` averages.
    std::pair<int, int> bandBins(int band) const;

private:
    void write(const float* samples, int count);
    Output analyze();
    void smooth(const std::vector<float>& targets);

    int m_bandCount = 4;
    double m_sampleRate;
    int m_channelCount;
    bool m_isInterleaved;
    int m_samplesPerOutput;
    struct Plan;
    Plan* m_setup = nullptr; // absent when FFTW could not make the plan
    std::vector<float> m_window;
    std::vector<float> m_history;
    int m_writeIndex = 0;
    std::vector<float> m_mono;
    int m_samplesSinceOutput = 0;
    std::vector<float> m_real;
    std::vector<float> m_imag;
    std::vector<float> m_magnitudes;
    float m_peak = startingPeak;
    std::vector<float> m_levels;
};

} // namespace velmora
