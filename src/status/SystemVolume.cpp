/*
 * Drives a device through whichever of its volume and mute controls respond, and confirms changes
 * by reading them back. output probes the hardware and lists the controls; the calls that take an
 * Output then work through them in that order. Muting by volume relies on one table keyed by uid:
 * setMuted fills and clears it, setLevel edits it, and state and quieted drop an entry once the
 * device is audible again. Apart from that table and the hardware pointer, nothing is kept between
 * calls.
 */
#include "status/SystemVolume.h"

#include "core/Log.h"

#include <QHash>

#include <algorithm>

namespace velmora {

namespace {

using DeviceID = AudioHardware::DeviceID;
constexpr quint32 mainElement = AudioHardware::mainElement;
// Upper bound on the channels probed one by one, whatever count the device reports.
constexpr quint32 maxProbedChannels = 16;

// Not owned; null selects the platform's hardware.
AudioHardware* g_hardware = nullptr;

// A device muted by volume: the level to give back and, when its volume is set per
// channel, each channel's own level, so that unmuting restores the balance too.
struct Quieted {
    // Also the level that state reports during the mute, and the one setLevel changes.
    float level = 0;
    // Used as weights when unmuting, so only their ratios matter; empty when no channel list was
    // available.
    std::vector<std::pair<quint32, float>> channels;
};

// Read and changed on the main thread only.
QHash<QString, Quieted>& quietedLevels() {
    static QHash<QString, Quieted> table;
    return table;
}

float clamped(float level) {
    return std::min(std::max(level, 0.0f), 1.0f);
}

// Null for the two controls that have no channel list, so callers can test the kind and get the
// list in one step.
const std::vector<quint32>* channelsOf(const SystemVolume::Control& control) {
    const auto* channels = std::get_if<SystemVolume::Control::Channels>(&control.value);
    return channels ? &channels->channels : nullptr;
}

// The readable channels with their levels; a channel that cannot be read is left out.
std::vector<std::pair<quint32, float>> channelLevels(AudioHardware& hardware, DeviceID device,
                                                     const std::vector<quint32>& channels) {
    std::vector<std::pair<quint32, float>> levels;
    for (quint32 channel : channels) {
        if (const auto value = hardware.volume(device, channel))
            levels.emplace_back(channel, *value);
    }
    return levels;
}

// Gives the loudest channel `level` and every other its share of it, as `weights` have
// them; with no audible weight every channel gets `level`. Channels without a weight
// are left as they are. True when some write succeeded.
bool writeChannels(AudioHardware& hardware, DeviceID device, float level,
                   const std::vector<std::pair<quint32, float>>& weights) {
    float loudest = 0;
    for (const auto& [channel, weight] : weights)
        loudest = std::max(loudest, weight);
    bool wrote = false;
    for (const auto& [channel, weight] : weights) {
        // With weights 0.8 and 0.4, level 0.5 writes 0.5 and 0.25. Weights at or below the
        // threshold are too small to give a meaningful ratio, and the test also avoids dividing by
        // zero.
        const float value = loudest > SystemVolume::threshold ? level * (weight / loudest) : level;
        // The write stands left of the `||` so that it still runs for the remaining channels after
        // one has succeeded.
        wrote = hardware.setVolume(device, channel, value) || wrote;
    }
    return wrote;
}

} // namespace

void SystemVolume::useHardware(AudioHardware* hardware) {
    g_hardware = hardware;
    quietedLevels().clear();
}

AudioHardware& SystemVolume::hardware() {
    return g_hardware ? *g_hardware : AudioHardware::platform();
}

std::optional<SystemVolume::Output> SystemVolume::output() {
    const auto device = hardware().defaultOutputDevice();
    // Device 0 counts as having no default output.
    if (!device || *device == 0) return std::nullopt;
    return output(*device);
}

std::optional<SystemVolume::Output> SystemVolume::output(DeviceID device) {
    AudioHardware& audio = hardware();
    Output result{device, {}, {}, std::nullopt};
    // The order of these pushes is the order of preference: level uses the first control that can
    // be read, writeAny the first that keeps the value.
    if (audio.canSetVirtualMainVolume(device)) result.volume.push_back(Control::virtualMain());
    if (audio.canSetVolume(device, mainElement)) result.volume.push_back(Control::mainScalar());
    const std::vector<quint32> channels = volumeChannels(device);
    if (!channels.empty()) result.volume.push_back(Control::channels(channels));

    // One mute for the whole device is preferred. Otherwise only channels whose volume can be set
    // are considered for a channel mute.
    if (audio.canSetMute(device, mainElement)) {
        result.mute = Mute::main();
    } else {
        std::vector<quint32> muteChannels;
        std::copy_if(channels.begin(), channels.end(), std::back_inserter(muteChannels),
                     [&](quint32 channel) { return audio.canSetMute(device, channel); });
        if (!muteChannels.empty()) result.mute = Mute::channels(std::move(muteChannels));
    }
    // The uid is the key for remembered levels, so a device that reports none gets its number
    // instead.
    result.uid = uid(device).value_or(QString::number(device));
    if (!result.mute && result.volume.empty()) return std::nullopt;
    return result;
}

quint32 SystemVolume::channelCount(DeviceID device) {
    const quint32 count = hardware().outputChannelCount(device).value_or(0);
    // An unknown count or 0 becomes 2, and 40 becomes 16, so at least a stereo pair is probed.
    return std::clamp<quint32>(count, 2, maxProbedChannels);
}

std::vector<quint32> SystemVolume::volumeChannels(DeviceID device) {
    AudioHardware& audio = hardware();
    std::vector<quint32> usable;
    if (const auto stereo = audio.preferredStereoChannels(device)) {
        for (quint32 channel : {stereo->first, stereo->second}) {
            if (audio.canSetVolume(device, channel)) usable.push_back(channel);
        }
        // One usable channel of the preferred pair is enough to skip the numbered search below.
        if (!usable.empty()) return usable;
    }
    const quint32 count = channelCount(device);
    for (quint32 channel = 1; channel <= count; ++channel) {
        if (audio.canSetVolume(device, channel)) usable.push_back(channel);
    }
    return usable;
}

std::optional<QString> SystemVolume::uid(DeviceID device) {
    return hardware().deviceUID(device);
}

std::optional<float> SystemVolume::read(const Control& control, DeviceID device) {
    AudioHardware& audio = hardware();
    if (std::holds_alternative<Control::VirtualMain>(control.value))
        return audio.virtualMainVolume(device);
    if (std::holds_alternative<Control::MainScalar>(control.value))
        return audio.volume(device, mainElement);
    // The loudest channel stands for the device, matching writeChannels, which gives the loudest
    // the requested level; this lets write compare the two. Levels 0.3 and 0.6 read as 0.6, and no
    // readable channel gives none.
    std::optional<float> loudest;
    for (const auto& [channel, value] : channelLevels(audio, device, *channelsOf(control)))
        loudest = std::max(loudest.value_or(value), value);
    return loudest;
}

std::optional<float> SystemVolume::level(const Output& output) {
    for (const Control& control : output.volume) {
        if (const auto value = read(control, output.device)) return value;
    }
    return std::nullopt;
}

std::optional<bool> SystemVolume::flag(DeviceID device, quint32 element) {
    return hardware().isMuted(device, element);
}

// A channel mute counts only when every listed channel is muted; a channel that has no mute or
// cannot be read makes the answer false.
bool SystemVolume::isMuted(const Output& output) {
    if (!output.mute) return false;
    if (std::holds_alternative<Mute::Main>(output.mute->value))
        return flag(output.device, mainElement).value_or(false);
    for (quint32 channel : std::get<Mute::Channels>(output.mute->value).channels) {
        if (!hardware().hasMute(output.device, channel)) return false;
        if (!flag(output.device, channel).value_or(false)) return false;
    }
    return true;
}

// Not a plain lookup: a level above the threshold means the volume was raised since the mute, so
// the entry is erased. An unreadable level gives none but keeps the entry, as it proves nothing
// either way.
std::optional<float> SystemVolume::quieted(const Output& output) {
    auto entry = quietedLevels().find(output.uid);
    if (entry == quietedLevels().end()) return std::nullopt;
    const auto current = level(output);
    if (!current) return std::nullopt;
    if (*current <= threshold) return entry->level;
    quietedLevels().erase(entry);
    return std::nullopt;
}

SystemVolume::State SystemVolume::state(const Output& output) {
    auto entry = quietedLevels().find(output.uid);
    if (entry != quietedLevels().end()) {
        const auto current = level(output);
        // While muted by volume, the remembered level is shown instead of the device's own
        // near-zero one.
        if (current && *current <= threshold) return {entry->level, true};
        if (current) quietedLevels().erase(entry);
    }
    return {level(output).value_or(0), isMuted(output)};
}

std::optional<float> SystemVolume::write(float level, const Control& control, DeviceID device) {
    AudioHardware& audio = hardware();
    if (std::holds_alternative<Control::VirtualMain>(control.value)) {
        if (!audio.setVirtualMainVolume(device, level)) return std::nullopt;
    } else if (std::holds_alternative<Control::MainScalar>(control.value)) {
        if (!audio.setVolume(device, mainElement, level)) return std::nullopt;
    } else {
        // The current levels serve as weights and must be read before writing, so that the balance
        // survives the change.
        const auto weights = channelLevels(audio, device, *channelsOf(control));
        if (!writeChannels(audio, device, level, weights)) return std::nullopt;
    }
    const auto back = read(control, device);
    // Success is judged by the value read back: for 0.5, a reading of 0.49 passes and 0.46 fails.
    // This also catches a channel write that succeeded only in part but left the loudest channel
    // off.
    if (!back || std::abs(*back - level) > threshold) return std::nullopt;
    return back;
}

bool SystemVolume::writeAny(float level, const Output& output) {
    // Stops at the first control that keeps the level, so later ones are not written.
    return std::any_of(output.volume.begin(), output.volume.end(), [&](const Control& control) {
        return write(level, control, output.device).has_value();
    });
}

bool SystemVolume::setLevel(float level, const Output& output) {
    if (output.volume.empty()) return false;
    level = clamped(level);
    // While muted by volume only the remembered level changes and the device stays silent. Saved
    // channels of 0.6 and 0.3 with a new level of 0.4 come back as 0.4 and 0.2 if restored per
    // channel.
    if (quieted(output)) {
        quietedLevels()[output.uid].level = level;
        return true;
    }
    if (writeAny(level, output)) return true;
    qCCritical(lcVolume, "No volume control of %s kept %f", qUtf8Printable(redacted(output.uid)),
               double(level));
    return false;
}

bool SystemVolume::setMuted(bool muted, const Output& output) {
    // The device's own mute is tried first; if it is absent or does not take the state, the volume
    // is used instead.
    if (output.mute && setMuted(muted, *output.mute, output.device)) {
        quietedLevels().remove(output.uid);
        return true;
    }
    if (output.volume.empty()) return false;
    const auto remembered = quieted(output);
    AudioHardware& audio = hardware();

    if (muted) {
        // A second mute must not overwrite the remembered level with the silent one now on the
        // device.
        if (remembered) return true;
        const auto current = level(output);
        if (!current) return false;
        // Each channel's own level, so that unmuting gives the balance back.
        Quieted entry{*current, {}};
        for (const Control& control : output.volume) {
            if (const auto* channels = channelsOf(control))
                entry.channels = channelLevels(audio, output.device, *channels);
        }
        // The levels above are read before this write sets them to 0. A device that is already
        // silent needs no write, only the entry.
        if (*current > threshold && !writeAny(0, output)) return false;
        quietedLevels().insert(output.uid, entry);
        return true;
    }

    // Without a remembered level there is nothing to restore, so unmuting by volume fails.
    if (!remembered) return false;
    const Quieted entry = quietedLevels().value(output.uid);
    for (const Control& control : output.volume) {
        const auto* channels = channelsOf(control);
        bool kept = false;
        // The channels now read about 0, so write would find no audible weight and give each the
        // same level. The saved levels are used as weights instead; other controls, or an entry
        // without channels, go through write.
        if (channels && !entry.channels.empty()) {
            kept = writeChannels(audio, output.device, *remembered, entry.channels) &&
                   read(control, output.device)
                       .transform(
                           [&](float back) { return std::abs(back - *remembered) <= threshold; })
                       .value_or(false);
        } else {
            kept = write(*remembered, control, output.device).has_value();
        }
        // Forgotten only once the level is back: a failed unmute keeps it for the next try.
        if (kept) {
            quietedLevels().remove(output.uid);
            return true;
        }
    }
    return false;
}

// Succeeds only if the mute state read back equals the requested one.
bool SystemVolume::setMuted(bool muted, const Mute& mute, DeviceID device) {
    AudioHardware& audio = hardware();
    if (std::holds_alternative<Mute::Main>(mute.value)) {
        if (!audio.hasMute(device, mainElement)) return false;
        if (!audio.setMuted(device, mainElement, muted)) return false;
        const auto now = flag(device, mainElement);
        return now && *now == muted;
    }
    const auto& channels = std::get<Mute::Channels>(mute.value).channels;
    for (quint32 channel : channels) {
        // The result of each write is not used here; every channel is written first and the check
        // below decides.
        if (audio.hasMute(device, channel)) audio.setMuted(device, channel, muted);
    }
    return std::all_of(channels.begin(), channels.end(), [&](quint32 channel) {
        if (!audio.hasMute(device, channel)) return false;
        const auto now = flag(device, channel);
        return now && *now == muted;
    });
}

} // namespace velmora
