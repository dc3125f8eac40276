// Which displays show something full screen: the rules, apart from where the facts
// come from.
#pragma once

#include "core/Geometry.h"
#include "platform/WindowList.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace velmora {

using DisplayIDs = std::set<std::uint32_t>;

struct FullScreenRules {
    // A display with its frame (global points, bottom-left origin).
    using ScreenFrame = std::pair<std::uint32_t, Rect>;

    // The displays whose current desktop is a full-screen one. An entry for "Main"
    // stands for every display; UUIDs match ignoring case. Entries with a missing or
    // mistyped field are skipped.
    static DisplayIDs fullScreenDisplays(const QList<QVariantMap>& spaces,
                                         const std::map<std::uint32_t, QString>& uuids);

    // The displays that an ordinary (layer 0) window of process `pid` covers exactly.
    // Window bounds are top-left with the primary display's top-left as origin; they
    // are turned over with the primary display's height before comparing.
    static DisplayIDs displaysCovered(const std::vector<WindowInfo>& windows, std::int32_t pid,
                                      const std::vector<ScreenFrame>& screens,
                                      double primaryHeight);

    // "[1, 3]": the identifiers in ascending order, as the log shows them.
    static QString describe(const DisplayIDs& displays);
};

} // namespace velmora
