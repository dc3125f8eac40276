// The small pieces of the notch: the closing curve, the glass surface's numbers, the rim
// mask, the brand, the theater button and the page dots.
#include "NotchViewFixture.h"

#include "notchkit/Brand.h"
#include "notchkit/GlassSurface.h"
#include "notchui/HousingBounce.h"
#include "notchui/NotchPalette.h"
#include "notchui/PageDots.h"
#include "notchui/TheaterButton.h"
#include "ui/Symbols.h"

#include <QGraphicsSceneMouseEvent>

#include <algorithm>

using namespace velmora;
using namespace velmora::test;
using Page = NotchViewModel::Page;

TEST(HousingBounce, FoldsTheOvershootBackAndEnds) {
    const HousingBounce bounce(0.54, 0.72);
    EXPECT_EQ(bounce.fraction(0), 0.0);
    double peak = 0, peakTime = 0, last = 0;
    for (double t = 0; t < 2; t += 0.001) {
        const auto p = bounce.fraction(t);
        if (!p) {
            last = t;
            break;
        }
        EXPECT_LE(*p, 1.0) << t;
        if (t > 0.3 && t < 0.5 && *p < 1 && (peakTime == 0 || *p < peak)) {
            peak = *p;
            peakTime = t;
        }
    }
    EXPECT_NEAR(last, 0.907, 0.002) << "finished";
    EXPECT_NEAR(peak, 0.962, 0.002) << "the raw peak of 1.038, folded";
    EXPECT_NEAR(peakTime, 0.389, 0.01);
}

TEST(GlassSurface, TintsFollowTheClampedClarity) {
    const std::tuple<double, double, double, double> cases[] = {
        // clarity, regular tint, clear underlay, fallback fill
        {0, 0.72, 0.45, 0.87},
        {1, 0.04, 0, 0.19},
        {3, 0.04, 0, 0.19},
        {-1, 0.72, 0.45, 0.87},
        {std::nan(""), 0.72, 0.45, 0.87},
    };
    for (const auto& [clarity, regular, clear, fallback] : cases) {
        EXPECT_NEAR(GlassSurface::regularTint(clarity), regular, 1e-9) << clarity;
        EXPECT_NEAR(GlassSurface::clearUnderlay(clarity), clear, 1e-9) << clarity;
        EXPECT_NEAR(GlassSurface::fallbackFill(clarity), fallback, 1e-9) << clarity;
    }
    EXPECT_EQ(GlassSurface::solidBandEnd(0), std::nullopt);
    EXPECT_EQ(GlassSurface::solidBandEnd(0.5), 0.6);
    EXPECT_EQ(GlassSurface::solidBandEnd(0.95), 1.0);
    EXPECT_EQ(GlassSurface::edgeOpacity(false, true), 0);
    EXPECT_EQ(GlassSurface::edgeOpacity(true, true), 0.5);
    EXPECT_EQ(GlassSurface::edgeOpacity(false, false), 0.14);
    EXPECT_EQ(GlassSurface::edgeOpacity(true, false), 0.5);
}

TEST(GlassSurface, TheNotchUsesGlassOnlyOpenOrWithTheCardAndWhereThereIsGlass) {
    // (open or card, liquid glass, reduce transparency, glass available) -> glass
    const std::tuple<bool, bool, bool, bool, bool> cases[] = {
        {true, true, false, true, true},   {false, true, false, true, false},
        {true, false, false, true, false}, {true, true, true, true, false},
        {true, true, false, false, false},
    };
    for (const auto& [openOrCard, liquid, reduce, available, glass] : cases)
        EXPECT_EQ(NotchView::usesGlass(openOrCard, liquid, reduce, available), glass);
    EXPECT_FALSE(GlassSurface::glassAvailable()) << "Linux has no glass material";
}

