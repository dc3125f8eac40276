// The anchor for the desktop benchmarks: the least a Qt program on this desktop does, one
// frameless window shown at the top of the screen and nothing else. It says "started" on
// its standard error once the window is shown, like the app.
//
// With "--poll SECONDS" it also reads the pointer's place on a repeating timer of that
// period, the plainest form of a pointer poll: what a poll at the resting pace costs on
// this machine and display server, with nothing else.
//
// With "--bars" it repaints four moving rounded bars, 19 x 16 pixels in all, on a precise
// 16 ms timer: the least a Qt program pays to move something small on screen at the
// display's pace (one wake-up, a repaint and one write to the display server a frame). The
// window then sits at the bottom of the screen, out of the way of a notch running beside it.
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

class Window final : public QWidget {
public:
    int frame = 0;
    static constexpr QRect bars{190, 11, 19, 16};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(bars, Qt::black);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (int i = 0; i < 4; ++i) {
            const double height = 4 + 6 * (1 + std::sin(frame * 0.15 + i * 1.3));
            painter.drawRoundedRect(QRectF(bars.x() + i * 5, bars.center().y() - height / 2 + 0.5,
                                           3, height),
                                    1.5, 1.5);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Bars are sent as the app sends its frames: without shared-memory pictures.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bars") == 0) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool bars = args.contains(QStringLiteral("--bars"));
    Window window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Beside the app at the bottom of the screen while it runs next to it, else where the
    // notch hangs.
    window.setGeometry(556, bars ? 944 : 0, 400, 38);
    window.show();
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
    QTimer barsTimer;
    if (bars) {
        barsTimer.setTimerType(Qt::PreciseTimer);
        barsTimer.setInterval(16);
        QObject::connect(&barsTimer, &QTimer::timeout, [&window] {
            ++window.frame;
            window.repaint(Window::bars);
        });
        barsTimer.start();
    }
    QTimer::singleShot(0, &app, [] {
        std::fputs("started\n", stderr);
        std::fflush(stderr);
    });
    return app.exec();
}
