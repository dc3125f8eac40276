/*
 * Checks how artwork becomes a display image and an accent colour, first through ArtworkColor
 * alone and then through the controller. The pictures are drawn and encoded in code, so their
 * sizes and colours are known exactly. In the controller's tests a fake source delivers them as
 * base64 text in a payload; decoding runs on the global thread pool and its result comes back
 * through posted events. A test therefore delivers, lets things settle, and only then looks at the
 * published artwork and accent.
 */
#include "core/AppSettings.h"
#include "fakes/FakeApplicationIcons.h"
#include "nowplaying/ArtworkColor.h"
#include "nowplaying/FakeNowPlayingSource.h"
#include "nowplaying/NowPlayingController.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// PNG keeps the colours exactly, so its cases can compare accents closely. JPEG does not, so the
// rotated picture is checked with thresholds.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A 40 x 20 JPEG, red on the left and blue on the right, whose EXIF orientation (6)
// asks for a quarter turn clockwise: upright it is 20 x 40, red on top.
QByteArray rotatedJpeg() {
    QImage image = filled(40, 20, Qt::blue);
    // The painter is a temporary that ends with this statement, so the painting is complete before
    // the image is encoded.
    QPainter(&image).fillRect(0, 0, 20, 20, Qt::red);
    QByteArray jpeg = encode(image, "JPEG");
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    const QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08"
                          "\x00\x01"
                          "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                          "\x00\x00\x00\x00",
                          26);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    // The segment's length is written high byte first and counts its own two bytes: 6 + 26 + 2 =
    // 34, so 0 and then 34.
    app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff)).append(body);
    return jpeg.insert(2, app1); // right after the start-of-image marker
}

struct ArtworkCase {
    const char* name;
    QByteArray bytes;
    QSize size;
    std::optional<QColor> accent; // HSV expected; none means white
};

} // namespace

TEST(ArtworkColorTest, DisplayImageAndAccentOfGeneratedImages) {
    // The coloured rows keep their hue, while saturation and brightness may rise: dark red goes
    // from 0.8 and 0.3 to 0.85 for both. A saturation of 0.05 counts as grey and gives white. The
    // large picture is scaled to a longer side of 1024: 2000 x 1024 / 3000 = 682.7, so 683.
    const std::vector<ArtworkCase> cases = {
        {"rotated JPEG", rotatedJpeg(), {20, 40}, std::nullopt /* purple-ish average */},
        {"fully transparent", encode(filled(16, 16, Qt::transparent), "PNG"), {16, 16}, {}},
        {"grey", encode(filled(16, 16, QColor::fromHsvF(0.5f, 0.05f, 0.6f)), "PNG"), {16, 16}, {}},
        {"dark red",
         encode(filled(16, 16, QColor::fromHsvF(0, 0.8f, 0.3f)), "PNG"),
         {16, 16},
         QColor::fromHsvF(0, 0.85f, 0.85f)},
        {"pale blue",
         encode(filled(16, 16, QColor::fromHsvF(2 / 3.0f, 0.2f, 0.9f)), "PNG"),
         {16, 16},
         QColor::fromHsvF(2 / 3.0f, 0.28f, 0.9f)},
        {"3000 x 2000", encode(filled(3000, 2000, Qt::gray), "PNG"), {1024, 683}, {}},
    };
    for (const ArtworkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = ArtworkColor::decode(c.bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->image.width(), c.size.width());
        EXPECT_NEAR(decoded->image.height(), c.size.height(), 1);
        // This case has no exact accent to compare, and leaves the loop before its empty one would
        // be read as white. The two sampled points lie 15 rows from the colour edge at row 20,
        // away from JPEG's blur.
        if (QStringLiteral("rotated JPEG") == QLatin1String(c.name)) {
            // Upright: red on top, blue below; and their average is vivid enough to
            // give a coloured accent.
            EXPECT_GT(decoded->image.pixelColor(10, 5).red(), 200);
            EXPECT_GT(decoded->image.pixelColor(10, 35).blue(), 200);
            EXPECT_NE(decoded->accent, QColor(Qt::white));
            continue;
        }
        const QColor expected = c.accent.value_or(QColor(Qt::white));
        // For white both hues are -1, Qt's value for a colour without hue, so the comparison holds
        // there too.
        EXPECT_NEAR(decoded->accent.hsvHueF(), expected.hsvHueF(), 0.01);
        EXPECT_NEAR(decoded->accent.hsvSaturationF(), expected.hsvSaturationF(), 0.01);
        EXPECT_NEAR(decoded->accent.valueF(), expected.valueF(), 0.01);
    }
}

TEST(ArtworkColorTest, AverageCountsOnlyVisiblePixels) {
    QImage image = filled(10, 10, Qt::transparent);
    QPainter(&image).fillRect(0, 0, 5, 10, QColor(200, 40, 40));
    const auto average = ArtworkColor::averageColor(image);
    ASSERT_TRUE(average);
    // Counting the transparent half as black would have given 100 and 20.
    EXPECT_EQ(average->red(), 200);
    EXPECT_EQ(average->green(), 40);
    // With no visible pixel, or no pixels at all, there is no average rather than a black one.
    EXPECT_FALSE(ArtworkColor::averageColor(filled(4, 4, Qt::transparent)));
    EXPECT_FALSE(ArtworkColor::averageColor(QImage()));
}

