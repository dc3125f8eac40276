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
// time: files asked to be sent while it is open join it, even while the files picked
// before are on their way (it then offers the devices again for them), and each send
// hears how its own files went. A send hears that the picker is done with it as soon as
// that is so: when the daemon answered for its files, or when the picker closed with its
// files still waiting. Those told at one moment are told in the order they were asked
// for, so the last send the user acted on is the last one to end.
class DevicePickerRound final : public std::enable_shared_from_this<DevicePickerRound> {
public:
    struct Waiter {
        QList<QUrl> files;
        std::function<void()> shared;
        std::function<void()> failed;
        std::function<void()> closed;
    };

    explicit DevicePickerRound(std::shared_ptr<NearbyDevices> devices)
        : m_devices(std::move(devices)) {}
    ~DevicePickerRound() { delete m_picker; }

    void take(Waiter waiter) {
        if (!m_picker || !m_picker->isVisible()) {
            // A picker that went away without its Cancel is done with what waited in it.
            closeWaiting();
            delete m_picker;
            m_picker = new SHKDevicePicker(m_devices->devices(), 0,
                                           [this](const NearbyDevice& device) { send(device); });
            QObject::connect(m_picker, &QDialog::rejected, m_picker, [this] { closeWaiting(); });
        }
        m_waiting.push_back(std::move(waiter));
        if (!m_picker->isSending()) m_picker->offer(int(waitingFiles().size()));
        m_picker->show();
        m_picker->raise();
        m_picker->activateWindow();
    }

private:
    // The files waiting, each once, in the order they were asked for.
    QList<QUrl> waitingFiles() const {
        QList<QUrl> files;
        for (const Waiter& waiter : m_waiting)
            for (const QUrl& file : waiter.files)
                if (!files.contains(file)) files << file;
        return files;
    }

    // What waited in the picker ends unsent.
    void closeWaiting() {
        for (const Waiter& waiter : std::exchange(m_waiting, {}))
            if (waiter.closed) waiter.closed();
    }

    void send(const NearbyDevice& device) {
        const QList<QUrl> files = waitingFiles();
        std::vector<Waiter> group = std::exchange(m_waiting, {});
        QPointer<SHKDevicePicker> picker = m_picker;
        std::weak_ptr<DevicePickerRound> self = weak_from_this();
        m_devices->send(device.id, files, [self, picker, group = std::move(group),
                                           name = device.name](std::optional<QString> error) {
            if (error)
                qWarning("Sending to %s failed: %s", qUtf8Printable(name), qUtf8Printable(*error));
            // The picker stays for files that came meanwhile.
            if (const auto round = self.lock(); round && picker && round->m_picker == picker) {
                if (round->m_waiting.empty())
                    picker->hide();
                else
                    picker->offer(int(round->waitingFiles().size()));
            }
            for (const Waiter& waiter : group) {
                if (error) {
                    if (waiter.failed) waiter.failed();
                    continue;
                }
                if (waiter.shared) waiter.shared();
                if (waiter.closed) waiter.closed();
            }
        });
    }

    std::shared_ptr<NearbyDevices> m_devices;
    QPointer<SHKDevicePicker> m_picker;
    std::vector<Waiter> m_waiting; // in the open picker, not yet sent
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
                                           QString mailProgram)
    : m_devices(std::move(devices))
    , m_mailProgram(std::move(mailProgram))
    , m_round(m_devices ? std::make_shared<DevicePickerRound>(m_devices) : nullptr) {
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
