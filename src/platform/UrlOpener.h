// Opens a link with the desktop's handler for it (a browser, a meeting app).
#pragma once

#include <QUrl>

namespace velmora {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands the link to the desktop as a URL, never through a shell. False when
    // nothing opened it.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace velmora
