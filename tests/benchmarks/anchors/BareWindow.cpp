// The anchor for the desktop benchmarks: the least a Qt program on this desktop does, one
// frameless window shown at the top of the screen and nothing else. It says "started" on
// its standard error once the window is shown, like the app.
//
// With "--poll SECONDS" it also reads the pointer's place on a repeating timer of that
// period, the plainest form of a pointer poll: what a poll at the resting pace costs on
// this machine and display server, with nothing else.
#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(556, 0, 400, 38);
    window.show();
    const QStringList args = app.arguments();
    const qsizetype poll = args.indexOf(QStringLiteral("--poll"));
    QTimer pollTimer;
    if (poll >= 0 && poll + 1 < args.size()) {
        pollTimer.setTimerType(Qt::PreciseTimer);
        pollTimer.setInterval(int(args[poll + 1].toDouble() * 1000));
        QObject::connect(&pollTimer, &QTimer::timeout, [] {
            static QPoint last;
            last = QCursor::pos();
        });
        pollTimer.start();
    }
    QTimer::singleShot(0, &app, [] {
        std::fputs("started\n", stderr);
        std::fflush(stderr);
    });
    return app.exec();
}
