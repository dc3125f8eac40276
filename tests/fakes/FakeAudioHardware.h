/*
 * Answers queries from a map of device descriptions and applies writes to that same map, so a
 * later read sees what a write left. Level writes, main or per element, share one path that can
 * park the calling thread, logs what it accepts and rounds to the device's steps. To catch a write
 * in flight, a test calls holdWrites(), starts the write on another thread, waits in
 * waitForHeldWrite() and then calls release(). Changing a device or the default runs no listener:
 * the test announces the change itself through the fire functions.
 */
#pragma once

#include "platform/AudioHardware.h"

#include <QMap>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>

namespace velmora::test {

// Sound hardware that a test builds device by device. Volume and mute calls may come
// from the volume queue, so every call takes the lock; tests change devices between
// calls or through the helpers below.
class FakeAudioHardware final : public AudioHardware {
public:
    struct Volume {
        std::optional<float> value = 0.5f; // none: cannot be read
        bool settable = true;
    };
    struct MuteProperty {
        std::optional<bool> value = false; // none: cannot be read
        bool settable = true;
        bool takes = true; // a write is accepted but changes nothing when false
    };
    struct Device {
        std::optional<QString> uid;
        std::optional<QString> name;
        int outputStreams = 1;
        std::optional<bool> hidden = false;
        std::optional<quint32> transport = Transport::unknown;
        std::optional<bool> privateAggregate;
        // None means there is no main control at all. A control whose value is none still exists:
        // it cannot be read but can be set.
        std::optional<Volume> virtualMain;
        std::map<quint32, Volume> volumes; // by element
        std::map<quint32, MuteProperty> mutes;
        std::optional<std::pair<quint32, quint32>> stereo;
        std::optional<quint32> channelCount;
        std::optional<bool> headphones;
        std::optional<QString> headphonesName;
        float snap = 0; // the device keeps levels on its own steps of this size
    };

    // A stereo device with left/right volumes and a main mute, as most outputs are.
    static Device stereoDevice(const QString& uid, float left = 0.5f, float right = 0.5f) {
        // Elements 1 and 2 carry the levels, element 0 the mute, and all three start settable.
        // There is no virtual main volume, so main reads give none and main writes fail until a
        // test adds one.
        Device device;
        device.uid = uid;
        device.name = uid;
        device.volumes[1] = {left};
        device.volumes[2] = {right};
        device.stereo = std::pair<quint32, quint32>{1, 2};
        device.channelCount = 2;
        device.mutes[0] = {};
        return device;
    }

    std::map<DeviceID, Device> devicesByID; // in server order by id
    std::optional<DeviceID> defaultDevice;
    // False makes devices() answer none, which a caller can tell from an empty list.
    bool deviceListReadable = true;
    bool defaultWritable = true;
    bool jackWatchable = true;

