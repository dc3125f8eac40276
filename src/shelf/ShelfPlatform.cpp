/*
 * Builds the Linux set of desktop services that a ShelfStore is given when its caller supplies
 * none.
 */
#include "shelf/ShelfPlatform.h"

#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "platform/linux/KdeConnectDevices.h"
#include "platform/linux/LinuxAppWindows.h"
#include "platform/linux/LinuxSharingServices.h"
#include "platform/linux/LinuxThumbnails.h"
#include "platform/linux/PathBookmarkCodec.h"

namespace velmora {

ShelfPlatform ShelfPlatform::system() {
    // The initializers follow the field order of ShelfPlatform, so moving a field there means
    // moving its entry here. `clock` stays null, which ShelfStore replaces with the system clock.
    return {std::make_shared<PathBookmarkCodec>(),
            std::make_shared<LinuxThumbnails>(),
            std::make_shared<FreedesktopFileViewer>(),
            std::make_shared<LinuxSharingServices>(
                std::make_shared<KdeConnectDevices>(QDBusConnection::sessionBus()),
                BootTimeScheduler::shared()),
            std::make_shared<LinuxAppWindows>(),
            &BootTimeScheduler::shared(),
            std::make_shared<DesktopUrlOpener>()};
}

} // namespace velmora
