// The sound hardware as the status services see it: output devices, the default output,
// volume and mute per element, the headphone jack, and listeners for changes.
//
// Devices are numbered by the sound server. A device's volume and mute are addressed by
// element: 0 is the main element (the device as a whole), 1 and up are its channels.
// Reads answer none when the value cannot be read; writes answer whether the server took
// them. Every call may block briefly on the server. The volume and mute calls may be
// made from any thread; the rest, and every listener, belong to the main thread.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// A four-character code as one 32-bit value, first character in the high byte.
constexpr quint32 fourCC(const char (&code)[5]) {
    return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 |
           quint32(quint8(code[2])) << 8 | quint32(quint8(code[3]));
}

// How a device is attached.
namespace Transport {
inline constexpr quint32 airPlay = fourCC("airp");
inline constexpr quint32 bluetooth = fourCC("blue");
inline constexpr quint32 bluetoothLE = fourCC("blea");
inline constexpr quint32 builtIn = fourCC("bltn");
inline constexpr quint32 hdmi = fourCC("hdmi");
inline constexpr quint32 displayPort = fourCC("dprt");
inline constexpr quint32 thunderbolt = fourCC("thun");
inline constexpr quint32 usb = fourCC("usb ");
inline constexpr quint32 unknown = 0;
} // namespace Transport

class AudioHardware {
public:
    using DeviceID = quint32;
    using ListenerID = quint64;
    static constexpr quint32 mainElement = 0;

    virtual ~AudioHardware() = default;

    // The system's output choice.
    virtual std::optional<DeviceID> defaultOutputDevice() = 0;
    virtual bool setDefaultOutputDevice(DeviceID device) = 0;
    // Every device, in the server's order; none when the list cannot be read.
    virtual std::optional<std::vector<DeviceID>> devices() = 0;

    // What a device says about itself.
    virtual std::optional<QString> deviceUID(DeviceID device) = 0;
    virtual std::optional<QString> name(DeviceID device) = 0;
    // Output streams of the device; 0 for an input-only device or one that cannot be read.
    virtual int outputStreamCount(DeviceID device) = 0;
    virtual std::optional<bool> isHidden(DeviceID device) = 0;
    virtual std::optional<quint32> transportType(DeviceID device) = 0;
    // The "private" flag of an aggregate device; none for a device that is no aggregate.
    virtual std::optional<bool> isPrivateAggregate(DeviceID device) = 0;

    // Volume, 0 to 1. "Can set" means the device has the property and it is settable.
    virtual bool canSetVirtualMainVolume(DeviceID device) = 0;
    virtual std::optional<float> virtualMainVolume(DeviceID device) = 0;
    virtual bool setVirtualMainVolume(DeviceID device, float level) = 0;
    virtual bool canSetVolume(DeviceID device, quint32 element) = 0;
    virtual std::optional<float> volume(DeviceID device, quint32 element) = 0;
    virtual bool setVolume(DeviceID device, quint32 element, float level) = 0;

    // Mute.
    virtual bool hasMute(DeviceID device, quint32 element) = 0;
    virtual bool canSetMute(DeviceID device, quint32 element) = 0;
    virtual std::optional<bool> isMuted(DeviceID device, quint32 element) = 0;
    virtual bool setMuted(DeviceID device, quint32 element, bool muted) = 0;

    // Channel discovery: the left and right channel numbers, and the number of output
    // channels over all the device's output streams.
    virtual std::optional<std::pair<quint32, quint32>> preferredStereoChannels(DeviceID device) = 0;
    virtual std::optional<quint32> outputChannelCount(DeviceID device) = 0;

    // The headphone jack of a built-in device: whether headphones are what it plays to
    // now, and the name of its headphone output.
    virtual std::optional<bool> playsToHeadphones(DeviceID device) = 0;
    virtual std::optional<QString> headphonesName(DeviceID device) = 0;

    // Listeners run on the main thread until removed.
    virtual ListenerID addDevicesListener(std::function<void()> fn) = 0;
    virtual ListenerID addDefaultOutputListener(std::function<void()> fn) = 0;
    // Called when the device's headphone jack may have changed; none when the device
    // cannot be watched.
    virtual std::optional<ListenerID> addJackListener(DeviceID device,
                                                      std::function<void()> fn) = 0;
    virtual void removeListener(ListenerID listener) = 0;

    // The desktop's sound server, connected on first use.
    static AudioHardware& platform();
};

} // namespace velmora
