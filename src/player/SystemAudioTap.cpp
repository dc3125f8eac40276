#include "player/SystemAudioTap.h"

#include <vector>

namespace velmora {

namespace {

constexpr double updatesPerSecond = 30;

// A block copied off the capture's thread, to be analyzed on the tap's queue.
struct CopiedBlock {
    std::vector<std::vector<float>> channels;
    std::vector<SampleBuffer> buffers;
};

std::shared_ptr<CopiedBlock> copy(std::span<const SampleBuffer> block) {
    auto copied = std::make_shared<CopiedBlock>();
    copied->channels.reserve(block.size());
    for (const SampleBuffer& buffer : block) {
        const std::size_t count = buffer.data ? buffer.byteSize / sizeof(float) : 0;
        copied->channels.emplace_back(buffer.data, buffer.data + count);
    }
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto& samples = copied->channels[i];
        copied->buffers.push_back(
            {block[i].data ? samples.data() : nullptr, samples.size() * sizeof(float)});
    }
    return copied;
}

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
    SerialQueue* queue = &m_queue; // the capture is stopped before the queue goes
    auto deliver = [queue, analyzer, onOutput = m_onOutput](std::span<const SampleBuffer> block) {
        queue->async([analyzer, onOutput, copied = copy(block)] {
            if (auto output = analyzer->process(copied->buffers); output && onOutput)
                onOutput(*output);
        });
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
