/*
 * Opens a capture of the system's sound, analyzes each block on the capture's thread and passes
 * the outputs on with the time until they are heard. start() wraps setUp(), which checks the
 * format, builds the analyzer and starts the flow; a failure at any step goes through stop(). The
 * callbacks hold copies and shared state instead of the tap itself.
 */
#include "player/SystemAudioTap.h"

#include <algorithm>

namespace velmora {

namespace {

// Given to both the capture and the analyzer; at 48000 Hz an output falls due every 1600 frames.
constexpr double updatesPerSecond = 30;

} // namespace

QString SystemAudioTap::Failure::description() const {
    if (kind == Kind::unsupportedFormat)
        return QStringLiteral("The tap delivers an unsupported audio format");
    return step + QStringLiteral(" failed (") + QString::number(status) + QLatin1Char(')');
}

SystemAudioTap::SystemAudioTap(OutputHandler onOutput, SystemAudio& audio, EndHandler onEnd,
                               AheadHandler onAhead)
    : m_onOutput(std::move(onOutput))
    , m_onEnd(std::move(onEnd))
    , m_onAhead(std::move(onAhead))
    , m_audio(audio) {}

SystemAudioTap::~SystemAudioTap() {
    stop();
}

std::expected<void, SystemAudioTap::Failure> SystemAudioTap::start() {
    auto result = setUp();
    // setUp() may fail with the capture already open; this releases it.
    if (!result) stop();
    return result;
}

std::expected<void, SystemAudioTap::Failure> SystemAudioTap::setUp() {
    auto coreAudio = [](const AudioCaptureError& error) {
        return std::unexpected(Failure{Failure::Kind::coreAudio, error.step, error.status});
    };
    auto opened = m_audio.openCapture(updatesPerSecond);
    if (!opened) return coreAudio(opened.error());
    m_capture = std::move(*opened);

    const AudioStreamFormat format = m_capture->format();
    // The analyzer reads the bytes as floats without checking, so other formats must stop here.
    if (!format.isLinearPCM || !format.isFloat || format.bitsPerChannel != 32)
        return std::unexpected(Failure{Failure::Kind::unsupportedFormat, {}, 0});

    // After setUp() returns, only the delivery callback keeps the analyzer alive.
    auto analyzer = std::make_shared<SpectrumAnalyzer>(format.sampleRate, format.channelsPerFrame,
                                                       !format.isNonInterleaved, updatesPerSecond);
    // The capture's own thread is the tap's serial queue: each block is analyzed where
    // it arrives, with no copy and no other thread to wake. An output describes the
    // newest samples of the analyzer's window, whose middle lies half a window before
    // the block's end.
    const int channels = format.isNonInterleaved ? 1 : std::max(1, format.channelsPerFrame);
    const double rate = format.sampleRate > 0 ? format.sampleRate : 1;
    auto deliver = [analyzer, onOutput = m_onOutput, channels,
                    rate](std::span<const SampleBuffer> block, std::chrono::nanoseconds heardIn) {
        auto output = analyzer->process(block);
        if (!output || !onOutput) return;
        // An output implies a first buffer with data. Interleaved bytes cover all channels: 4096
        // bytes of stereo are 512 frames.
        const double frames = double(block[0].byteSize / (sizeof(float) * std::size_t(channels)));
        // Counted from the block's start: at 48000 Hz, 1024 frames add about 10.7 ms, while 256
        // give a negative offset, as the middle lies in earlier blocks.
        const double middle = (frames - double(SpectrumAnalyzer::fftLength) / 2) / rate;
        onOutput(*output, heardIn + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::duration<double>(middle)));
    };
    m_ahead->store(m_capture->rendersAhead().count());
    if (m_onAhead)
        m_capture->followRendersAhead(
            [ahead = m_ahead, onAhead = m_onAhead](std::chrono::nanoseconds rendersAhead) {
                ahead->store(rendersAhead.count());
                onAhead(rendersAhead);
            });
    // Comes last, so the analyzer and the handlers are in place before the first block arrives.
    if (auto started = m_capture->start(std::move(deliver), m_onEnd); !started)
        return coreAudio(started.error());
    return {};
}

std::chrono::nanoseconds SystemAudioTap::rendersAhead() const {
    return std::chrono::nanoseconds(m_ahead->load());
}

void SystemAudioTap::stop() {
    // Empty before a successful open and after a stop, which makes repeated calls harmless.
    if (!m_capture) return;
    m_capture->stop();
    m_capture.reset();
}

} // namespace velmora
