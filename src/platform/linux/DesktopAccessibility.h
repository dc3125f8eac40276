// Accessibility preferences of a Linux desktop. Reduce motion follows the desktop's
// animation switch (GNOME's org.gnome.desktop.interface enable-animations, read and then
// watched through the gsettings tool); without the tool or the key it stays off.
// Desktops offer no reduce-transparency switch, so that one stays off. X11 has no
// permission for watching or filtering input: the process always counts as trusted (a
// key that another program holds is the key tap's own "not trusted").
#pragma once

#include "platform/Accessibility.h"

#include <QObject>

#include <memory>

class QProcess;

namespace velmora {

class DesktopAccessibility final : public QObject, public Accessibility {
public:
    DesktopAccessibility();
    ~DesktopAccessibility() override;

    bool isTrusted() const override { return true; }

private:
    void run(const QStringList& arguments, bool watch);
    void readLines(QProcess& process);

    std::unique_ptr<QProcess> m_read;
    std::unique_ptr<QProcess> m_watch;
};

} // namespace velmora
