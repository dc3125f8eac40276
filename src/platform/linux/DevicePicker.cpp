#include "platform/linux/DevicePicker.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {
QString pickerText(const char* source) {
    return QCoreApplication::translate("Shelf", source);
}
} // namespace

SHKDevicePicker::SHKDevicePicker(const std::vector<NearbyDevice>& devices, int fileCount,
                                 std::function<void(const NearbyDevice&)> picked)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setWindowTitle(pickerText("Send to a Device"));
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(fileCount == 1 ? pickerText("Send 1 file to:")
                                         : pickerText("Send %1 files to:").arg(fileCount),
                          this);
    layout->addWidget(m_status);
    for (const NearbyDevice& device : devices) {
        auto* button = new QPushButton(device.name, this);
        connect(button, &QPushButton::clicked, this, [this, device, picked] {
            for (QPushButton* each : findChildren<QPushButton*>())
                if (each != m_cancel) each->setEnabled(false);
            m_status->setText(pickerText("Sending to %1…").arg(device.name));
            picked(device);
        });
        layout->addWidget(button);
    }
    m_cancel = new QPushButton(pickerText("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(m_cancel);
}

} // namespace velmora
