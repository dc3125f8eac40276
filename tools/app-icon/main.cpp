// Writes the application's icon as a PNG file, for `cmake --install` to put where the
// desktop's menus look for the desktop entry's icon (the app's own installer draws the
// same picture when it installs itself).
//
//   velmora-app-icon FILE [SIDE]     (SIDE in pixels, 256 when left out)
#include "notchkit/Brand.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool sideIsNumber = true;
    const int side = args.size() > 2 ? args[2].toInt(&sideIsNumber) : 256;
    if (args.size() < 2 || !sideIsNumber || side < 16 || side > 1024) {
        std::fprintf(stderr, "usage: velmora-app-icon FILE [SIDE from 16 to 1024]\n");
        return 2;
    }
    if (!velmora::Brand::appIcon(side).save(args[1], "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
