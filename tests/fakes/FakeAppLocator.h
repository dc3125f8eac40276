#pragma once

#include "platform/AppLocator.h"

#include <QHash>
#include <QStringList>

namespace velmora::test {

// Applications that a test installs by bundle identifier; records every lookup.
class FakeAppLocator final : public AppLocator {
public:
    QHash<QString, QUrl> installed;
    mutable QStringList lookups;

    std::optional<QUrl> applicationURL(const QString& bundleIdentifier) const override {
        lookups.append(bundleIdentifier);
        if (!installed.contains(bundleIdentifier)) return std::nullopt;
        return installed.value(bundleIdentifier);
    }
};

} // namespace velmora::test
