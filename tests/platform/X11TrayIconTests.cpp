// The menu-bar icon as a window of its own in an X system tray: drawn at the tray's size
// with or without the tray's alpha visual, opening the menu when clicked, out of sight
// while no tray runs, and the same window docked into the next tray.
#include "notchkit/Brand.h"
#include "platform/linux/X11TrayIcon.h"
#include "support/TestEnvironment.h"
#include "support/TestTray.h"
#include "support/XClient.h"
#include "support/XvfbServer.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <optional>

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

    XvfbServer xvfb;
    std::optional<XClient> x;
    QMenu menu;
};

} // namespace

// A panel at 2x gives the icon 44 x 32 pixels: the large picture is drawn there as it is,
// over the panel's own background where the tray offers no visual with alpha.
TEST_F(X11TrayIconTest, DrawsTheLargePictureAtTheTraysSizeWithOrWithoutAlpha) {
    const QRgb panel = qRgb(40, 90, 160);
    const QImage picture =
        Brand::trayImage(16, 2).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(picture.size(), QSize(44, 32));
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "over the panel");
        TestTray tray(xvfb.display(), *x, QRect(20, 300, 120, 40), panel, alpha, QSize(44, 32));
        const auto icon = open();
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(docksInto(tray, *icon));
        const QRect area = tray.iconArea();
        int wrong = 0;
        QImage shot;
        waitUntil([&] {
            QCoreApplication::processEvents();
            shot = x->screenshot().copy(area);
            wrong = 0;
            for (int py = 0; py < area.height(); ++py) {
                for (int px = 0; px < area.width(); ++px) {
                    const QRgb p = picture.pixel(px, py);
                    const int a = qAlpha(p);
                    // Without a compositor, a window with alpha shows its colour as it is;
                    // only the opaque pixels are certain there.
                    if (alpha && a < 255) continue;
                    auto over = [&](int c, int b) { return c + b * (255 - a) / 255; };
                    const QRgb expected =
                        qRgb(over(qRed(p), qRed(panel)), over(qGreen(p), qGreen(panel)),
                             over(qBlue(p), qBlue(panel)));
                    const QRgb seen = shot.pixel(px, py);
                    wrong += std::abs(qRed(seen) - qRed(expected)) > 3 ||
                             std::abs(qGreen(seen) - qGreen(expected)) > 3 ||
                             std::abs(qBlue(seen) - qBlue(expected)) > 3;
                }
            }
            return wrong == 0;
        });
        EXPECT_EQ(wrong, 0) << "pixels unlike the large picture";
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
