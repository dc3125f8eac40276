#include "platform/linux/DevicePicker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {
QString pickerText(const char* source) {
    return QCoreApplication::translate("Shelf", source);
}

QString countText(int fileCount) {
    return fileCount == 1 ? pickerText("Send 1 file to:")
                          : pickerText("Send %1 files to:").arg(fileCount);
}
} // namespace

SHKDevicePicker::SHKDevicePicker(const std::vector<NearbyDevice>& devices, int fileCount,
                                 std::function<void(const NearbyDevice&)> picked)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setWindowTitle(pickerText("Send to a Device"));
    auto* layout = new QVBoxLayout(this);
    // As large as what it holds, and wide enough for its title beside the frame's buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_status = new QLabel(countText(fileCount), this);
    m_status->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 96);
    layout->addWidget(m_status);
    for (const NearbyDevice& device : devices) {
        auto* button = new QPushButton(device.name, this);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, device, picked] {
            for (QPushButton* each : findChildren<QPushButton*>())
                each->setEnabled(false);
            m_sending = true;
            m_status->setText(pickerText("Sending to %1…").arg(device.name));
            picked(device);
        });
        layout->addWidget(button);
    }
    m_cancel = new QPushButton(pickerText("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancel);
    if (auto* first = findChild<QPushButton*>(); first && first != m_cancel) {
        first->setDefault(true);
        first->setFocus();
    }
    // The app hears a quit before it closes its windows.
    QCoreApplication::instance()->installEventFilter(this);
}

void SHKDevicePicker::offer(int fileCount) {
    m_sending = false;
    m_status->setText(countText(fileCount));
    for (QPushButton* each : findChildren<QPushButton*>())
        each->setEnabled(true);
    if (auto* first = findChild<QPushButton*>(); first && first != m_cancel) first->setFocus();
}

void SHKDevicePicker::reject() {
    if (m_sending) return;
    QDialog::reject();
}

bool SHKDevicePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        m_appQuitting = true;
    return QDialog::eventFilter(watched, event);
}

void SHKDevicePicker::closeEvent(QCloseEvent* event) {
    if (m_sending && m_appQuitting) {
        hide();
        event->accept();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace velmora
