/*
 * Starts nothing: launch() appends the URL it is given, in call order, and reports success for
 * every one.
 */
#pragma once

#include "platform/ApplicationLauncher.h"

#include <QList>

namespace velmora::test {

// Records each application started.
class FakeApplicationLauncher final : public ApplicationLauncher {
public:
    QList<QUrl> launched;
    bool launch(const QUrl& application) override {
        launched.append(application);
        return true;
    }
};

} // namespace velmora::test
