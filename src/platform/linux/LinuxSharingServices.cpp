#include "platform/linux/LinuxSharingServices.h"

#include "platform/linux/DevicePicker.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace velmora {

namespace {

QString shareMenuText(const char* source) {
    return QCoreApplication::translate("Shelf", source);
}

bool areAllLocalFiles(const QList<QUrl>& items) {
    return !items.isEmpty() && std::all_of(items.begin(), items.end(),
                                           [](const QUrl& url) { return url.isLocalFile(); });
}

class NearbySend final : public SharingService {
public:
    explicit NearbySend(std::shared_ptr<NearbyDevices> devices)
        : m_devices(std::move(devices)) {}
    ~NearbySend() override {
        *m_alive = false;
        delete m_picker;
    }

    bool canPerform(const QList<QUrl>& items) const override {
        return areAllLocalFiles(items) && !m_devices->devices().empty();
    }

    void perform(const QList<QUrl>& items) override {
        // One picker at a time: another send while one is open brings that one forward
        // (this send's session ends, unsent, when it closes).
        if (SHKDevicePicker* open = SHKDevicePicker::shown()) {
            open->raise();
            open->activateWindow();
            return;
        }
        auto alive = m_alive;
        delete m_picker;
        m_picker = new SHKDevicePicker(
            m_devices->devices(), int(items.size()),
            [this, alive, items](const NearbyDevice& device) {
                m_devices->send(device.id, items, [this, alive](std::optional<QString> error) {
                    if (!*alive) return;
                    if (error) {
                        qWarning("Sending to a device failed: %s", qUtf8Printable(*error));
                        if (m_picker) m_picker->hide();
                        if (onDidFail) onDidFail();
                        return;
                    }
                    if (onDidShare) onDidShare();
                    // The session ends once it sees the picker gone.
                    if (*alive && m_picker) m_picker->hide();
                });
            });
        m_picker->show();
        m_picker->raise();
        m_picker->activateWindow();
    }

private:
    std::shared_ptr<NearbyDevices> m_devices;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    SHKDevicePicker* m_picker = nullptr;
};

} // namespace

LinuxSharingServices::LinuxSharingServices(std::shared_ptr<NearbyDevices> devices,
                                           QString mailProgram)
    : m_devices(std::move(devices))
    , m_mailProgram(std::move(mailProgram)) {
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
    return std::make_unique<NearbySend>(m_devices);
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