TEST(GlassSurface, DrawsTheFallbackWithItsSolidBandAndEdge) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    QPainterPath shape;
    const QRectF rect(0, 0, 200, 100);
    shape.addRoundedRect(rect.adjusted(10, 10, -10, -10), 20, 20);
    GlassSurface::Params params;
    params.clarity = 0.5;
    params.style = GlassSurface::Style::clear;
    params.solidTop = 0.4;
    GlassSurface::paint(p, shape, rect, params);
    p.end();
    savePng(image, snapshotPath("fallback"));
    EXPECT_EQ(image.pixelColor(100, 30), QColor(Qt::black)) << "solid band";
    const int grey = qGray(image.pixel(100, 80));
    EXPECT_NEAR(grey, 255 * (1 - GlassSurface::fallbackFill(0.5)), 3) << "the tint below";
    EXPECT_GT(qGray(image.pixel(10, 50)), qGray(image.pixel(14, 50))) << "the light edge";
    EXPECT_EQ(image.pixelColor(5, 50), QColor(Qt::white)) << "nothing outside";
}

TEST(RimMask, OpaqueEdgeFeatheredInwardAndEmptyInside) {
    struct Case {
        double radius, side, centre;
    };
    const Case cases[] = {{0, 34, 16.0 / 34}, {12, 58, 28.0 / 58}};
    for (const Case& c : cases) {
        const RimMask mask = RimMask::make(c.radius, 2);
        EXPECT_EQ(mask.side, c.side);
        EXPECT_DOUBLE_EQ(mask.centre, c.centre);
        EXPECT_EQ(mask.image.size(), QSize(int(c.side * 2), int(c.side * 2)));
    }
    const RimMask mask = RimMask::make(12, 2);
    savePng(mask.image, snapshotPath("rim-12"));
    auto alpha = [&](double x, double y) {
        return qAlpha(mask.image.pixel(int(x * 2), int(y * 2)));
    };
    const double mid = mask.side / 2;
    EXPECT_GT(alpha(0.5, mid), 240) << "outer edge";
    EXPECT_EQ(alpha(mid, mid), 0) << "empty inside";
    EXPECT_GT(alpha(3, mid), alpha(6, mid)) << "fading inward";
    EXPECT_GT(alpha(6, mid), alpha(8.5, mid));
    EXPECT_LT(alpha(9.5, mid), 5) << "empty from the inner edge on";
    // A radius of 9 or less cuts out a square-cornered inside.
    const RimMask square = RimMask::make(9, 2);
    EXPECT_EQ(qAlpha(square.image.pixel(int(16.5 * 2), int(16.5 * 2))), 0);
}

TEST(Brand, ColoursGradientAndMenuBarIcon) {
    QLinearGradient g = Brand::gradient(QRectF(0, 0, 10, 30));
    ASSERT_EQ(g.stops().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.stops()[i].first, i * 0.5);
        EXPECT_EQ(g.stops()[i].second, Brand::colors()[std::size_t(i)]);
    }
    EXPECT_EQ(g.start(), QPointF(0, 0));
    EXPECT_EQ(g.finalStop(), QPointF(0, 30));
    EXPECT_EQ(Brand::colors()[1], QColor::fromRgbF(0.66f, 0.38f, 1.0f));

    const QImage icon = Brand::menuBarImage(16, 2);
    savePng(icon, snapshotPath("menu-bar"));
    EXPECT_EQ(icon.size(), QSize(44, 32));
    auto alpha = [&](double x, double y) { return qAlpha(icon.pixel(int(x * 2), int(y * 2))); };
    EXPECT_EQ(alpha(4, 8), 255) << "capsule";
    EXPECT_EQ(alpha(11, 1), 0) << "above it";
    EXPECT_EQ(alpha(14.6, 8), 0) << "the middle bar is cut out";
    EXPECT_EQ(alpha(12.2, 8), 0) << "the first bar";
    EXPECT_EQ(alpha(12.2, 10.2), 255) << "the first bar is short";
}

// Linux trays show the icon as it is, on panels black, white and anything between: a good
// part of what it covers stands out from each.
TEST(Brand, TheTrayIconReadsOnDarkAndLightPanels) {
    QImage icon = Brand::trayImage(16, 2);
    EXPECT_EQ(icon.size(), QSize(44, 32));
    icon.setDevicePixelRatio(1); // drawn pixel for pixel
    EXPECT_FALSE(Brand::menuBarIcon().isMask()) << "no tray tints it";
    auto luminance = [](QRgb c) {
        return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255;
    };
    const struct {
        const char* name;
        QColor panel;
    } panels[] = {{"tray-on-black", Qt::black},
                  {"tray-on-white", Qt::white},
                  {"tray-on-grey", QColor(0x3c, 0x3c, 0x3c)}};
    for (const auto& panel : panels) {
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(panel.panel);
        QPainter(&shown).drawImage(QPoint(), icon);
        savePng(shown.scaled(shown.size() * 4), snapshotPath(panel.name));
        int covered = 0, standingOut = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (qAlpha(icon.pixel(x, y)) < 128) continue;
                ++covered;
                standingOut +=
                    std::abs(luminance(shown.pixel(x, y)) - luminance(panel.panel.rgb())) > 0.6;
            }
        }
        ASSERT_GT(covered, 300) << panel.name;
        EXPECT_GE(standingOut, covered / 4) << panel.name;
    }
}

