#pragma once

#include "platform/Spaces.h"

#include <map>

namespace velmora::test {

// Desktops that a test lays out: the entries as the window server would give them and
// the displays' UUID strings.
class FakeSpaces final : public Spaces {
public:
    std::optional<QList<QVariantMap>> entries;
    std::map<std::uint32_t, QString> uuids;

    std::optional<QList<QVariantMap>> managedDisplaySpaces() const override { return entries; }
    std::optional<QString> displayUUID(std::uint32_t displayID) const override {
        auto it = uuids.find(displayID);
        return it == uuids.end() ? std::nullopt : std::optional(it->second);
    }

    // One entry: a display's current desktop of the given type.
    static QVariantMap entry(const QString& display, int type) {
        return {{"Display Identifier", display}, {"Current Space", QVariantMap{{"type", type}}}};
    }
};

} // namespace velmora::test