    // Every volume write, "device:element=level", in order.
    QStringList writes() {
        // Returns a copy made under the lock, so a test can look at the log while another thread
        // is still writing.
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    // The highest number of writes inside writeVolume() at once. Writes overlap there only while
    // they are parked, because the lock is otherwise kept from entry to return.
    int maxWritesInFlight() {
        std::lock_guard lock(m_mutex);
        return m_maxInFlight;
    }

    // Holds every volume write until release() (for writes "in flight").
    void holdWrites() {
        // Writes arriving from now on are counted but stop before they are logged or reach a
        // device.
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        // Several writes may be parked, so all are woken. The flag changes under the lock, so a
        // writer cannot test the old value and then miss this wake-up.
        m_released.notify_all();
    }
    // Waits (real time, bounded) until a write is held.
    bool waitForHeldWrite() {
        // writeVolume() signals the same condition when a write arrives. Call holdWrites() first:
        // a write that is not held has left the count again before this thread can get the lock.
        // False means that none was waiting after 5 seconds.
        std::unique_lock lock(m_mutex);
        return m_released.wait_for(lock, std::chrono::seconds(5), [&] { return m_waiting > 0; });
    }

    // Adds a default device when the id is new. The reference stays valid while other devices are
    // added, as map entries do not move.
    Device& device(DeviceID id) { return devicesByID[id]; }
    // A level that cannot be read comes back as -1, which no real level uses.
    float channel(DeviceID id, quint32 element) {
        std::lock_guard lock(m_mutex);
        return devicesByID[id].volumes[element].value.value_or(-1);
    }

    void fireDevices() { fire(m_devicesListeners); }
    void fireDefaultOutput() { fire(m_defaultListeners); }
    void fireJack(DeviceID id) {
        for (const auto& [listener, entry] : m_jackListeners) {
            if (entry.first == id) entry.second();
        }
    }
    int jackListenerCount() const { return int(m_jackListeners.size()); }

    std::optional<DeviceID> defaultOutputDevice() override {
        std::lock_guard lock(m_mutex);
        return defaultDevice;
    }
    // Stores the id without looking it up in the device map. Listeners hear of it only when the
    // test calls fireDefaultOutput().
    bool setDefaultOutputDevice(DeviceID device) override {
        if (!defaultWritable) return false;
        defaultDevice = device;
        return true;
    }
    std::optional<std::vector<DeviceID>> devices() override {
        if (!deviceListReadable) return std::nullopt;
        std::vector<DeviceID> ids;
        for (const auto& [id, device] : devicesByID)
            ids.push_back(id);
        return ids;
    }
    std::optional<QString> deviceUID(DeviceID id) override { return find(id).uid; }
    std::optional<QString> name(DeviceID id) override { return find(id).name; }
    int outputStreamCount(DeviceID id) override { return find(id).outputStreams; }
    std::optional<bool> isHidden(DeviceID id) override { return find(id).hidden; }
    std::optional<quint32> transportType(DeviceID id) override { return find(id).transport; }
    std::optional<bool> isPrivateAggregate(DeviceID id) override {
        return find(id).privateAggregate;
    }

    bool canSetVirtualMainVolume(DeviceID id) override {
        std::lock_guard lock(m_mutex);
        const Device& d = find(id);
        return d.virtualMain && d.virtualMain->settable;
    }
    std::optional<float> virtualMainVolume(DeviceID id) override {
        std::lock_guard lock(m_mutex);
        const Device& d = find(id);
        return d.virtualMain ? d.virtualMain->value : std::nullopt;
    }
    // Logged with "main" in place of an element number: 0.25 on device 7 gives "7:main=0.25".
    bool setVirtualMainVolume(DeviceID id, float level) override {
        return writeVolume(id, "main", level, [&](Device& d) -> Volume* {
            return d.virtualMain ? &*d.virtualMain : nullptr;
        });
    }
    bool canSetVolume(DeviceID id, quint32 element) override {
        std::lock_guard lock(m_mutex);
        const Device& d = find(id);
        const auto it = d.volumes.find(element);
        return it != d.volumes.end() && it->second.settable;
    }
    std::optional<float> volume(DeviceID id, quint32 element) override {
        std::lock_guard lock(m_mutex);
        const Device& d = find(id);
        const auto it = d.volumes.find(element);
        return it == d.volumes.end() ? std::nullopt : it->second.value;
    }
    bool setVolume(DeviceID id, quint32 element, float level) override {
        return writeVolume(id, QString::number(element), level, [&](Device& d) -> Volume* {
            const auto it = d.volumes.find(element);
            return it == d.volumes.end() ? nullptr : &it->second;
        });
    }

    bool hasMute(DeviceID id, quint32 element) override {
        std::lock_guard lock(m_mutex);
        return find(id).mutes.contains(element);
    }
    bool canSetMute(DeviceID id, quint32 element) override {
        std::lock_guard lock(m_mutex);
        const Device& d = find(id);
        const auto it = d.mutes.find(element);
        return it != d.mutes.end() && it->second.settable;
    }
    std::optional<bool> isMuted(DeviceID id, quint32 element) override {
        std::lock_guard lock(m_mutex);
        const Device& d = find(id);
        const auto it = d.mutes.find(element);
        return it == d.mutes.end() ? std::nullopt : it->second.value;
    }
    // True means accepted, not changed: with takes false, or a value that cannot be read, the
    // write succeeds and the value stays as it was.
    bool setMuted(DeviceID id, quint32 element, bool muted) override {
        std::lock_guard lock(m_mutex);
        auto& mutes = devicesByID[id].mutes;
        const auto it = mutes.find(element);
        if (it == mutes.end() || !it->second.settable) return false;
        if (it->second.takes && it->second.value) it->second.value = muted;
        return true;
    }

    std::optional<std::pair<quint32, quint32>> preferredStereoChannels(DeviceID id) override {
        return find(id).stereo;
    }
    std::optional<quint32> outputChannelCount(DeviceID id) override {
        return find(id).channelCount;
    }
    std::optional<bool> playsToHeadphones(DeviceID id) override { return find(id).headphones; }
    std::optional<QString> headphonesName(DeviceID id) override { return find(id).headphonesName; }

    ListenerID addDevicesListener(std::function<void()> fn) override {
        m_devicesListeners[++m_nextListener] = std::move(fn);
        return m_nextListener;
    }
    ListenerID addDefaultOutputListener(std::function<void()> fn) override {
        m_defaultListeners[++m_nextListener] = std::move(fn);
        return m_nextListener;
    }
    // None tells the caller that the jack cannot be watched; nothing is stored then, so there is
    // no listener to remove.
    std::optional<ListenerID> addJackListener(DeviceID id, std::function<void()> fn) override {
        if (!jackWatchable) return std::nullopt;
        m_jackListeners[++m_nextListener] = {id, std::move(fn)};
        return m_nextListener;
    }
    // The three kinds draw their ids from one counter, so an id is in at most one map and erasing
    // it from the others does nothing.
    void removeListener(ListenerID listener) override {
        m_devicesListeners.erase(listener);
        m_defaultListeners.erase(listener);
        m_jackListeners.erase(listener);
    }

private:
    // Takes no lock itself: the mutex is not recursive, and several callers already hold it.
    const Device& find(DeviceID id) const {
        // Stands in for an id that is not in the map. A plain Device has one output stream, a
        // hidden flag and a transport, so these are cleared; the other optional properties are
        // empty already.
        static const Device missing = [] {
            Device none;
            none.outputStreams = 0;
            none.hidden.reset();
            none.transport.reset();
            return none;
        }();
        const auto it = devicesByID.find(id);
        return it == devicesByID.end() ? missing : it->second;
    }
    template <class Locate>
    bool writeVolume(DeviceID id, const QString& element, float level, Locate locate) {
        std::unique_lock lock(m_mutex);
        ++m_inFlight;
        m_maxInFlight = std::max(m_maxInFlight, m_inFlight);
        ++m_waiting;
        // Wakes waitForHeldWrite(), which sleeps on the same condition. The count must be raised
        // first, or it would find nothing and sleep on.
        m_released.notify_all();
        // Waiting gives up the lock, so other calls and further writes can proceed during a hold.
        // With no hold it returns at once and keeps the lock.
        m_released.wait(lock, [&] { return !m_holding; });
        --m_waiting;
        --m_inFlight;
        // Looked up only after the wait, so a write sees the device as it is on release; if it was
        // removed meanwhile, the write fails and is not logged.
        const auto it = devicesByID.find(id);
        Volume* volume = it == devicesByID.end() ? nullptr : locate(it->second);
        if (!volume || !volume->settable) return false;
        m_writes
            << QStringLiteral("%1:%2=%3").arg(id).arg(element).arg(QString::number(level, 'g', 6));
        const float snap = it->second.snap;
        // The log keeps the level asked for, the device the rounded one. With steps of 0.0625, a
        // write of 0.3 is 4.8 steps, rounds to 5 and is stored as 0.3125.
        volume->value = snap > 0 ? std::round(level / snap) * snap : level;
        return true;
    }
    static void fire(const std::map<ListenerID, std::function<void()>>& listeners) {
        // Iterates over a copy, so a listener may add or remove listeners while it runs. One
        // removed during the round is still called in it.
        const auto copy = listeners;
        for (const auto& [id, fn] : copy)
            fn();
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    QStringList m_writes;
    int m_waiting = 0;
    ListenerID m_nextListener = 0;
    std::map<ListenerID, std::function<void()>> m_devicesListeners;
    std::map<ListenerID, std::function<void()>> m_defaultListeners;
    std::map<ListenerID, std::pair<DeviceID, std::function<void()>>> m_jackListeners;
};

} // namespace velmora::test
