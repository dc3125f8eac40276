// The output devices a user can sensibly choose, the system's default output, choosing
// another one, and the greeting of newly connected headphones.
#pragma once

#include "core/Observable.h"
#include "core/Scheduler.h"
#include "platform/AudioHardware.h"
#include "platform/SleepNotifications.h"
#include "status/AudioOutputDevice.h"
#include "status/ConnectionGate.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class AudioOutputController final {
public:
    using DeviceID = AudioHardware::DeviceID;

    // Reads the devices once (greeting nobody), then follows the hardware's changes and
    // the machine's sleep and wake. Main thread only.
    AudioOutputController(AudioHardware& hardware, SleepNotifications& sleep, Scheduler& scheduler);
    ~AudioOutputController();
    AudioOutputController(const AudioOutputController&) = delete;
    AudioOutputController& operator=(const AudioOutputController&) = delete;

    // Observable: the usable output devices, in the hardware's order.
    const std::vector<AudioOutputDevice>& devices() const { return m_devices.get(); }
    // Observable: the default output, which need not be a listed device.
    std::optional<DeviceID> currentID() const { return m_currentID.get(); }

    // Called with headphones that have just connected and may be greeted.
    std::function<void(const AudioOutputDevice&)> onHeadphonesConnected;

    // Makes the device the default output; a refusal changes nothing.
    void select(const AudioOutputDevice& device);

    static QString symbol(const QString& name, quint32 transport);
    static const QStringList headphoneSymbols;
    static const QStringList wiredNames;
    static const QStringList headphoneNames;

    const ConnectionGate& gate() const { return m_gate; }

private:
    void refresh();
    void greet(const AudioOutputDevice& device);
    void greetOnceInUse(const AudioOutputDevice& device);
    void watchJacks(const std::vector<AudioOutputDevice>& list);
    void jackChanged(DeviceID device);
    std::optional<QString> jackName(DeviceID device);

    AudioHardware& m_hardware;
    Scheduler& m_scheduler;
    Observable<std::vector<AudioOutputDevice>> m_devices;
    Observable<std::optional<DeviceID>> m_currentID;
    bool m_hasLoaded = false;
    std::map<DeviceID, AudioHardware::ListenerID> m_dataSources;
    std::map<DeviceID, bool> m_jackState;
    ConnectionGate m_gate;
    std::vector<AudioHardware::ListenerID> m_listeners;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
