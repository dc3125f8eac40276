#include "platform/linux/DesktopAccessibility.h"

#include "core/Log.h"

#include <QProcess>
#include <QStandardPaths>

namespace velmora {

namespace {
const QString schema = QStringLiteral("org.gnome.desktop.interface");
const QString key = QStringLiteral("enable-animations");

void end(std::unique_ptr<QProcess>& process) {
    if (!process) return;
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
    process.reset();
}
} // namespace

DesktopAccessibility::DesktopAccessibility() {
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
        qCInfo(lcUI) << "No gsettings tool: reduce motion stays off";
        return;
    }
    run({QStringLiteral("get"), schema, key}, false);
    run({QStringLiteral("monitor"), schema, key}, true);
}

DesktopAccessibility::~DesktopAccessibility() {
    end(m_read);
    end(m_watch);
}

void DesktopAccessibility::run(const QStringList& arguments, bool watch) {
    auto& slot = watch ? m_watch : m_read;
    slot = std::make_unique<QProcess>();
    QProcess* process = slot.get();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardOutput, this,
                     [this, process] { readLines(*process); });
    QObject::connect(process, &QProcess::errorOccurred, this,
                     [arguments](QProcess::ProcessError e) {
                         qCInfo(lcUI) << "gsettings" << arguments.first() << "failed:" << e;
                     });
    process->start(QStringLiteral("gsettings"), arguments);
}

// `get` prints "true"/"false"; `monitor` prints "enable-animations: false" per change.
void DesktopAccessibility::readLines(QProcess& process) {
    while (process.canReadLine()) {
        QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (line.startsWith(key + u':')) line = line.mid(key.size() + 1).trimmed();
        if (line == u"true" || line == u"false") m_reduceMotion.set(line == u"false");
    }
}

} // namespace velmora
