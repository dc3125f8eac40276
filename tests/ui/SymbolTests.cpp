#include "support/ManualScheduler.h"
#include "ui/AnimationClock.h"
#include "ui/Snapshot.h"
#include "ui/SnapshotFolder.h"
#include "ui/SymbolTable.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace velmora;

namespace {

QImage canvas(QSize size = {40, 40}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

struct Ink {
    int pixels = 0;
    QPointF centroid;
    bool onlyTint = true;
};
Ink ink(const QImage& premultiplied, QColor tint) {
    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32);
    Ink result;
    QPointF sum;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 128) continue;
            ++result.pixels;
            sum += QPointF(x, y);
            result.onlyTint &= std::abs(c.red() - tint.red()) < 8 &&
                               std::abs(c.green() - tint.green()) < 8 &&
                               std::abs(c.blue() - tint.blue()) < 8;
        }
    result.centroid = result.pixels ? sum / result.pixels : QPointF();
    return result;
}

QImage drawn(const QString& name, SymbolStyle style) {
    QImage image = canvas();
    QPainter p(&image);
    Symbols::shared().draw(p, name, QPointF(20, 20), style);
    return image;
}

} // namespace

TEST(Symbols, EveryMappedNameDrawsFromTheInstalledFont) {
    ASSERT_TRUE(Symbols::shared().isAvailable());
    QImage sheet = canvas(QSize(24 * 12, 24 * int(symbolTable().size() / 12 + 1)));
    sheet.fill(QColor(40, 40, 40));
    QPainter p(&sheet);
    int i = 0;
    for (const auto& [name, icons] : symbolTable()) {
        EXPECT_FALSE(Symbols::shared().path(name, {}).isEmpty()) << name.toStdString();
        Symbols::shared().draw(p, name, QPointF(12 + 24 * (i % 12), 12 + 24 * (i / 12)), {16});
        ++i;
    }
    p.end();
    savePng(sheet, test::snapshotPath("sheet"));
}

TEST(Symbols, TintedAndCentredAtTheirSize) {
    const Ink play =
        ink(drawn("play.fill", {20, QFont::Normal, QColor(255, 40, 0)}), QColor(255, 40, 0));
    EXPECT_GT(play.pixels, 60);
    EXPECT_TRUE(play.onlyTint);
    EXPECT_NEAR(play.centroid.x(), 20, 3);
    EXPECT_NEAR(play.centroid.y(), 20, 3);
    const Ink small = ink(drawn("play.fill", {10}), Qt::white);
    EXPECT_LT(small.pixels * 3, play.pixels); // a quarter of the area at half the size
    const Ink bold = ink(drawn("play.fill", {20, QFont::Bold}), Qt::white);
    EXPECT_GT(bold.pixels, play.pixels);
}

TEST(Symbols, VariableValueChoosesTheLevelVariant) {
    const Symbols& symbols = Symbols::shared();
    auto at = [&](double v) {
        return symbols.path("speaker.wave.3.fill", {13, QFont::Normal, Qt::white, v});
    };
    EXPECT_NE(at(0), at(0.5));
    EXPECT_NE(at(0.5), at(1));
    EXPECT_EQ(at(0.5), symbols.path("speaker.wave.2", {}));
    EXPECT_EQ(at(1.4), at(1)); // out of range: clamped
}

