#include "platform/linux/LinuxSharingServices.h"

#include "platform/linux/DevicePicker.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

QString shareMenuText(const char* source) {
    return QCoreApplication::translate("Shelf", source);
}

bool areAllLocalFiles(const QList<QUrl>& items) {
    return !items.isEmpty() && std::all_of(items.begin(), items.end(),
                                           [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

// The device picker on screen and the sends waiting on it. There is one picker at a
// time: files asked to be sent while it is open join it and are offered the devices at
// once, even while the files picked before are on their way, and each send hears how its
// own files went. A send hears that the picker is done with it as soon as that is so:
// when the daemon answered for its files, when the picker was put away (the files may go
// or not, as the daemon decides), or when the daemon has not answered within
// `answerWait`: the picker then says that the files may still arrive, and a later answer
// tells no one again. Those told at one moment are told in the order they were asked
// for, so the last send the user acted on is the last one to end.
class DevicePickerRound final : public std::enable_shared_from_this<DevicePickerRound> {
public:
    struct Waiter {
        QList<QUrl> files;
        std::function<void()> shared;
        std::function<void()> failed;
        std::function<void()> closed;
    };

    DevicePickerRound(std::shared_ptr<NearbyDevices> devices, Scheduler& scheduler)
        : m_devices(std::move(devices))
        , m_scheduler(scheduler) {}
    ~DevicePickerRound() { delete m_picker; }

    void take(Waiter waiter) {
        if (!m_picker || !m_picker->isVisible()) {
            // A picker that went away without its Cancel is done with what it held.
            closeAll();
            delete m_picker;
            m_picker = new SHKDevicePicker(m_devices->devices(), 0,
                                           [this](const NearbyDevice& device) { send(device); });
            QObject::connect(m_picker, &QDialog::rejected, m_picker, [this] { closeAll(); });
        }
        m_waiting.push_back(std::move(waiter));
        m_shown = 0; // the picker is about these files now
        m_picker->offer(int(waitingFiles().size()));
        m_picker->show();
        m_picker->raise();
        m_picker->activateWindow();
    }

private:
    // Files handed to the daemon for one device, until their send is told how they went.
    struct Send {
        quint64 id = 0;
        QString deviceName;
        int fileCount = 0;
        std::vector<Waiter> group;
        bool told = false;
        ScheduledTask overdue;
    };

    // The files waiting, each once, in the order they were asked for.
    QList<QUrl> waitingFiles() const {
        QList<QUrl> files;
        for (const Waiter& waiter : m_waiting)
            for (const QUrl& file : waiter.files)
                if (!files.contains(file)) files << file;
        return files;
    }

    static void tell(Send& send, std::optional<bool> sent) {
        send.told = true;
        send.overdue.cancel();
        for (const Waiter& waiter : std::exchange(send.group, {})) {
            if (sent == false) {
                if (waiter.failed) waiter.failed();
                continue;
            }
            if (sent && waiter.shared) waiter.shared();
            if (waiter.closed) waiter.closed();
        }
    }

    // The picker is done with everything it held: the sends still on their way end
    // without word from the daemon, then what waited in it ends unsent.
    void closeAll() {
        m_shown = 0;
        for (const auto& send : std::exchange(m_sends, {}))
            tell(*send, std::nullopt);
        for (const Waiter& waiter : std::exchange(m_waiting, {}))
            if (waiter.closed) waiter.closed();
    }

    void send(const NearbyDevice& device) {
        auto send = std::make_shared<Send>();
        send->id = ++m_lastSend;
        send->deviceName = device.name;
        const QList<QUrl> files = waitingFiles();
        send->fileCount = int(files.size());
        send->group = std::exchange(m_waiting, {});
        m_sends.push_back(send);
        m_shown = send->id;
        std::weak_ptr<DevicePickerRound> self = weak_from_this();
        send->overdue =
            m_scheduler.after(seconds(LinuxSharingServices::answerWait), [self, id = send->id] {
                if (const auto round = self.lock()) round->overdue(id);
            });
        m_devices->send(device.id, files,
                        [self, send, name = device.name](std::optional<QString> error) {
                            if (error)
                                qWarning("Sending to %s failed: %s", qUtf8Printable(name),
                                         qUtf8Printable(*error));
                            if (const auto round = self.lock()) round->answered(*send, !error);
                        });
    }

    void answered(Send& send, bool sent) {
        std::erase_if(m_sends, [&](const auto& each) { return each.get() == &send; });
        const bool shown = m_picker && m_shown == send.id;
        if (shown) {
            // Nothing waits in the picker: it goes, and every send still on its way with it,
            // before this one, the last the user acted on.
            m_shown = 0;
            m_picker->hide();
            for (const auto& earlier : std::exchange(m_sends, {}))
                tell(*earlier, std::nullopt);
        }
        if (!send.told) tell(send, sent);
    }

    void overdue(quint64 id) {
        const auto found = std::find_if(m_sends.begin(), m_sends.end(),
                                        [&](const auto& each) { return each->id == id; });
        if (found == m_sends.end()) return;
        const std::shared_ptr<Send> send = *found;
        m_sends.erase(found);
        if (m_picker && m_shown == id) m_picker->unanswered(send->deviceName, send->fileCount);
        tell(*send, std::nullopt);
    }

    std::shared_ptr<NearbyDevices> m_devices;
    Scheduler& m_scheduler;
    QPointer<SHKDevicePicker> m_picker;
    std::vector<Waiter> m_waiting;              // in the open picker, not yet sent
    std::vector<std::shared_ptr<Send>> m_sends; // on their way, not yet told
    quint64 m_lastSend = 0;
    quint64 m_shown = 0; // the send the picker's status is about; 0: none
};

namespace {

class NearbySend final : public SharingService {
public:
    NearbySend(std::shared_ptr<NearbyDevices> devices, std::shared_ptr<DevicePickerRound> round)
        : m_devices(std::move(devices))
        , m_round(std::move(round)) {}
    ~NearbySend() override { *m_alive = false; }

    bool canPerform(const QList<QUrl>& items) const override {
        return areAllLocalFiles(items) && !m_devices->devices().empty();
    }

    void perform(const QList<QUrl>& items) override {
        auto alive = m_alive;
        m_round->take({items,
                       [this, alive] {
                           if (*alive && onDidShare) onDidShare();
                       },
                       [this, alive] {
                           if (*alive && onDidFail) onDidFail();
                       },
                       [this, alive] {
                           if (*alive && onDidClose) onDidClose();
                       }});
    }

private:
    std::shared_ptr<NearbyDevices> m_devices;
    std::shared_ptr<DevicePickerRound> m_round;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

LinuxSharingServices::LinuxSharingServices(std::shared_ptr<NearbyDevices> devices,
                                           Scheduler& scheduler, QString mailProgram)
    : m_devices(std::move(devices))
    , m_mailProgram(std::move(mailProgram))
    , m_round(m_devices ? std::make_shared<DevicePickerRound>(m_devices, scheduler) : nullptr) {
    if (m_devices)
        m_devices->onChanged = [this] {
            if (onChanged) onChanged();
        };
}

LinuxSharingServices::~LinuxSharingServices() {
    if (m_devices) m_devices->onChanged = nullptr;
}

bool LinuxSharingServices::offersAirDrop() const {
    return m_devices && !m_devices->devices().empty();
}

std::unique_ptr<SharingService> LinuxSharingServices::makeAirDrop() {
    if (!offersAirDrop()) return nullptr;
    return std::make_unique<NearbySend>(m_devices, m_round);
}

bool LinuxSharingServices::offersSharePicker() const {
    return offersAirDrop() || !QStandardPaths::findExecutable(m_mailProgram).isEmpty();
}

bool LinuxSharingServices::email(const QList<QUrl>& items) const {
    return emailWith(m_mailProgram, items);
}

bool LinuxSharingServices::emailWith(const QString& mailProgram, const QList<QUrl>& items) {
    if (!areAllLocalFiles(items)) return false;
    const QString program = QStandardPaths::findExecutable(mailProgram);
    if (program.isEmpty()) return false;
    QStringList arguments;
    for (const QUrl& item : items)
        arguments << QStringLiteral("--attach") << item.toLocalFile();
    return QProcess::startDetached(program, arguments);
}

void LinuxSharingServices::showSharePicker(const QList<QUrl>& items, QPoint at) {
    if (!areAllLocalFiles(items)) return;
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (m_devices) {
        for (const NearbyDevice& device : m_devices->devices()) {
            menu->addAction(shareMenuText("Send to %1").arg(device.name), [devices = m_devices,
                                                                           device, items] {
                devices->send(device.id, items, [name = device.name](std::optional<QString> error) {
                    if (error)
                        qWarning("Sending to %s failed: %s", qUtf8Printable(name),
                                 qUtf8Printable(*error));
                });
            });
        }
    }
    if (!QStandardPaths::findExecutable(m_mailProgram).isEmpty()) {
        if (!menu->isEmpty()) menu->addSeparator();
        menu->addAction(shareMenuText("Email"), [program = m_mailProgram, items] {
            if (!emailWith(program, items)) qWarning("The mail handler would not start");
        });
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(at);
}

} // namespace velmora
