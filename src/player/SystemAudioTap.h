// Listens to everything the machine plays, without muting it, and feeds it to a
// spectrum analyzer on the tap's own serial queue: the capture's thread. One object per
// start.
#pragma once

#include "platform/SystemAudio.h"
#include "player/SpectrumAnalyzer.h"

#include <QString>

#include <atomic>
#include <cstdint>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

namespace velmora {

class SystemAudioTap final {
public:
    struct Failure {
        // `coreAudio`: a call to the platform's audio system failed (the sound server
        // here); `unsupportedFormat`: the capture delivers something other than 32-bit
        // float samples.
        enum class Kind { coreAudio, unsupportedFormat };
        Kind kind = Kind::coreAudio;
        QString step;
        int status = 0;

        QString description() const;
        bool operator==(const Failure&) const = default;
    };
    // `heardIn`: how long from the call until the sound the output describes is heard
    // (the middle of the analysis window).
    using OutputHandler =
        std::function<void(const SpectrumAnalyzer::Output&, std::chrono::nanoseconds heardIn)>;
    using EndHandler = std::function<void()>;
    using AheadHandler = AudioCapture::AheadHandler;

    // `onOutput` is called on the tap's queue (the capture's thread) for every analyzer
    // output; `onEnd` there once if the capture ends without a stop; `onAhead` there with
    // each change of how far ahead the output renders (see rendersAhead()).
    explicit SystemAudioTap(OutputHandler onOutput, SystemAudio& audio = SystemAudio::platform(),
                            EndHandler onEnd = {}, AheadHandler onAhead = {});
    // Stops what still runs, so that no capture outlives its tap.
    ~SystemAudioTap();
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // Opens the capture, makes the analyzer from its format and starts the flow. On
    // failure everything is released before the error is returned.
    std::expected<void, Failure> start();
    // Stops and releases the capture; safe at any time and more than once.
    void stop();
    // How far ahead of what is heard the output renders, as the capture was last told (zero
    // unknown); from any thread once the start has returned.
    std::chrono::nanoseconds rendersAhead() const;

private:
    std::expected<void, Failure> setUp();

    OutputHandler m_onOutput;
    EndHandler m_onEnd;
    AheadHandler m_onAhead;
    SystemAudio& m_audio;
    std::unique_ptr<AudioCapture> m_capture;
    // rendersAhead() in nanoseconds, written on the capture's thread.
    std::shared_ptr<std::atomic<std::int64_t>> m_ahead =
        std::make_shared<std::atomic<std::int64_t>>(0);
};

} // namespace velmora