// A heavier weight thickens the outline by a round stroke of size x (weight - 400) / 2500
// points: the same pixels as stroking the outline itself, for strokes that are hairlines on
// the device and for wide ones, on a plain and on a scaled painter.
TEST(Symbols, HeavierWeightsThickenTheOutlineByAStroke) {
    const QString name = QStringLiteral("play.fill");
    for (const double painterScale : {1.0, 2.0})
        for (const double size : {11.0, 24.0})
            for (const QFont::Weight weight : {QFont::Medium, QFont::Bold, QFont::Black}) {
                const SymbolStyle style(size, weight, Qt::white);
                QImage drawnImage = canvas({80, 80}), expected = canvas({80, 80});
                {
                    QPainter p(&drawnImage);
                    p.scale(painterScale, painterScale);
                    Symbols::shared().draw(p, name, QPointF(20.3, 19.6), style);
                }
                {
                    QPainter p(&expected);
                    p.scale(painterScale, painterScale);
                    p.setRenderHint(QPainter::Antialiasing);
                    const QPainterPath outline =
                        Symbols::shared().path(name, style).translated(20.3, 19.6);
                    p.fillPath(outline, Qt::white);
                    p.strokePath(outline, QPen(Qt::white, size * (weight - 400) / 2500.0,
                                               Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                }
                int worst = 0;
                for (int y = 0; y < expected.height(); ++y)
                    for (int x = 0; x < expected.width(); ++x)
                        worst = std::max(worst, std::abs(qAlpha(drawnImage.pixel(x, y)) -
                                                         qAlpha(expected.pixel(x, y))));
                EXPECT_LE(worst, 2)
                    << "scale " << painterScale << ", size " << size << ", weight " << weight;
                EXPECT_GT(ink(drawnImage, Qt::white).pixels,
                          ink(drawn(name, size), Qt::white).pixels * painterScale * painterScale)
                    << "thicker than the regular weight";
            }
}

TEST(Symbols, UnknownNamesAreLoggedOnceAndDrawNothing) {
    static int warnings = 0;
    warnings = 0;
    auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            warnings += m.contains("no.such.symbol");
        });
    const QImage first = drawn("no.such.symbol", {20});
    drawn("no.such.symbol", {20});
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(ink(first, Qt::white).pixels, 0);
    EXPECT_FALSE(Symbols::shared().contains("no.such.symbol"));
}

TEST(TextStyle, MonospacedDigitsAndFractionalSizes) {
    const TextStyle plain{13.5, QFont::DemiBold, false};
    TextStyle mono = plain;
    mono.monospacedDigits = true;
    EXPECT_DOUBLE_EQ(mono.width("11:11"), mono.width("88:88"));
    EXPECT_NEAR(mono.width("1"), mono.width("8"), 1e-9);
    const TextStyle nine{9};
    const TextStyle big{13.5};
    EXPECT_NEAR(big.width("Velmora"), nine.width("Velmora") * 1.5, 0.05);

    QImage image = canvas(QSize(80, 24));
    QPainter p(&image);
    p.setPen(Qt::white);
    mono.draw(p, QPointF(2, 18), "10:59");
    p.end();
    const Ink text = ink(image, Qt::white);
    EXPECT_GT(text.pixels, 20);
    EXPECT_LT(text.centroid.x(), 2 + mono.width("10:59"));
}

TEST(TextStyle, TrackingSpacesTheLettersAsDrawn) {
    const TextStyle plain{9.5, QFont::DemiBold};
    TextStyle tracked = plain;
    tracked.tracking = 0.4;
    EXPECT_NEAR(tracked.width("TOMORROW") - plain.width("TOMORROW"), 8 * 0.4, 0.2);

    // The drawn text spans the wider measure.
    auto rightmostInk = [](const TextStyle& style) {
        QImage image = canvas(QSize(120, 24));
        QPainter p(&image);
        p.setPen(Qt::white);
        style.draw(p, QPointF(2, 18), "TOMORROW");
        p.end();
        int right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0 && qRed(image.pixel(x, y)) > 128)
                    right = std::max(right, x);
        return right;
    };
    EXPECT_GE(rightmostInk(tracked) - rightmostInk(plain), 2);
}

// Drawn text is kept shaped between calls: it must still be exactly what the painter draws
// for the text in the style's font, whatever style, direction or script comes next.
TEST(TextStyle, DrawsWhatThePainterDrawsForTheTextAcrossStylesDirectionsAndScripts) {
    const QStringList texts = {"Now Playing", "Ünïcödé fi", "שלום world", "日本語のテキスト",
                               "0:42"};
    const TextStyle styles[] = {{13}, {13, QFont::Bold}, {11.5, QFont::DemiBold, false, 0.6}};
    for (int pass = 0; pass < 2; ++pass) // the second pass draws what the first kept
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
            for (const TextStyle& style : styles)
                for (const QString& text : texts) {
                    QImage drawnImage = canvas({160, 30}), expected = canvas({160, 30});
                    {
                        QPainter p(&drawnImage);
                        p.setLayoutDirection(direction);
                        p.setPen(Qt::white);
                        style.draw(p, QPointF(3.3, 20.6), text);
                    }
                    {
                        QPainter p(&expected);
                        p.setLayoutDirection(direction);
                        p.setPen(Qt::white);
                        QFont font = style.font();
                        font.setPixelSize(128);
                        if (style.tracking != 0)
                            font.setLetterSpacing(QFont::AbsoluteSpacing,
                                                  style.tracking * 128 / style.size);
                        p.translate(3.3, 20.6);
                        p.scale(style.size / 128, style.size / 128);
                        p.setFont(font);
                        p.drawText(QPointF(0, 0), text);
                    }
                    EXPECT_EQ(drawnImage, expected)
                        << text.toStdString() << ", size " << style.size << ", weight "
                        << style.weight << (direction == Qt::RightToLeft ? ", right to left" : "");
                }
}

