// The menu-bar icon as a window of its own in an X system tray: drawn at the tray's size
// with or without the tray's alpha visual, opening the menu when clicked, out of sight
// while no tray runs, and the same window docked into the next tray.
#include "notchkit/Brand.h"
#include "platform/linux/X11TrayIcon.h"
#include "support/TestEnvironment.h"
#include "support/TestTray.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QMenu>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/resource.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct X11TrayIconTest : testing::Test {
    void SetUp() override {
        const QString error = xvfb.start();
        if (!error.isEmpty()) GTEST_SKIP() << error.toStdString();
        x.emplace(xvfb.display());
        menu.addAction(QStringLiteral("Quit Velmora"));
    }
    // The icon, opened on the test's display.
    std::unique_ptr<X11TrayIcon> open() {
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", xvfb.display().toLocal8Bit());
        auto icon = X11TrayIcon::open(Brand::menuBarIcon(), QStringLiteral("Velmora"), menu);
        qputenv("DISPLAY", display);
        return icon;
    }
    bool docksInto(TestTray& tray, const X11TrayIcon& icon) {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return tray.poll() == icon.window() && x->isViewable(icon.window());
        });
    }

    // Pixels of `area` on the screen unlike `picture` centred in it over `panel`; with
    // alpha but no compositor only the picture's opaque pixels are certain.
    int unlike(const QImage& picture, QRect area, QRgb panel, bool alpha, QImage* shot = nullptr) {
        const QImage drawn = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QPoint at((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2);
        int wrong = 0;
        waitUntil([&] {
            QCoreApplication::processEvents();
            const QImage seen = x->screenshot().copy(area);
            if (shot) *shot = seen;
            wrong = 0;
            for (int py = 0; py < area.height(); ++py) {
                for (int px = 0; px < area.width(); ++px) {
                    const QPoint in = QPoint(px, py) - at;
                    const QRgb p =
                        drawn.rect().contains(in) ? drawn.pixel(in) : qRgba(0, 0, 0, 0);
                    const int a = qAlpha(p);
                    if (alpha && a < 255) continue;
                    auto over = [&](int c, int b) { return c + b * (255 - a) / 255; };
                    const QRgb expected =
                        qRgb(over(qRed(p), qRed(panel)), over(qGreen(p), qGreen(panel)),
                             over(qBlue(p), qBlue(panel)));
                    const QRgb at = seen.pixel(px, py);
                    wrong += std::abs(qRed(at) - qRed(expected)) > 3 ||
                             std::abs(qGreen(at) - qGreen(expected)) > 3 ||
                             std::abs(qBlue(at) - qBlue(expected)) > 3;
                }
            }
            return wrong == 0;
        });
        return wrong;
    }

    XvfbServer xvfb;
    std::optional<XClient> x;
    QMenu menu;
};

// The largest this process has been, in kilobytes.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// A panel at 2x gives the icon 44 x 32 pixels: the large picture is drawn there as it is,
// over the panel's own background where the tray offers no visual with alpha.
TEST_F(X11TrayIconTest, DrawsTheLargePictureAtTheTraysSizeWithOrWithoutAlpha) {
    const QRgb panel = qRgb(40, 90, 160);
    const QImage picture = Brand::trayImage(16, 2);
    ASSERT_EQ(picture.size(), QSize(44, 32));
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "over the panel");
        TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 40), panel, alpha, QSize(44, 32));
        const auto icon = open();
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(docksInto(tray, *icon));
        EXPECT_EQ(unlike(picture, tray.iconArea(), panel, alpha), 0)
            << "pixels unlike the large picture";
    }
}

// Each slot a tray gives its icons gets the picture drawn for it, centred: at 16 pixels
// the three bars stand apart, not scaled down from a larger picture until they merge.
TEST_F(X11TrayIconTest, EachSlotGetsThePictureDrawnForIt) {
    const QRgb panel = qRgb(60, 60, 60);
    const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR");
    for (const int slot : {16, 22, 24, 32, 48}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << slot << (alpha ? " with alpha" : " over the panel"));
            TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 60), panel, alpha,
                          QSize(slot, slot));
            const auto icon = open();
            ASSERT_NE(icon, nullptr);
            ASSERT_TRUE(docksInto(tray, *icon));
            int width = 0; // the widest picture that fits the slot
            for (const double each : Brand::trayWidths)
                if (Brand::trayPicture(int(each)).width() <= slot &&
                    Brand::trayPicture(int(each)).height() <= slot)
                    width = int(each);
            EXPECT_EQ(width, slot);
            QImage shot;
            EXPECT_EQ(unlike(Brand::trayPicture(width), tray.iconArea(), panel, alpha, &shot), 0);
            if (!dir.isEmpty() && !alpha)
                shot.scaled(shot.size() * 8).save(
                    QStringLiteral("%1/tray-slot-%2.png").arg(dir).arg(slot));
        }
    }
}

