// The anchor for the desktop benchmarks: the least a Qt program on this desktop does, one
// frameless window shown at the top of the screen and nothing else. It says "started" on
// its standard error once the window is shown, like the app.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(556, 0, 400, 38);
    window.show();
    QTimer::singleShot(0, &app, [] {
        std::fputs("started\n", stderr);
        std::fflush(stderr);
    });
    return app.exec();
}