// A symbol drawn again alike (same look, scale, opacity and place within a device pixel) is
// copied from a picture of its own pixels: the pixels its fills give (up to rounding), at
// whichever whole pixel it stands. The pictures go a second after the last one was drawn.
TEST(Symbols, DrawnAgainFromAPictureOfItsPixels) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    AnimationClock::setShared(&clock);
    const struct Case {
        const char* name;
        const char* symbol;
        double density, opacity;
        QPointF centre;
        SymbolStyle style;
    } cases[] = {
        {"heavy, translucent, dense screen",
         "theatermasks",
         2,
         1,
         {20.3, 19.75},
         SymbolStyle(12, QFont::DemiBold, QColor(255, 255, 255, 128))},
        {"plain, opaque", "play.fill", 1, 1, {20, 20}, SymbolStyle(14)},
        {"under a fading painter",
         "music.note",
         2,
         0.6,
         {19.6, 20.2},
         SymbolStyle(13, QFont::Bold, QColor(250, 120, 40))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first draw fills the outline, the second makes the picture, the third copies
        // it three device pixels to the right and one down.
        QImage draws[3];
        for (int i = 0; i < 3; ++i) {
            draws[i] = canvas(QSize(int(50 * c.density), int(50 * c.density)));
            draws[i].setDevicePixelRatio(c.density);
            QPainter p(&draws[i]);
            p.setOpacity(c.opacity);
            const QPointF moved = i == 2 ? QPointF(3, 1) / c.density : QPointF();
            Symbols::shared().draw(p, c.symbol, c.centre + moved, c.style);
        }
        EXPECT_GT(symbolPicturesKept(), 0u);
        const QImage& filled = draws[0];
        int worst = 0, inked = 0;
        for (int y = 0; y + 1 < filled.height(); ++y)
            for (int x = 0; x + 3 < filled.width(); ++x) {
                const QRgb want = filled.pixel(x, y);
                inked += qAlpha(want) > 0;
                for (const QRgb got : {draws[1].pixel(x, y), draws[2].pixel(x + 3, y + 1)})
                    worst = std::max({worst, std::abs(qRed(got) - qRed(want)),
                                      std::abs(qGreen(got) - qGreen(want)),
                                      std::abs(qBlue(got) - qBlue(want)),
                                      std::abs(qAlpha(got) - qAlpha(want))});
            }
        EXPECT_GT(inked, 20);
        EXPECT_LE(worst, 2);
    }
    scheduler.advance(0.6);
    EXPECT_GT(symbolPicturesKept(), 0u);
    {
        QImage image = canvas();
        QPainter p(&image);
        Symbols::shared().draw(p, "play.fill", QPointF(20, 20), SymbolStyle(14));
    }
    scheduler.advance(0.6);
    EXPECT_GT(symbolPicturesKept(), 0u) << "drawn 0.6 s ago";
    scheduler.advance(0.5);
    EXPECT_EQ(symbolPicturesKept(), 0u) << "settled";
    AnimationClock::setShared(nullptr);
}