// A tray may give its icons any size, up to 65,535 pixels a side: the icon draws its
// largest picture centred and makes no picture of the window's size (16,000 pixels a
// side were a gigabyte), and what shows of the window around it is the panel.
TEST_F(X11TrayIconTest, AHugeSlotGetsTheLargestPictureCentred) {
    const QRgb panel = qRgb(40, 90, 160);
    const QImage largest =
        Brand::trayPicture(int(Brand::trayWidths[std::size(Brand::trayWidths) - 1]));
    for (const int side : {16000, 32767, 65535}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << side << (alpha ? " with alpha" : " over the panel"));
            const long before = peakKilobytes();
            TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 40), panel, alpha,
                          QSize(side, side));
            const auto icon = open();
            ASSERT_NE(icon, nullptr);
            ASSERT_TRUE(docksInto(tray, *icon));
            ASSERT_TRUE(waitUntil([&] {
                QCoreApplication::processEvents();
                return icon->size() == QSize(side, side) && !icon->drawn().isEmpty();
            }));
            const QPoint centred((side - largest.width()) / 2, (side - largest.height()) / 2);
            const QRect expected(QPoint(std::min(centred.x(), 32767 - largest.width()),
                                        std::min(centred.y(), 32767 - largest.height())),
                                 largest.size());
            EXPECT_EQ(icon->drawn(), expected);
            EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kilobytes more at the peak";
            // The corner in sight, far from the picture: the panel where it shows through.
            if (!alpha) {
                EXPECT_EQ(unlike(QImage(), tray.iconArea().intersected(QRect(20, 300, 120, 40)),
                                 panel, false),
                          0);
            }
        }
    }
}

// A left or a right click on the icon opens the menu.
TEST_F(X11TrayIconTest, AClickOpensTheMenu) {
    TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    const auto icon = open();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(docksInto(tray, *icon));
    for (const int button : {1, 3}) {
        SCOPED_TRACE(button);
        const QPoint centre = tray.iconArea().center();
        x->clickOnArrival(centre.x(), centre.y(), button);
        EXPECT_TRUE(waitUntil([&] { return menu.isVisible(); }));
        menu.hide();
    }
}

// A tray that quits hands the icon back to the root window, mapped: it goes out of sight,
// and the next tray gets the same window, asked once.
TEST_F(X11TrayIconTest, WaitsOutOfSightForTheNextTray) {
    std::optional<TestTray> tray;
    tray.emplace(xvfb.display(), *x, QRect(20, 300, 120, 32), qRgb(0, 0, 0));
    const auto icon = open();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(docksInto(*tray, *icon));
    const xcb_window_t window = icon->window();

    tray.reset();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        const bool atTheRoot =
            x->parent(window) != XCB_NONE && x->parent(x->parent(window)) == XCB_NONE;
        return icon->tray() == XCB_NONE && atTheRoot && !x->isViewable(window);
    })) << "the icon stays on the screen without a tray";

    TestTray next(xvfb.display(), *x, QRect(20, 400, 120, 32), qRgb(255, 255, 255));
    ASSERT_TRUE(docksInto(next, *icon));
    EXPECT_EQ(icon->window(), window);
    EXPECT_EQ(next.requests, std::vector<xcb_window_t>{window});
}

// A tray that replaces the running one (a panel restarting) can dock the icon before the
// icon has read that the old tray, quitting, handed it back to the root window: it stays
// on show in the new tray, not hidden there as one left at the root would be.
TEST_F(X11TrayIconTest, StaysOnShowInATrayThatDockedItBeforeTheOldOneWasSeenToQuit) {
    const QRgb panel = qRgb(255, 255, 255);
    const QSize slot(44, 32);
    std::optional<TestTray> first;
    first.emplace(xvfb.display(), *x, QRect(20, 300, 120, 40), qRgb(0, 0, 0), true, slot);
    const auto icon = open();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(docksInto(*first, *icon));
    const xcb_window_t window = icon->window();
    const xcb_window_t firstPanel = icon->tray();

    TestTray second(xvfb.display(), *x, QRect(20, 400, 120, 40), panel, true, slot);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return icon->tray() != firstPanel && icon->tray() != XCB_NONE;
    })) << "the icon never asked the new tray";

    // From here the icon reads nothing until the new tray has docked it.
    const auto withoutEvents = [](const std::function<bool()>& condition) {
        QDeadlineTimer deadline(30000);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(2);
        }
        return true;
    };
    const auto atTheRoot = [&] {
        return x->parent(window) != XCB_NONE && x->parent(x->parent(window)) == XCB_NONE;
    };
    first.reset();
    ASSERT_TRUE(withoutEvents(atTheRoot)) << "the old tray never handed the icon back";
    ASSERT_TRUE(withoutEvents([&] { return second.poll(), !second.requests.empty(); }));
    ASSERT_TRUE(withoutEvents([&] { return !atTheRoot() && x->isViewable(window); }));

    EXPECT_EQ(unlike(Brand::trayImage(16, 2), second.iconArea(), panel, true), 0)
        << "the icon is not shown in the new tray";
    EXPECT_TRUE(x->isViewable(window));
    EXPECT_EQ(second.requests, std::vector<xcb_window_t>{window});
}
