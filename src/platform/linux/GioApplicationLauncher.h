// Desktop entries are started the way the desktop starts them: `gio launch <entry>`,
// run directly (no shell) and left to run on its own.
#pragma once

#include "platform/ApplicationLauncher.h"

#include <QProcess>

namespace velmora {

class GioApplicationLauncher final : public ApplicationLauncher {
public:
    bool launch(const QUrl& application) override {
        if (!application.isLocalFile()) return false;
        return QProcess::startDetached(QStringLiteral("gio"),
                                       {QStringLiteral("launch"), application.toLocalFile()});
    }
};

} // namespace velmora
