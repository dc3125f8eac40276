#include "shelf/AirDropPanel.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

AirDropPanel::AirDropPanel() {
    setAttribute(Qt::WA_DeleteOnClose);
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setLabelText(QFileDialog::Accept, tr("Send"));
    setWindowTitle(tr("Choose files to send with KDE Connect"));
    // Without a folder it would open in whatever folder the app was started from.
    setDirectory(QDir::homePath());
}

void AirDropPanel::accept() {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(), [](const QString& path) {
            return QFileInfo::exists(path);
        })) {
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

} // namespace velmora