// Pictures kept while one clock ran still go once that clock is gone: a second after the
// next symbol drawn, even one drawn for the first time, on the clock of the time.
TEST(Symbols, PicturesOfAClockThatWentGoOnTheNextOnesTime) {
    const auto drawTwice = [](const char* symbol, double size) {
        for (int i = 0; i < 2; ++i) {
            QImage image = canvas();
            QPainter p(&image);
            Symbols::shared().draw(p, symbol, QPointF(20, 20), SymbolStyle(size));
        }
    };
    {
        test::ManualScheduler scheduler;
        AnimationClock clock(scheduler);
        AnimationClock::setShared(&clock);
        drawTwice("play.fill", 14.5);
        AnimationClock::setShared(nullptr);
    }
    ASSERT_GT(symbolPicturesKept(), 0u);
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    AnimationClock::setShared(&clock);
    {
        QImage image = canvas();
        QPainter p(&image);
        Symbols::shared().draw(p, "music.note", QPointF(20, 20), SymbolStyle(13.5));
    }
    scheduler.advance(1.1);
    EXPECT_EQ(symbolPicturesKept(), 0u);
    AnimationClock::setShared(nullptr);
}

namespace {

// A widget that draws one symbol at a point of its own.
class SymbolWidget final : public QWidget {
public:
    SymbolWidget(QString name, QPointF centre, SymbolStyle style, QWidget* parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_centre(centre)
        , m_style(style) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::shared().draw(p, m_name, m_centre, m_style);
    }

private:
    QString m_name;
    QPointF m_centre;
    SymbolStyle m_style;
};

// The largest difference of a channel between two pictures of one size, and how many
// pixels the expected one inks.
struct Difference {
    int worst = 0;
    int inked = 0;
};
Difference difference(const QImage& got, const QImage& want) {
    Difference d;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            d.inked += qAlpha(b) > 0;
            d.worst = std::max({d.worst, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                std::abs(qAlpha(a) - qAlpha(b))});
        }
    return d;
}

} // namespace

// A symbol drawn again is the same wherever the painter reaches the device from: a widget
// at an offset inside its window (which the painter holds apart from its world transform),
// at one and two pixels per point, and a painter that scales and moves its drawing, with a
// window and viewport of its own. Each is drawn three times (filled, then copied from its
// picture) and every drawing is the outline's fill.
TEST(Symbols, DrawnAgainAlikeInAWidgetAtAnOffsetAndUnderATransform) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    AnimationClock::setShared(&clock);
    const QString name = QStringLiteral("checkmark.circle.fill");
    for (const double density : {1.0, 2.0}) {
        SCOPED_TRACE(density);
        // A look of its own, so that no other test has drawn it before.
        const SymbolStyle style(13.25 + density, QFont::Normal, QColor(10, 132, 255));
        const QPointF offset(37, 23), centre(25.3, 24.6);
        QWidget window;
        window.resize(120, 90);
        new SymbolWidget(name, centre, style, &window);
        window.findChild<SymbolWidget*>()->setGeometry(QRect(offset.toPoint(), QSize(50, 50)));
        QImage want = canvas(window.size() * density);
        want.setDevicePixelRatio(density);
        {
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(Symbols::shared().path(name, style).translated(offset + centre),
                       style.color);
        }
        for (int paint = 0; paint < 3; ++paint) {
            SCOPED_TRACE(paint);
            QImage got = canvas(window.size() * density);
            got.setDevicePixelRatio(density);
            window.render(&got, QPoint(), QRegion(), QWidget::DrawChildren);
            const Difference d = difference(got, want);
            EXPECT_GT(d.inked, 100);
            EXPECT_LE(d.worst, 2);
            if (paint == 2)
                savePng(got, test::snapshotPath(QStringLiteral("widget-%1x").arg(density)));
        }
    }
    const SymbolStyle style(15.5, QFont::Normal, QColor(255, 200, 40));
    const auto place = [](QPainter& p) {
        p.setWindow(0, 0, 100, 100);
        p.setViewport(10, 6, 100, 100);
        p.translate(13.25, 7.5);
        p.scale(1.5, 1.5);
    };
    QImage want = canvas({120, 120});
    {
        QPainter p(&want);
        place(p);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Symbols::shared().path(name, style).translated(20.4, 19.7), style.color);
    }
    for (int paint = 0; paint < 3; ++paint) {
        SCOPED_TRACE(paint);
        QImage got = canvas({120, 120});
        {
            QPainter p(&got);
            place(p);
            Symbols::shared().draw(p, name, QPointF(20.4, 19.7), style);
        }
        const Difference d = difference(got, want);
        EXPECT_GT(d.inked, 100);
        EXPECT_LE(d.worst, 2);
    }
    AnimationClock::setShared(nullptr);
}
