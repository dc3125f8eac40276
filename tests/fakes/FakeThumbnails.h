/*
 * Icons and the screen scale are answered at once, while a thumbnail request keeps its callback,
 * so a test decides when, in what order and with which image each one is answered.
 */
#pragma once

#include "platform/Thumbnails.h"

#include <QColor>
#include <vector>

namespace velmora::test {

// Icons are 1x1 images; thumbnail requests wait in `requests` until a test answers them.
class FakeThumbnails final : public Thumbnails {
public:
    struct Request {
        QUrl url;
        QSize size;
        double scale = 0;
        std::function<void(QImage)> done;
    };
    std::vector<Request> requests;
    std::optional<double> screenScale = 1.0;

    static QImage image(QColor color, int side = 1) {
        QImage image(side, side, QImage::Format_ARGB32);
        // A QImage made from a size has undefined pixels, so the fill is what makes the image
        // comparable.
        image.fill(color);
        return image;
    }
    static QImage iconImage() { return image(Qt::gray); }

    QImage icon(const QString&) const override { return iconImage(); }
    void requestThumbnail(const QUrl& url, QSize size, double scale,
                          std::function<void(QImage)> done) override {
        requests.push_back({url, size, scale, std::move(done)});
    }
    std::optional<double> mainScreenScale() const override { return screenScale; }
};

} // namespace velmora::test
