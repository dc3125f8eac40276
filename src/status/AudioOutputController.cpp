/*
 * Keeps the list of selectable outputs and the default output in step with the hardware, and
 * reports headphones that have just appeared. A change of devices or of the default output runs
 * refresh, which rebuilds the list, compares it with the previous one and greets newcomers, at
 * once if in use and otherwise after a delay. Headphones in a built-in device's jack are noticed
 * by separate listeners that lead to jackChanged. Both paths end in greet, where the gate can
 * refuse. Callbacks hold a weak reference to m_life and do nothing once the controller is gone.
 */
#include "status/AudioOutputController.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

constexpr Duration inUseWait = std::chrono::milliseconds(1200);

// Expects a lower-case name in composed form (NFC). The words are composed here, so that an "ö"
// matches however the source text encodes it.
bool containsAny(const QString& name, const QStringList& words) {
    return std::any_of(words.begin(), words.end(), [&](const QString& word) {
        return name.contains(word.normalized(QString::NormalizationForm_C));
    });
}

} // namespace

// The results of symbol() that count as headphones. refresh greets a newcomer only if its symbol
// is in this list, so a new headphone symbol has to be added here as well.
const QStringList AudioOutputController::headphoneSymbols{
    "airpods", "airpodspro", "airpodsmax", "beats.headphones", "headphones", "earpods"};
// Entries must be lower case, since symbol() compares them with a lowered name.
const QStringList AudioOutputController::wiredNames{"earpods",
                                                    "external headphones",
                                                    "externe kopfhörer",
                                                    "headphone jack",
                                                    "kopfhörerbuchse",
                                                    "headset",
                                                    "3.5 mm",
                                                    "3,5 mm",
                                                    "3.5mm"};
const QStringList AudioOutputController::headphoneNames{"headphone", "kopfhörer", "écouteurs",
                                                        "auricular"};

AudioOutputController::AudioOutputController(AudioHardware& hardware, SleepNotifications& sleep,
                                             Scheduler& scheduler)
    : m_hardware(hardware)
    , m_scheduler(scheduler) {
    // Runs while m_hasLoaded is still false, so devices present at the start are listed without a
    // greeting.
    refresh();
    const std::weak_ptr<int> life = m_life;
    const auto refreshing = [this, life] {
        if (!life.expired()) refresh();
    };
    m_listeners.push_back(m_hardware.addDevicesListener(refreshing));
    m_listeners.push_back(m_hardware.addDefaultOutputListener(refreshing));
    sleep.observeWillSleep([this, life] {
        if (life.expired()) return;
        // Each sleep replaces the earlier snapshot, and the gate holds back these devices for a
        // while after waking.
        m_gate.asleepWith.clear();
        for (const AudioOutputDevice& device : m_devices.peek())
            m_gate.asleepWith.insert(device.uid);
    });
    sleep.observeDidWake([this, life] {
        if (!life.expired()) m_gate.wokeAt = m_scheduler.now();
    });
}

AudioOutputController::~AudioOutputController() {
    for (AudioHardware::ListenerID listener : m_listeners)
        m_hardware.removeListener(listener);
    for (const auto& [device, listener] : m_dataSources)
        m_hardware.removeListener(listener);
}

// The name decides before the transport, and specific names come before general ones: "AirPods
// Pro" would also match "airpods", and "External Headphones" gives "earpods" because the wired
// names are tried before "headphone". A Bluetooth device whose name matches nothing counts as
// headphones.
QString AudioOutputController::symbol(const QString& name, quint32 transport) {
    const QString lowered = name.toLower().normalized(QString::NormalizationForm_C);
    if (lowered.contains("airpods max")) return "airpodsmax";
    if (lowered.contains("airpods pro")) return "airpodspro";
    if (lowered.contains("airpods")) return "airpods";
    if (lowered.contains("beats")) return "beats.headphones";
    if (containsAny(lowered, wiredNames)) return "earpods";
    if (containsAny(lowered, headphoneNames)) return "headphones";
    switch (transport) {
    case Transport::bluetooth:
    case Transport::bluetoothLE:
        return "headphones";
    case Transport::builtIn:
        return "laptopcomputer";
    case Transport::hdmi:
    case Transport::displayPort:
        return "tv";
    case Transport::thunderbolt:
    case Transport::usb:
        return "hifispeaker";
    default:
        return "speaker.wave.2";
    }
}

