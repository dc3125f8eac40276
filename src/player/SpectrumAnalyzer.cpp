#include "player/SpectrumAnalyzer.h"
#include "core/LoadedLibrary.h"

#include "core/Log.h"

#include <fftw3.h>


#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <numbers>

namespace velmora {

namespace {

// FFTW loads when the first analyzer is made (music playing with the bars shown), not
// with the program: each library costs memory in every process that loads it.
// The calls below go through these pointers, which carry the functions' own names.
#define VELMORA_FFTW_FUNCTIONS(F) \
    F(fftwf_alloc_complex) \
    F(fftwf_alloc_real) \
    F(fftwf_destroy_plan) \
    F(fftwf_execute) \
    F(fftwf_free) \
    F(fftwf_plan_dft_r2c_1d)

VELMORA_FFTW_FUNCTIONS(VELMORA_LIBRARY_POINTER)

// Loads the library (the ABI of the headers here) once for the process; whether it is
// there.
bool loadFftw() {
    static const bool loaded =
        loadLibrary("libfftw3f.so.3", {VELMORA_FFTW_FUNCTIONS(VELMORA_LIBRARY_SYMBOL)},
                    lcNowPlaying(), "The audio bars cannot be computed");
    return loaded;
}

// FFTW's planner is not thread-safe: plans are made and destroyed under this lock.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

constexpr float gate = 0.0003f;
constexpr float peakFall = 0.25f;
constexpr float range = 36.0f;

int outputPeriod(double sampleRate, double updatesPerSecond) {
    const double quotient = sampleRate / updatesPerSecond;
    if (!(quotient >= 1.0)) return 1;
    if (quotient >= double(INT_MAX)) return INT_MAX;
    return int(quotient);
}

float finiteOrZero(float sample) {
    return std::isfinite(sample) ? sample : 0.0f;
}

} // namespace

// The real-to-complex plan with its own aligned buffers: `frame` in, `spectrum` out.
struct SpectrumAnalyzer::Plan {
    float* frame = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan plan = nullptr;

    Plan() {
        if (!loadFftw()) return;
        std::lock_guard lock(plannerMutex());
        frame = fftwf_alloc_real(fftLength);
        spectrum = fftwf_alloc_complex(binCount + 1);
        if (frame && spectrum)
            plan = fftwf_plan_dft_r2c_1d(fftLength, frame, spectrum, FFTW_ESTIMATE);
        if (frame) std::fill_n(frame, fftLength, 0.0f);
    }
    ~Plan() {
        if (!frame && !spectrum) return; // the library did not load
        std::lock_guard lock(plannerMutex());
        if (plan) fftwf_destroy_plan(plan);
        fftwf_free(spectrum);
        fftwf_free(frame);
    }
};

SpectrumAnalyzer::SpectrumAnalyzer(double sampleRate, int channelCount, bool isInterleaved,
                                   double updatesPerSecond)
    : m_sampleRate(sampleRate)
    , m_channelCount(std::max(channelCount, 1))
    , m_isInterleaved(isInterleaved)
    , m_samplesPerOutput(outputPeriod(sampleRate, updatesPerSecond))
    , m_window(fftLength)
    , m_history(fftLength, 0.0f)
    , m_real(binCount, 0.0f)
    , m_imag(binCount, 0.0f)
    , m_magnitudes(binCount, 0.0f)
    , m_levels(m_bandCount, 0.0f) {
    auto* setup = new Plan;
    if (setup->plan) {
        m_setup = setup;
    } else {
        delete setup;
    }
    // The full (not the half) Hann window.
    for (int n = 0; n < fftLength; ++n)
        m_window[n] = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / fftLength)));
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    delete m_setup;
}

std::pair<int, int> SpectrumAnalyzer::bandBins(int band) const {
    const double binWidth = m_sampleRate * (1.0 / fftLength);
    const int lo = std::max(1, int(bandEdges[band] / binWidth));
    int hi = int(bandEdges[band + 1] / binWidth);
    hi = std::min(std::max(hi, lo), binCount - 1);
    return {lo, hi};
}

