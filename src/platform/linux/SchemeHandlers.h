// Whether the desktop has an application for a kind of link, from the desktop entries'
// MimeType lists (x-scheme-handler/<scheme>) in the XDG application folders.
#pragma once

#include <QString>

namespace velmora {

bool hasSchemeHandler(const QString& scheme);

} // namespace velmora
