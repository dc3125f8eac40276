// What everything on the machine plays: a capture of the default output's mix (without
// muting it) and word of changes of the default output.
#pragma once

#include "platform/SampleBuffer.h"

#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <span>

namespace velmora {

// The sample layout a capture delivers.
struct AudioStreamFormat {
    bool isLinearPCM = true;
    bool isFloat = true;
    int bitsPerChannel = 32;
    bool isNonInterleaved = false;
    double sampleRate = 48000;
    int channelsPerFrame = 2;
    bool operator==(const AudioStreamFormat&) const = default;
};

// The first step that failed and the audio system's status code for it.
struct AudioCaptureError {
    QString step;
    int status = 0;
};

// One capture of the default output, opened but not yet delivering.
class AudioCapture {
public:
    // A block arrives when the output renders it, which may be long before it is heard:
    // `heardIn` is how long after the call begins its first frame is heard, as the sound
    // server's timing tells it (negative: heard already). Without timing it counts from
    // the first block of the same delivery, so the blocks of one long piece keep their
    // spacing.
    using BlockHandler =
        std::function<void(std::span<const SampleBuffer>, std::chrono::nanoseconds heardIn)>;
    // The capture ended without being stopped (the server ended the stream, or went).
    using EndHandler = std::function<void()>;
    // How far ahead of what is heard the output renders now (see rendersAhead()).
    using AheadHandler = std::function<void(std::chrono::nanoseconds rendersAhead)>;
    virtual ~AudioCapture() = default;

    virtual AudioStreamFormat format() const = 0;
    // How far ahead of what is heard the output renders for its players, as the system
    // told when the capture opened: a sink rendering long pieces hands its sound on a
    // piece at a time. Zero when the system does not say.
    virtual std::chrono::nanoseconds rendersAhead() const { return {}; }
    // Has each change of that, as the system tells it while the capture runs, told to
    // `onChange` on the capture's own thread (a player that starts or stops changes how far
    // ahead the output renders). Called before start(). A capture that learns of no
    // changes tells none.
    virtual void followRendersAhead(AheadHandler onChange) { (void)onChange; }
    // Starts delivering blocks to `onBlock`, on the capture's own thread; a block is
    // valid only during the call. `onEnd` is called at most once, on the same thread,
    // if the capture ends by itself.
    virtual std::expected<void, AudioCaptureError> start(BlockHandler onBlock,
                                                         EndHandler onEnd = {}) = 0;
    // Stops and releases everything; once it returns no block is being or will be
    // delivered. Safe to call more than once.
    virtual void stop() = 0;
};

// A registration that lasts as long as the object.
class AudioListener {
public:
    virtual ~AudioListener() = default;
};

class SystemAudio {
public:
    virtual ~SystemAudio() = default;

    // Opens a capture of whatever the current default output plays, at the pace the
    // consumer works at: no block holds more than 1/`blocksPerSecond` of a second, and the
    // capture asks nothing of the output's own pace (the latency of what plays stays as
    // the players set it). Blocking; runs off the main thread.
    virtual std::expected<std::unique_ptr<AudioCapture>, AudioCaptureError>
    openCapture(double blocksPerSecond) = 0;
    // Calls `onChange` on the main thread whenever the default output changes, for as
    // long as the returned object lives.
    virtual std::unique_ptr<AudioListener> watchDefaultOutput(std::function<void()> onChange) = 0;

    // The desktop's sound server, made on first use.
    static SystemAudio& platform();
};

} // namespace velmora
