// File URLs from outside (drops, the clipboard, stored bookmarks) checked before use.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// The absolute path of a file URL on this machine. A "file" URL that names another
// host (file://server/share/x) is not local: read as a path it would point somewhere
// else on this machine (//server/share/x is /server/share/x).
std::optional<QString> localFilePath(const QUrl& url);

// The path with "." and ".." segments and doubled slashes removed; links not resolved.
QString standardizedPath(const QUrl& url);

} // namespace velmora
