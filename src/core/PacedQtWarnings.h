// Warnings Qt itself writes about what a peer sent. QtDBus warns "QDBusSignature: invalid
// signature" for each signature value it reads that its own check refuses (the empty
// one, which the bus lets through), in any call, reply or signal the app takes in, before
// the app's code sees the message: any program on the session bus can send them by the
// thousand (junk calls on the tray item's interfaces wrote twenty thousand lines in eight
// minutes). While one of these exists, such a warning is said once, then counted per
// period while it lasts (PacedLog), from whichever thread Qt writes it; every other
// message passes as it is to the handler that was there before.
#pragma once

#include "core/PacedLog.h"

#include <QStringList>

#include <memory>

namespace velmora {

class PacedQtWarnings {
public:
    // Made and destroyed on the main thread, one at a time.
    explicit PacedQtWarnings(Scheduler& scheduler, double period = defaultPeriod);
    ~PacedQtWarnings();
    PacedQtWarnings(const PacedQtWarnings&) = delete;
    PacedQtWarnings& operator=(const PacedQtWarnings&) = delete;

    static constexpr double defaultPeriod = 60;
    // How the warnings paced begin.
    static const QStringList& pacedWarnings();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
