// The application's own colours (pink through violet to blue), their top-to-bottom
// gradient, and the menu-bar icon: a capsule with three short bars in its right half.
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
    // The icon for the tray, which shows it as it is: Linux trays do not tint a mask for
    // their background, so the capsule is light with a dark edge and dark bars, and reads
    // on a dark panel and a light one alike. Same size as menuBarImage.
    static QImage trayImage(double height, double devicePixelRatio = 2);
    static constexpr QColor trayPaper{0xf4, 0xf4, 0xf4};
    static constexpr QColor trayInk{0x1c, 0x1c, 0x1c};
    // The tray's icon drawn for a width in pixels, on whole pixels (trayImage is this at
    // its width): `width` x round(width * 16 / 22).
    static QImage trayPicture(int width);
    // The widths in pixels the tray icon is drawn for at height 16: the slots trays give
    // their icons (16, 22, 24, 32 and 48 pixels), and 22 points at 2x and 3x.
    static constexpr double trayWidths[] = {16, 22, 24, 32, 44, 48, 66};
    // trayPicture at each of trayWidths (in proportion for another height): a tray takes
    // the largest that fits its slot.
    static QIcon menuBarIcon(double height = 16);
    // Width of the icon for a height: 22 for 16, in proportion for others.
    static double menuBarWidth(double height) { return height * 22.0 / 16.0; }

    // The application's icon, `side` points square: the mark in white on a rounded square
    // of the gradient (for 80 points: inset 4, corners 16, the mark 26 high).
    static QImage appIcon(double side, double devicePixelRatio = 1);
};

} // namespace velmora
