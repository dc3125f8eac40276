// The sound hardware through the PulseAudio client library (PipeWire serves it too).
//
// Devices are the server's sinks, numbered by their index; a sink's unique identifier
// is its name and its name is its description. Its volume is set per channel (element n
// is the n-th entry of its channel volume; there is no main volume), its mute for the
// sink as a whole. The library runs its own thread; every call waits for the server's
// answer for at most two seconds, and listeners are called on the main thread. When the
// server is not there, reads answer none, writes fail, a warning is logged (once per
// outage; a server that keeps going away is said once, then counted per minute), and the
// next call tries to connect again (at most every two seconds). When a connection
// breaks, the backend itself tries again every two seconds while anyone listens, and
// tells the listeners once the server is back.
#pragma once

#include "core/Scheduler.h"
#include "platform/AudioHardware.h"

#include <memory>

namespace velmora {

class PulseAudioHardware final : public AudioHardware {
public:
    // `scheduler` paces the line about a missing server.
    explicit PulseAudioHardware(Scheduler& scheduler = BootTimeScheduler::shared());
    // The pacing of the line about a missing server, in seconds.
    static constexpr double logPeriod = 60;
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    std::optional<DeviceID> defaultOutputDevice() override;
    bool setDefaultOutputDevice(DeviceID device) override;
    std::optional<std::vector<DeviceID>> devices() override;

    std::optional<QString> deviceUID(DeviceID device) override;
    std::optional<QString> name(DeviceID device) override;
    int outputStreamCount(DeviceID device) override;
    std::optional<bool> isHidden(DeviceID device) override;
    std::optional<quint32> transportType(DeviceID device) override;
    std::optional<bool> isPrivateAggregate(DeviceID device) override;

    bool canSetVirtualMainVolume(DeviceID device) override;
    std::optional<float> virtualMainVolume(DeviceID device) override;
    bool setVirtualMainVolume(DeviceID device, float level) override;
    bool canSetVolume(DeviceID device, quint32 element) override;
    std::optional<float> volume(DeviceID device, quint32 element) override;
    bool setVolume(DeviceID device, quint32 element, float level) override;

    bool hasMute(DeviceID device, quint32 element) override;
    bool canSetMute(DeviceID device, quint32 element) override;
    std::optional<bool> isMuted(DeviceID device, quint32 element) override;
    bool setMuted(DeviceID device, quint32 element, bool muted) override;

    std::optional<std::pair<quint32, quint32>> preferredStereoChannels(DeviceID device) override;
    std::optional<quint32> outputChannelCount(DeviceID device) override;
    std::optional<bool> playsToHeadphones(DeviceID device) override;
    std::optional<QString> headphonesName(DeviceID device) override;

    ListenerID addDevicesListener(std::function<void()> fn) override;
    ListenerID addDefaultOutputListener(std::function<void()> fn) override;
    std::optional<ListenerID> addJackListener(DeviceID device, std::function<void()> fn) override;
    void removeListener(ListenerID listener) override;

    struct Private;

private:
    std::shared_ptr<Private> d;
};

} // namespace velmora
