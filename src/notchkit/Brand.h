// The application's own colours (pink through violet to blue), their top-to-bottom
// gradient, and the menu-bar icon: a capsule with three short bars cut out of its right
// half, drawn as a monochrome mask that the tray tints.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>

#include <array>

namespace velmora {

struct Brand {
    Brand() = delete;

    // Pink (1.0, 0.42, 0.8), violet (0.66, 0.38, 1.0), blue (0.3, 0.56, 1.0), opaque sRGB.
    static const std::array<QColor, 3>& colors();
    // The three colours as evenly spaced stops from the top of `rect` to its bottom.
    static QLinearGradient gradient(const QRectF& rect);

    // The icon at `height` points (22 x 16 for 16), black on transparent, at
    // `devicePixelRatio` pixels per point; the cut-out bars are fully transparent.
    static QImage menuBarImage(double height, double devicePixelRatio = 2);
    // The same as a mask icon, so the tray tints it for its own background.
    static QIcon menuBarIcon(double height = 16);
    // Width of the icon for a height: 22 for 16, in proportion for others.
    static double menuBarWidth(double height) { return height * 22.0 / 16.0; }

    // The application's icon, `side` points square: the mark in white on a rounded square
    // of the gradient (for 80 points: inset 4, corners 16, the mark 26 high).
    static QImage appIcon(double side, double devicePixelRatio = 1);
};

} // namespace velmora
