// Points, sizes and rectangles in the desktop's global space as the models use it:
// origin at the bottom left of the primary display, y growing upward. A rectangle
// contains a point when minX <= x < maxX and minY <= y < maxY. The platform layer
// converts from and to Qt's top-left system at the edge.
#pragma once

#include <QDebug>

#include <algorithm>

namespace velmora {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h)
        : origin{x, y}
        , size{w, h} {}
    Rect(Point o, Size s)
        : origin(o)
        , size(s) {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    Rect insetBy(double dx, double dy) const {
        return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }
    Rect intersected(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0) return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool operator==(const Rect&) const = default;
};

inline QDebug operator<<(QDebug d, const Rect& r) {
    QDebugStateSaver saver(d);
    d.nospace() << "Rect(" << r.minX() << ", " << r.minY() << ", " << r.width() << " x "
                << r.height() << ")";
    return d;
}

} // namespace velmora
