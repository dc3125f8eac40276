#pragma once

#include "platform/UrlOpener.h"

#include <QList>

namespace velmora::test {

// Records every link it is asked to open; opens them while `opens` is true.
class FakeUrlOpener final : public UrlOpener {
public:
    bool opens = true;
    QList<QUrl> opened;

    bool open(const QUrl& url) override {
        opened << url;
        return opens;
    }
};

} // namespace velmora::test
