#pragma once

#include "core/MainThread.h"
#include "platform/SystemAudio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::test {

// A sound system that a test drives: the format the next capture reports, a failure
// for openCapture() or for start(), blocks fed to the running capture, and default
// output changes. Captures may be opened off the main thread (the visualizer's queue).
class FakeSystemAudio final : public SystemAudio {
public:
    class Capture final : public AudioCapture {
    public:
        Capture(FakeSystemAudio& owner, AudioStreamFormat format,
                std::chrono::nanoseconds rendersAhead)
            : m_owner(owner)
            , m_format(format)
            , m_rendersAhead(rendersAhead) {}
        ~Capture() override {
            std::lock_guard lock(m_owner.m_mutex);
            if (m_owner.m_latest == this) m_owner.m_latest = nullptr;
        }
        AudioStreamFormat format() const override { return m_format; }
        std::chrono::nanoseconds rendersAhead() const override { return m_rendersAhead; }
        void followRendersAhead(AheadHandler onChange) override {
            std::lock_guard lock(m_owner.m_mutex);
            m_onAhead = std::move(onChange);
        }
        std::expected<void, AudioCaptureError> start(BlockHandler onBlock,
                                                     EndHandler onEnd) override {
            std::lock_guard lock(m_owner.m_mutex);
            if (m_owner.startFailure) return std::unexpected(*m_owner.startFailure);
            m_onBlock = std::move(onBlock);
            m_onEnd = std::move(onEnd);
            ++m_owner.m_running;
            return {};
        }
        void stop() override {
            std::lock_guard lock(m_owner.m_mutex);
            if (m_onBlock) --m_owner.m_running;
            m_onBlock = nullptr;
            m_onEnd = nullptr;
            m_onAhead = nullptr;
            ++m_owner.m_stops;
        }
        void feed(std::span<const SampleBuffer> block, std::chrono::nanoseconds heardIn) {
            std::lock_guard lock(m_owner.m_mutex);
            if (m_onBlock) m_onBlock(block, heardIn);
        }
        void tellAhead(std::chrono::nanoseconds rendersAhead) {
            std::lock_guard lock(m_owner.m_mutex);
            if (m_onBlock && m_onAhead) m_onAhead(rendersAhead);
        }
        // The server ends the stream: no more blocks, and word of it.
        void end() {
            std::lock_guard lock(m_owner.m_mutex);
            if (!m_onBlock) return;
            m_onBlock = nullptr;
            --m_owner.m_running;
            if (auto onEnd = std::exchange(m_onEnd, nullptr)) onEnd();
        }

    private:
        FakeSystemAudio& m_owner;
        AudioStreamFormat m_format;
        std::chrono::nanoseconds m_rendersAhead;
        BlockHandler m_onBlock;
        EndHandler m_onEnd;
        AheadHandler m_onAhead;
    };

    AudioStreamFormat format;
    // How far ahead the output renders, as the next capture is told.
    std::chrono::nanoseconds rendersAhead{};
    std::optional<AudioCaptureError> openFailure;
    std::optional<AudioCaptureError> startFailure;
    // Held until released: lets a test finish a start after it has stopped wanting it.
    std::atomic<bool> holdOpen{false};

    std::expected<std::unique_ptr<AudioCapture>, AudioCaptureError> openCapture(double) override {
        while (holdOpen)
            std::this_thread::yield();
        std::lock_guard lock(m_mutex);
        ++m_opens;
        if (openFailure) return std::unexpected(*openFailure);
        auto capture = std::make_unique<Capture>(*this, format, rendersAhead);
        m_latest = capture.get();
        return capture;
    }
    std::unique_ptr<AudioListener> watchDefaultOutput(std::function<void()> onChange) override {
        m_onChange = std::move(onChange);
        return std::make_unique<AudioListener>();
    }

    // The default output changes (main thread).
    void changeDefaultOutput() {
        if (m_onChange) m_onChange();
    }
    // Sends one interleaved block to the most recent running capture; its first frame is
    // heard `heardIn` after the call. Without it, the block has just been heard to its
    // end, as from an output that renders no further ahead than the block.
    void feed(const std::vector<float>& samples,
              std::optional<std::chrono::nanoseconds> heardIn = std::nullopt) {
        std::lock_guard lock(m_mutex);
        const SampleBuffer buffer{samples.data(), samples.size() * sizeof(float)};
        const double frames = double(samples.size()) / std::max(1, format.channelsPerFrame);
        const auto justHeard = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(-frames / format.sampleRate));
        if (m_latest) m_latest->feed(std::span(&buffer, 1), heardIn.value_or(justHeard));
    }
    // The output renders as far ahead as `ahead` from now on: the next capture is told so
    // as it opens, the running one as it runs.
    void changeRendersAhead(std::chrono::nanoseconds ahead) {
        std::lock_guard lock(m_mutex);
        rendersAhead = ahead;
        if (m_latest) m_latest->tellAhead(ahead);
    }
    // The server ends the most recent capture's stream while its connection stays.
    void endCapture() {
        std::lock_guard lock(m_mutex);
        if (m_latest) m_latest->end();
    }

    int opens() const {
        std::lock_guard lock(m_mutex);
        return m_opens;
    }
    int stops() const {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }
    int running() const {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

private:
    mutable std::recursive_mutex m_mutex;
    std::function<void()> m_onChange;
    Capture* m_latest = nullptr;
    int m_opens = 0;
    int m_stops = 0;
    int m_running = 0;
};

} // namespace velmora::test
