// Starts an installed desktop application found by an AppLocator.
#pragma once

#include <QUrl>

namespace velmora {

class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;
    // Starts the application at `application` (a location an AppLocator gave). False when
    // it could not be started; the application's own result is not followed.
    virtual bool launch(const QUrl& application) = 0;
};

} // namespace velmora