void AudioOutputController::refresh() {
    std::vector<AudioOutputDevice> list;
    // A failed read of the devices gives an empty list. Devices without output streams, hidden
    // ones, AirPlay, private aggregates and nameless ones are left out.
    for (DeviceID id : m_hardware.devices().value_or(std::vector<DeviceID>{})) {
        if (m_hardware.outputStreamCount(id) <= 0) continue;
        if (m_hardware.isHidden(id).value_or(false)) continue;
        const quint32 transport = m_hardware.transportType(id).value_or(Transport::unknown);
        if (transport == Transport::airPlay) continue;
        if (m_hardware.isPrivateAggregate(id).value_or(false)) continue;
        const auto name = m_hardware.name(id);
        if (!name) continue;
        list.push_back({id, m_hardware.deviceUID(id).value_or(*name), *name,
                        symbol(*name, transport),
                        transport == Transport::bluetooth || transport == Transport::bluetoothLE});
    }

    // The identifiers of the previous list have to be collected before m_devices is replaced
    // below, or no device would look new.
    std::set<DeviceID> known;
    for (const AudioOutputDevice& device : m_devices.peek())
        known.insert(device.id);
    std::vector<AudioOutputDevice> newcomers;
    if (m_hasLoaded) {
        std::copy_if(list.begin(), list.end(), std::back_inserter(newcomers), [&](const auto& d) {
            return headphoneSymbols.contains(d.systemImage) && !known.contains(d.id);
        });
    }
    m_hasLoaded = true;
    m_devices.set(list);
    watchJacks(list);
    // Set before the greetings, which depend on it: new headphones with id 7 are greeted at once
    // if the default output is 7, but wait if it is still 3.
    m_currentID.set(m_hardware.defaultOutputDevice());

    for (const AudioOutputDevice& device : newcomers) {
        if (device.id == m_currentID.peek())
            greet(device);
        else
            greetOnceInUse(device);
    }
}

void AudioOutputController::select(const AudioOutputDevice& device) {
    if (m_hardware.setDefaultOutputDevice(device.id)) m_currentID.set(device.id);
}

// The gate records an allowed greeting even when no handler is set.
void AudioOutputController::greet(const AudioOutputDevice& device) {
    if (!m_gate.allows(device.uid, m_scheduler.now())) return;
    if (onHeadphonesConnected) onHeadphonesConnected(device);
}

void AudioOutputController::greetOnceInUse(const AudioOutputDevice& device) {
    // Headphones that connect without becoming the output soon are not what the user
    // is listening to; they are greeted only once in use.
    m_scheduler
        .after(inUseWait,
               [this, life = std::weak_ptr<int>(m_life), device] {
                   if (life.expired()) return;
                   // The state is read afresh after the wait: the device must be the default
                   // output by now and still be listed.
                   const auto current = m_currentID.peek();
                   if (!current || *current != device.id) return;
                   const auto& listed = m_devices.peek();
                   if (std::none_of(listed.begin(), listed.end(),
                                    [&](const auto& d) { return d.id == *current; }))
                       return;
                   greet(device);
               })
        .detach();
}

// Brings the jack listeners in line with the list: drops those of devices that are gone or no
// longer built in, then adds the ones not yet watched.
void AudioOutputController::watchJacks(const std::vector<AudioOutputDevice>& list) {
    std::set<DeviceID> wanted;
    for (const AudioOutputDevice& device : list) {
        if (m_hardware.transportType(device.id) == Transport::builtIn) wanted.insert(device.id);
    }
    for (auto it = m_dataSources.begin(); it != m_dataSources.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        m_hardware.removeListener(it->second);
        m_jackState.erase(it->first);
        it = m_dataSources.erase(it);
    }
    for (DeviceID id : wanted) {
        if (m_dataSources.contains(id)) continue;
        // The present state is the starting point, so headphones already plugged in are not
        // greeted.
        m_jackState[id] = m_hardware.playsToHeadphones(id).value_or(false);
        const auto listener =
            m_hardware.addJackListener(id, [this, life = std::weak_ptr<int>(m_life), id] {
                if (!life.expired()) jackChanged(id);
            });
        // Without a listener the next refresh tries again.
        if (listener) m_dataSources[id] = *listener;
    }
}

std::optional<QString> AudioOutputController::jackName(DeviceID device) {
    return m_hardware.headphonesName(device);
}

// Greets only on a change from unplugged to plugged in. A repeated report of the same state ends
// early, and unplugging is merely recorded so that the next plugging in counts as a change.
void AudioOutputController::jackChanged(DeviceID device) {
    const bool headphones = m_hardware.playsToHeadphones(device).value_or(false);
    if (const auto it = m_jackState.find(device);
        it != m_jackState.end() && it->second == headphones)
        return;
    m_jackState[device] = headphones;
    if (!headphones || !m_hasLoaded) return;
    auto name = jackName(device);
    if (!name) name = m_hardware.name(device);
    if (!name) return;
    // The suffix makes the gate treat the headphones apart from the built-in device whose id they
    // share.
    const QString uid = m_hardware.deviceUID(device).value_or(*name) + "/jack";
    greet({device, uid, *name, "earpods", false});
}

} // namespace velmora
