// The display brightness of a Linux machine: the backlight devices of the kernel
// (<root>/<device>/brightness and max_brightness, root /sys/class/backlight), set through
// logind's Session.SetBrightness on the caller's session, which needs no root. Of several
// devices the firmware one is taken first, then the platform one, then a raw one (the
// order desktops use), each kind by name. A machine without a backlight has no built-in
// display. Unreadable files and a missing logind are logged warnings and failed steps.
#pragma once

#include "platform/DisplayBrightness.h"

#include <QDBusConnection>

namespace velmora {

class LogindBacklight final : public DisplayBrightness {
public:
    static QString defaultRoot();

    LogindBacklight(QString root, QDBusConnection systemBus);

    std::optional<QString> builtInDisplay() const override;
    std::optional<float> brightness(const QString& display) const override;
    bool setBrightness(const QString& display, float level) override;

private:
    std::optional<qint64> readNumber(const QString& display, const QString& file) const;

    QString m_root;
    QDBusConnection m_bus;
};

} // namespace velmora
