#pragma once

#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace velmora {

// QDesktopServices passes the URL to the desktop's handler as one argument.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

} // namespace velmora
