// Whether the desktop has somewhere to show the menu-bar icon (a system tray or a status
// notifier host). A panel started after the app brings it late; one that quits takes it.
#pragma once

#include "core/Observable.h"

namespace velmora {

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // True while a tray host runs; observable, so that the icon follows it.
    Observable<bool> isAvailable{false};
};

} // namespace velmora