// The tray's pictures, each drawn for its width on whole pixels: across the middle, the
// three bars stand apart, dark with light between, at 16 pixels too;
// the tray takes the largest that fits its slot.
TEST(Brand, EachTrayPictureShowsThreeBarsApart) {
    auto luminance = [](QRgb c) {
        return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255;
    };
    QImage sheet(400, 120, QImage::Format_RGB32);
    sheet.fill(QColor(0x3c, 0x3c, 0x3c));
    QPainter paint(&sheet);
    paint.fillRect(0, 60, 400, 60, Qt::white);
    int left = 4;
    for (const double each : Brand::trayWidths) {
        const int width = int(each);
        SCOPED_TRACE(width);
        const QImage picture = Brand::trayPicture(width);
        ASSERT_EQ(picture.size(), QSize(width, int(std::lround(width * 16.0 / 22))));
        paint.drawImage(left, 4, picture);
        paint.drawImage(left, 64, picture);
        left += width + 6;
        for (const int row : {picture.height() / 2 - 1, picture.height() / 2}) {
            // Dark and light opaque pixels in turn (each run once; the rest skipped).
            QString seen;
            for (int x = 0; x < width; ++x) {
                const QRgb p = picture.pixel(x, row);
                if (qAlpha(p) < 250) continue;
                const double l = luminance(p);
                const QChar c = l < 0.3 ? u'd' : l > 0.7 ? u'l' : QChar();
                if (!c.isNull() && (seen.isEmpty() || seen.back() != c)) seen += c;
            }
            // The capsule's rounded ends are soft at small sizes: what lies between them.
            while (seen.startsWith(u'd')) seen.remove(0, 1);
            while (seen.endsWith(u'd')) seen.chop(1);
            EXPECT_EQ(seen, "ldldldl") << "row " << row;
        }
    }
    paint.end();
    savePng(sheet.scaled(sheet.size() * 4), snapshotPath("tray-pictures"));
    // The icon holds them all, at 1x: a 16-pixel slot gets the one drawn for 16.
    const QIcon icon = Brand::menuBarIcon();
    EXPECT_EQ(icon.availableSizes().size(), qsizetype(std::size(Brand::trayWidths)));
    EXPECT_EQ(icon.pixmap(QSize(16, 12), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              Brand::trayPicture(16));
}

namespace {
// A press and release at `point` of the item.
void click(QGraphicsItem& item, QPointF point) {
    QGraphicsScene scene;
    scene.addItem(&item);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    press.setPos(point);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setButton(Qt::LeftButton);
    release.setPos(point);
    scene.sendEvent(&item, &press);
    scene.sendEvent(&item, &release);
    scene.removeItem(&item);
}
} // namespace

TEST_F(NotchViewTest, TheTheaterButtonShowsAndTogglesTheMode) {
    model();
    TheaterButton button(vm(), nullptr, animations);
    EXPECT_EQ(button.symbol(), "theatermasks");
    EXPECT_NEAR(button.color().alphaF(), 0.5, 0.001);
    click(button, QPointF(13, 10));
    EXPECT_TRUE(settings.theaterMode());
    EXPECT_EQ(button.symbol(), "theatermasks.fill");
    EXPECT_EQ(button.color(), NotchPalette::theater());
    EXPECT_EQ(button.toolTipText(), "Turn Off Theater Mode");
    EXPECT_EQ(activities.current.get(), TransientActivity::theater(true));
    EXPECT_TRUE(Symbols::shared().contains("theatermasks"));
}

// Turning the mode on replaces the masks with the replace effect and moves the colour
// on the button's spring; neither cuts.
TEST_F(NotchViewTest, TheTheaterButtonsMasksChangeWithTheReplaceEffect) {
    model();
    TheaterButton button(vm(), nullptr, animations);
    button.boundingRect();
    EXPECT_EQ(button.shownSymbol().name(), "theatermasks");
    click(button, QPointF(13, 10));
    turn();
    scene.addItem(&button);
    button.boundingRect();
    EXPECT_EQ(button.shownSymbol().name(), "theatermasks.fill");
    settle(0.1);
    EXPECT_TRUE(button.shownSymbol().isReplacing());
    EXPECT_GT(button.shownSymbol().progress(), 0);
    const QColor midway = button.shownColor();
    EXPECT_NE(midway, button.color()) << "the colour is on its way";
    EXPECT_GT(midway.alphaF(), 0.5);
    savePng(snapshot(button, 4, Qt::black), test::snapshotPath("theater-replacing"));
    settle(1);
    EXPECT_FALSE(button.shownSymbol().isReplacing());
    EXPECT_EQ(button.shownColor(), button.color());
    savePng(snapshot(button, 4, Qt::black), test::snapshotPath("theater-on"));
    scene.removeItem(&button);
}

// The masks read as a picture at every scale, dim with the mode off and lit with it on:
// lines and gaps, not a block of one colour, and the three seats under the screen stand
// apart, not one bar.
TEST_F(NotchViewTest, TheTheaterButtonsMasksReadAtEveryScale) {
    model();
    TheaterButton button(vm(), nullptr, animations);
    scene.addItem(&button);
    for (const bool on : {false, true}) {
        settings.setTheaterMode(on);
        button.boundingRect();
        settle(1);
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
            SCOPED_TRACE(std::to_string(scale) + (on ? " on" : " off"));
            const QImage image = snapshot(button, scale, Qt::black);
            savePng(image, test::snapshotPath(QStringLiteral("theater-%1-%2x")
                                                  .arg(on ? "on" : "off")
                                                  .arg(scale)));
            // Within the ink's bounds, a good share of the pixels stays dark between
            // the strokes.
            QRect ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) > 40) ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty());
            int dark = 0, all = 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x) {
                    ++all;
                    dark += qGray(image.pixel(x, y)) < 25;
                }
            EXPECT_GT(dark * 100 / all, 18) << dark << " of " << all << " pixels dark";
            // Across the seats (the lowest third of the ink), a row shows three runs of
            // ink with darker gaps between them.
            int peak = 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    peak = std::max(peak, qGray(image.pixel(x, y)));
            int seats = 0;
            for (int y = ink.bottom() - ink.height() / 3; y <= ink.bottom(); ++y) {
                int runs = 0;
                bool inRun = false;
                for (int x = ink.left(); x <= ink.right(); ++x) {
                    const bool lit = qGray(image.pixel(x, y)) * 2 > peak;
                    runs += lit && !inRun;
                    inRun = lit;
                }
                seats = std::max(seats, runs);
            }
            EXPECT_EQ(seats, 3) << "seats told apart across their row";
        }
    }
    scene.removeItem(&button);
}

TEST_F(NotchViewTest, PageDotsMarkTheCurrentPageAndTurnOnAClick) {
    settings.setCalendarEnabled(true);
    model();
    PageDots dots(vm(), nullptr, animations);
    shelve(2);
    vm().open();
    vm().setPage(Page::outputs);
    const auto all = dots.dots();
    ASSERT_GE(all.size(), 2u);
    for (const auto& dot : all) {
        SCOPED_TRACE(PageDots::title(dot.page).toStdString());
        EXPECT_EQ(dot.current, dot.page == Page::player) << "outputs shows the player's dot";
        EXPECT_EQ(dot.filled, dot.page == Page::shelf);
        EXPECT_EQ(dot.frame.width(), dot.current ? 16 : 6);
    }
    EXPECT_EQ(dots.width(), 16 + 6 * (all.size() - 1) + 6 * (all.size() - 1));

    // A click on the current dot on the outputs page goes back to the player.
    ASSERT_EQ(dots.pageAt(all.front().frame.center()), Page::player);
    click(dots, all.front().frame.center());
    turn();
    EXPECT_EQ(vm().page(), Page::player);
    EXPECT_EQ(PageDots::title(Page::agents), "Coding Agents");
}
