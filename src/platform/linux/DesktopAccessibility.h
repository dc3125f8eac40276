// Accessibility preferences of a Linux desktop. Reduce motion follows the desktop's
// animation switch (GNOME's org.gnome.desktop.interface enable-animations, read and then
// watched through the gsettings tool); without the tool or the key it stays off.
// Desktops offer no reduce-transparency switch, so that one stays off. X11 has no
// permission for watching or filtering input: the process always counts as trusted (a
// key that another program holds is the key tap's own "not trusted").
#pragma once

#include "core/Scheduler.h"
#include "platform/Accessibility.h"

#include <QObject>

#include <memory>

class QProcess;

namespace velmora {

class DesktopAccessibility final : public QObject, public Accessibility {
public:
    // A watch that ends is started again (with a fresh reading) after 1 s, then after
    // twice the wait before, at most 60 s; once a watch reports, the wait is 1 s again.
    static constexpr double firstRestartDelay = 1.0;
    static constexpr double longestRestartDelay = 60.0;

    explicit DesktopAccessibility(Scheduler& scheduler = BootTimeScheduler::shared());
    ~DesktopAccessibility() override;

    bool isTrusted() const override { return true; }
    bool canLoseTrust() const override { return false; }

private:
    void read();
    void watch();
    void watchEnded();
    void run(const QStringList& arguments, bool watch);
    void readLines(QProcess& process, bool watch);

    Scheduler& m_scheduler;
    std::unique_ptr<QProcess> m_read;
    std::unique_ptr<QProcess> m_watch;
    double m_restartDelay = firstRestartDelay;
    ScheduledTask m_restart;
};

} // namespace velmora
