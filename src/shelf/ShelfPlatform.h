// The desktop services the shelf store works through.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "platform/AppWindows.h"
#include "platform/BookmarkCodec.h"
#include "platform/FileViewer.h"
#include "platform/SharingService.h"
#include "platform/Thumbnails.h"
#include "platform/UrlOpener.h"

#include <memory>

namespace velmora {

struct ShelfPlatform {
    std::shared_ptr<BookmarkCodec> bookmarks;
    std::shared_ptr<Thumbnails> thumbnails;
    std::shared_ptr<FileViewer> fileViewer;
    std::shared_ptr<SharingServices> sharing;
    std::shared_ptr<AppWindows> windows;
    Scheduler* scheduler = nullptr;
    // Opens a file with its default application; none opens nothing.
    std::shared_ptr<UrlOpener> opener = {};
    // Dates the copies written for sending; none is the system clock.
    const Clock* clock = nullptr;

    // The Linux services and the app's scheduler.
    static ShelfPlatform system();
};

} // namespace velmora