std::optional<SpectrumAnalyzer::Output>
SpectrumAnalyzer::process(std::span<const SampleBuffer> buffers) {
    if (buffers.empty() || !buffers.front().data) return std::nullopt;

    std::size_t frames = 0;
    int channels = 0;
    if (m_isInterleaved) {
        channels = m_channelCount;
        frames = buffers.front().byteSize / (4 * std::size_t(channels));
    } else {
        channels = int(buffers.size());
        // Read no channel past its end: the shortest buffer with data sets the count.
        frames = buffers.front().byteSize / 4;
        for (const SampleBuffer& buffer : buffers)
            if (buffer.data) frames = std::min(frames, buffer.byteSize / 4);
    }
    if (frames == 0) return std::nullopt;
    frames = std::min<std::size_t>(frames, INT_MAX);

    if (m_mono.size() < frames) m_mono.assign(frames, 0.0f);
    const float scale = 1.0f / float(channels);
    std::fill_n(m_mono.begin(), frames, 0.0f);
    for (int c = 0; c < channels; ++c) {
        const float* start = nullptr;
        std::size_t stride = 1;
        if (m_isInterleaved) {
            start = buffers.front().data + c;
            stride = std::size_t(channels);
        } else {
            start = buffers[c].data;
        }
        if (!start) continue;
        for (std::size_t k = 0; k < frames; ++k)
            m_mono[k] = finiteOrZero(start[k * stride]) * scale + m_mono[k];
    }

    write(m_mono.data(), int(frames));

    const long long counted = (long long)m_samplesSinceOutput + (long long)frames;
    if (counted < m_samplesPerOutput) {
        m_samplesSinceOutput = int(counted);
        return std::nullopt;
    }
    m_samplesSinceOutput = int(counted % m_samplesPerOutput);
    if (!m_setup) return std::nullopt;
    return analyze();
}

void SpectrumAnalyzer::write(const float* samples, int count) {
    const int n = std::min(count, fftLength);
    const float* from = samples + (count - n);
    int remaining = n;
    while (remaining > 0) {
        const int chunk = std::min(fftLength - m_writeIndex, remaining);
        std::copy_n(from, chunk, m_history.begin() + m_writeIndex);
        from += chunk;
        remaining -= chunk;
        m_writeIndex = (m_writeIndex + chunk) % fftLength;
    }
}

SpectrumAnalyzer::Output SpectrumAnalyzer::analyze() {
    float* frame = m_setup->frame;
    // Oldest sample first.
    std::copy(m_history.begin() + m_writeIndex, m_history.end(), frame);
    std::copy(m_history.begin(), m_history.begin() + m_writeIndex,
              frame + (fftLength - m_writeIndex));

    double squares = 0;
    for (int n = 0; n < fftLength; ++n)
        squares += double(frame[n]) * double(frame[n]);
    const float rms = float(std::sqrt(squares / fftLength));
    if (!(rms > gate)) {
        smooth(std::vector<float>(m_bandCount, 0.0f));
        return {m_levels, false};
    }

    for (int n = 0; n < fftLength; ++n)
        frame[n] *= m_window[n];
    fftwf_execute(m_setup->plan);
    // Packed the way a split-complex real FFT packs it, and scaled like one: twice the
    // plain DFT, with the DC and Nyquist terms sharing bin 0.
    const fftwf_complex* spectrum = m_setup->spectrum;
    m_real[0] = 2.0f * spectrum[0][0];
    m_imag[0] = 2.0f * spectrum[binCount][0];
    for (int k = 1; k < binCount; ++k) {
        m_real[k] = 2.0f * spectrum[k][0];
        m_imag[k] = 2.0f * spectrum[k][1];
    }
    for (int k = 0; k < binCount; ++k)
        m_magnitudes[k] = m_real[k] * m_real[k] + m_imag[k] * m_imag[k];

    std::vector<float> decibels(m_bandCount);
    for (int i = 0; i < m_bandCount; ++i) {
        const auto [lo, hi] = bandBins(i);
        float mean = 0.0f;
        if (hi >= lo) {
            double sum = 0;
            for (int k = lo; k <= hi; ++k)
                sum += m_magnitudes[k];
            mean = float(sum / (hi - lo + 1));
        }
        // One block of huge samples overflows the power; it must not poison the peak.
        if (!std::isfinite(mean)) mean = 0.0f;
        decibels[i] = 10.0f * std::log10(mean + 1e-12f) + bandTilt[i];
    }

    const float loudest = *std::max_element(decibels.begin(), decibels.end());
    if (loudest <= m_peak - peakFall)
        m_peak -= peakFall;
    else
        m_peak = loudest;
    if (!std::isfinite(m_peak)) m_peak = startingPeak;

    std::vector<float> targets(m_bandCount);
    for (int i = 0; i < m_bandCount; ++i) {
        float t = (decibels[i] - (m_peak - range)) / range;
        if (t <= 0) t = 0;
        if (t > 1) t = 1;
        targets[i] = std::pow(t, 1.4f);
        if (!std::isfinite(targets[i])) targets[i] = 0.0f;
    }
    smooth(targets);
    return {m_levels, true};
}

void SpectrumAnalyzer::smooth(const std::vector<float>& targets) {
    for (int i = 0; i < m_bandCount; ++i) {
        const float gap = targets[i] - m_levels[i];
        m_levels[i] += gap * (targets[i] > m_levels[i] ? 0.65f : 0.22f);
    }
}

} // namespace velmora
