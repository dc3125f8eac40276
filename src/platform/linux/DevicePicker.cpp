/*
 * Builds a dialog with one button per device and a cancel button, then switches it between two
 * states. While files wait to be sent, the device buttons are enabled and the first is the
 * default. Otherwise only the cancel button works, under another label. A click moves it to the
 * second state before calling the callback, and offer() moves it back.
 */
#include "platform/linux/DevicePicker.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {
QString pickerText(const char* source) {
    return QCoreApplication::translate("Shelf", source);
}

// The singular has its own string; other counts fill in %1, so 3 gives "Send 3 files to:".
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
        // Device and callback are captured by value, so the click does not depend on the
        // constructor's arguments still existing.
        connect(button, &QPushButton::clicked, this, [this, device, picked] {
            // Flag and text change before the callback runs, so an offer() or unanswered() made
            // inside it has the last word.
            m_sending = true;
            showNothingWaits(pickerText("Sending to %1…").arg(device.name));
            picked(device);
        });
        layout->addWidget(button);
    }
    m_cancel = new QPushButton(pickerText("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancel);
    // Device buttons are created before Cancel, so the first button found is a device unless the
    // list was empty.
    if (auto* first = findChild<QPushButton*>(); first && first != m_cancel) {
        first->setDefault(true);
        first->setFocus();
    }
}

void SHKDevicePicker::offer(int fileCount) {
    m_sending = false;
    m_status->setText(countText(fileCount));
    m_cancel->setText(pickerText("Cancel"));
    // Undoes showNothingWaits(), which left the devices disabled and the cancel button as default.
    for (QPushButton* each : findChildren<QPushButton*>()) {
        each->setEnabled(true);
        each->setDefault(false);
    }
    if (auto* first = findChild<QPushButton*>(); first && first != m_cancel) {
        first->setDefault(true);
        first->setFocus();
    }
}

void SHKDevicePicker::unanswered(const QString& deviceName, int fileCount) {
    // showNothingWaits() leaves this flag alone because a click needs it true and this call needs
    // it false.
    m_sending = false;
    showNothingWaits(fileCount == 1 ? pickerText("KDE Connect has not answered yet.\n"
                                                 "The file may still reach %1.")
                                          .arg(deviceName)
                                    : pickerText("KDE Connect has not answered yet.\n"
                                                 "The files may still reach %1.")
                                          .arg(deviceName));
}

// Nothing is left to pick a device for: the devices are disabled and the one button left
// puts the picker away (Return and Escape both do).
void SHKDevicePicker::showNothingWaits(const QString& status) {
    m_status->setText(status);
    for (QPushButton* each : findChildren<QPushButton*>()) {
        each->setDefault(false);
        each->setEnabled(each == m_cancel);
    }
    m_cancel->setText(pickerText("Close"));
    m_cancel->setDefault(true);
    m_cancel->setFocus();
}

} // namespace velmora
