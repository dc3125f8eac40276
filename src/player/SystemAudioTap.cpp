#include "player/SystemAudioTap.h"

namespace velmora {

namespace {

constexpr double updatesPerSecond = 30;

} // namespace

QString SystemAudioTap::Failure::description() const {
    if (kind == Kind::unsupportedFormat)
        return QStringLiteral("The tap delivers an unsupported audio format");
    return step + QStringLiteral(" failed (") + QString::number(status) + QLatin1Char(')');
}

SystemAudioTap::SystemAudioTap(OutputHandler onOutput, SystemAudio& audio)
    : m_onOutput(std::move(onOutput))
    , m_audio(audio) {}

SystemAudioTap::~SystemAudioTap() {
    stop();
}

std::expected<void, SystemAudioTap::Failure> SystemAudioTap::start() {
    auto result = setUp();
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
    if (!format.isLinearPCM || !format.isFloat || format.bitsPerChannel != 32)
        return std::unexpected(Failure{Failure::Kind::unsupportedFormat, {}, 0});

    auto analyzer = std::make_shared<SpectrumAnalyzer>(format.sampleRate, format.channelsPerFrame,
                                                       !format.isNonInterleaved, updatesPerSecond);
    // The capture's own thread is the tap's serial queue: each block is analyzed where
    // it arrives, with no copy and no other thread to wake.
    auto deliver = [analyzer, onOutput = m_onOutput](std::span<const SampleBuffer> block) {
        if (auto output = analyzer->process(block); output && onOutput) onOutput(*output);
    };
    if (auto started = m_capture->start(std::move(deliver)); !started)
        return coreAudio(started.error());
    return {};
}

void SystemAudioTap::stop() {
    if (!m_capture) return;
    m_capture->stop();
    m_capture.reset();
}

} // namespace velmora