TEST(ArtworkColorTest, Base64IsStrict) {
    const QString good = QString::fromLatin1(QByteArray("artwork").toBase64());
    EXPECT_EQ(ArtworkColor::decodeBase64(good), QByteArray("artwork"));
    // Position 4 lies between two groups of four characters, so a decoder that skips foreign
    // characters would still read "artwork" from the first three.
    for (const QString& bad :
         {QString(good).insert(4, QLatin1Char('\n')), QString(good).insert(4, QLatin1Char('*')),
          QString(good).insert(4, QLatin1Char(' ')), good + QChar(0x00e9)}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(ArtworkColor::decodeBase64(bad));
    }
    EXPECT_FALSE(ArtworkColor::decode("just some text, no image"));
}

namespace {

class ArtworkControllerTest : public testing::Test {
protected:
    ArtworkControllerTest() {
        controller.use(source, NowPlayingController::SourceKind::appleScript);
    }

    void deliver(const QJsonValue& artwork) {
        NowPlayingPayload payload{{"title", "Song"}, {"playing", true}};
        // Only an undefined value leaves the key out. A null QJsonValue is delivered as a null
        // under the key.
        if (!artwork.isUndefined()) payload["artworkData"] = artwork;
        source->deliver(payload);
    }
    // Lets every decoding finish and its result arrive.
    static void settle() {
        // The order matters: the workers have to finish first, as their results are posted for the
        // event loop to hand over.
        QThreadPool::globalInstance()->waitForDone();
        test::processPostedEvents();
    }
    static QString base64(const QImage& image) {
        return QString::fromLatin1(encode(image, "PNG").toBase64());
    }

    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::ManualTime time;
    test::FakeApplicationIcons icons;
    // Declared after the settings, time and icons it is built from, so they exist before it and
    // are destroyed after it.
    NowPlayingController controller{settings, {time.scheduler, time.clock, icons, nullptr}};
    std::shared_ptr<test::FakeNowPlayingSource> source =
        std::make_shared<test::FakeNowPlayingSource>();
};

} // namespace

TEST_F(ArtworkControllerTest, ArtworkIsDecodedOnceAndClearedWhenItGoes) {
    deliver(base64(filled(8, 6, QColor::fromHsvF(0, 0.8f, 0.3f))));
    settle();
    ASSERT_TRUE(controller.artwork());
    EXPECT_EQ(controller.artwork()->size(), QSize(8, 6));
    EXPECT_NE(controller.accentColor(), QColor(Qt::white));

    // The same text again is not decoded again: the image keeps its identity.
    const SharedImage first = controller.artwork();
    deliver(base64(filled(8, 6, QColor::fromHsvF(0, 0.8f, 0.3f))));
    settle();
    EXPECT_EQ(controller.artwork(), first);

    // A number is no artwork: cleared at once, without waiting for anything.
    deliver(42);
    EXPECT_FALSE(controller.artwork());
    EXPECT_EQ(controller.accentColor(), QColor(Qt::white));
}

TEST_F(ArtworkControllerTest, BadArtworkGivesNoImageAndAWhiteAccent) {
    // The first text fails as base64; the second is valid base64 whose bytes are no image.
    for (const QString& bad : {base64(filled(4, 4, Qt::red)).insert(8, QLatin1Char('\n')),
                               QString::fromLatin1(QByteArray("plain text file\n").toBase64())}) {
        // Good artwork comes first in each round, so that the empty result shows it was cleared
        // and not merely never set.
        deliver(base64(filled(4, 4, Qt::red)));
        settle();
        ASSERT_TRUE(controller.artwork());
        deliver(bad);
        settle();
        EXPECT_FALSE(controller.artwork());
        EXPECT_EQ(controller.accentColor(), QColor(Qt::white));
    }
}

TEST_F(ArtworkControllerTest, OnlyTheNewestArtworkIsPublished) {
    // A's decoding ends after B (and then no artwork) came in: its result is dropped.
    deliver(base64(filled(30, 30, Qt::red)));
    // Delivered without settling in between, so the first decoding may still be under way. The
    // different sizes tell which result was published.
    deliver(base64(filled(20, 10, Qt::blue)));
    settle();
    ASSERT_TRUE(controller.artwork());
    EXPECT_EQ(controller.artwork()->size(), QSize(20, 10));

    deliver(base64(filled(30, 30, Qt::red)));
    // The null clears the artwork while the red picture may still be decoding; its late result
    // must not bring it back.
    deliver(QJsonValue());
    settle();
    EXPECT_FALSE(controller.artwork());
    EXPECT_EQ(controller.accentColor(), QColor(Qt::white));
}
