// What the pane tests share: letting the store's followers run, and saving a pane's
// picture at the settings window's detail size.
#pragma once

#include "ui/SnapshotFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace velmora::test {

// Followers of the store re-run on a later turn of the event loop.
inline void settle() {
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// The pane at the window's detail size (or taller, to see all of it), grabbed and saved
// under `name`.
inline QImage renderPane(QWidget& pane, const QString& name, int height = 520) {
    pane.resize(520, height);
    pane.show();
    settle();
    const QImage image = pane.grab().toImage();
    const QString path = snapshotPath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path);
    return image;
}

} // namespace velmora::test
