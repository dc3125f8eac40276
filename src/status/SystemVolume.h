// The system volume and mute of the default output, over the sound hardware.
//
// Finds which controls of the default output can set its volume and its mute state,
// reads the level and muted state, writes a level keeping the balance between channels,
// and mutes. A device without a mute control of its own is muted by setting its volume
// to 0; the level to give back is remembered per device for the life of the process.
#pragma once

#include "platform/AudioHardware.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>
#include <vector>

namespace velmora {

class SystemVolume final {
public:
    SystemVolume() = delete;

    struct State {
        float level = 0;
        bool isMuted = false;
        bool operator==(const State&) const = default;
    };

    // One way to set a device's volume.
    struct Control {
        struct Channels {
            std::vector<quint32> channels;
            bool operator==(const Channels&) const = default;
        };
        struct VirtualMain {
            bool operator==(const VirtualMain&) const = default;
        };
        struct MainScalar {
            bool operator==(const MainScalar&) const = default;
        };
        std::variant<Channels, VirtualMain, MainScalar> value;

        static Control channels(std::vector<quint32> list) { return {Channels{std::move(list)}}; }
        static Control virtualMain() { return {VirtualMain{}}; }
        static Control mainScalar() { return {MainScalar{}}; }
        bool operator==(const Control&) const = default;
    };

    // One way to set a device's mute state.
    struct Mute {
        struct Channels {
            std::vector<quint32> channels;
            bool operator==(const Channels&) const = default;
        };
        struct Main {
            bool operator==(const Main&) const = default;
        };
        std::variant<Channels, Main> value;

        static Mute channels(std::vector<quint32> list) { return {Channels{std::move(list)}}; }
        static Mute main() { return {Main{}}; }
        bool operator==(const Mute&) const = default;
    };

    struct Output {
        AudioHardware::DeviceID device = 0;
        QString uid;
        std::vector<Control> volume; // in order of preference
        std::optional<Mute> mute;
        bool operator==(const Output&) const = default;
    };

    // Silent for muting by volume, the loudest channel below which a write levels the
    // channels, and how close a level read back must be to count as kept.
    static constexpr float threshold = 0.02f;

    // The hardware every function works on (the platform's when none is set). Setting
    // it forgets the remembered levels, which belong to the previous hardware's devices.
    // Main thread, before any other use.
    static void useHardware(AudioHardware* hardware);

    static std::optional<Output> output();
    static std::optional<Output> output(AudioHardware::DeviceID device);
    static State state(const Output& output);
    // Main thread. True when the level was kept (or remembered, while muted by volume).
    static bool setLevel(float level, const Output& output);
    // Main thread. True on success.
    static bool setMuted(bool muted, const Output& output);
    // Any thread: touches the device only. The level read back, or none when the control
    // did not keep it.
    static std::optional<float> write(float level, const Control& control,
                                      AudioHardware::DeviceID device);
    // The level remembered for a device muted by volume (main thread).
    static std::optional<float> quieted(const Output& output);

private:
    static AudioHardware& hardware();
    static quint32 channelCount(AudioHardware::DeviceID device);
    static std::vector<quint32> volumeChannels(AudioHardware::DeviceID device);
    static std::optional<QString> uid(AudioHardware::DeviceID device);
    static std::optional<float> read(const Control& control, AudioHardware::DeviceID device);
    static std::optional<float> level(const Output& output);
    static std::optional<bool> flag(AudioHardware::DeviceID device, quint32 element);
    static bool isMuted(const Output& output);
    static bool setMuted(bool muted, const Mute& mute, AudioHardware::DeviceID device);
    static bool writeAny(float level, const Output& output);
};

} // namespace velmora
