// Offering to move the app into an Applications folder. Linux installs programs through
// packages, so there is nothing to offer: `offerIfNeeded()` never asks and returns false.
// The path rule that decides whether a copy already sits where it belongs stays here.
#pragma once

#include <QString>

namespace velmora::ApplicationsMover {

bool offerIfNeeded();

// True when the app at `bundlePath` needs no offer: it lies under "/Applications/" or the
// home folder's "Applications/" (after resolving "..", "." and "~"), or its path as
// written begins with "/Applications/".
bool isInApplicationsFolder(const QString& bundlePath, const QString& home);

// The hidden copy made beside `destination` while moving ("/A/.Name-moving.app").
QString temporaryPath(const QString& destination);

} // namespace velmora::ApplicationsMover
