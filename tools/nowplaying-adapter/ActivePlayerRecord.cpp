#include "ActivePlayerRecord.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora::adapter {

namespace {

// Bus names are short; anything longer is not ours.
constexpr qint64 longestRecord = 1024;

QString recordPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return {};
    return folder + QStringLiteral("/velmora-nowplaying-active");
}

} // namespace

QString ActivePlayerRecord::load() {
    const QString path = recordPath();
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(longestRecord)).trimmed();
}

void ActivePlayerRecord::save(const QString& service) {
    if (m_hasSaved && service == m_saved) return;
    const QString path = recordPath();
    if (path.isEmpty()) return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(service.toUtf8());
    if (!file.commit()) return;
    m_saved = service;
    m_hasSaved = true;
}

} // namespace velmora::adapter
