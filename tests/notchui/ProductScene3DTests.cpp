// The product card's lit 3-D scene: our own models, the studio lighting image, and the
// scene rendered by the 3-D module with Mesa's software renderer on a private X server.
#include "notchui/ActivityViewFixture.h"

#include "notchui/OffThreadProductScene.h"
#include "notchui/ProductScene.h"
#include "status/ProductMesh.h"
#include "support/TestEnvironment.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <QOpenGLContext>

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the heap in use (its allocator serves every malloc).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace velmora;
using namespace velmora::test;

namespace {

const HeadphoneProduct everyProduct[] = {HeadphoneProduct::airpods, HeadphoneProduct::airpodsPro,
                                         HeadphoneProduct::overEar, HeadphoneProduct::wired};

TEST(ProductMeshes, EveryModelIsClosedSmoothAndFitsTheWell) {
    for (HeadphoneProduct product : everyProduct) {
        const ProductMesh mesh = ProductMesh::of(product);
        SCOPED_TRACE(toRaw(product).toStdString());
        ASSERT_GE(mesh.parts.size(), 2u);
        for (const auto& part : mesh.parts) {
            ASSERT_FALSE(part.indices.empty());
            ASSERT_EQ(part.indices.size() % 3, 0u);
            for (std::size_t i = 0; i < part.vertexCount(); ++i)
                ASSERT_NEAR(part.normal(i).length(), 1, 1e-4);
            // Every triangle faces the way its corners' normals point (lit from outside).
            for (std::size_t t = 0; t < part.indices.size(); t += 3) {
                const quint32 a = part.indices[t], b = part.indices[t + 1],
                              c = part.indices[t + 2];
                ASSERT_LT(std::max({a, b, c}), part.vertexCount());
                const QVector3D face = QVector3D::crossProduct(
                    part.position(b) - part.position(a), part.position(c) - part.position(a));
                ASSERT_GT(QVector3D::dotProduct(face, part.normal(a) + part.normal(b) +
                                                          part.normal(c)),
                          0);
            }
        }
        // Placed with its scale and height offset, the model stays inside what the camera
        // sees of the well (about 1.5 by 1.2 units at the origin).
        const auto place = ProductSceneView::placement(product);
        const QVector3D low = mesh.minimum() * float(place.scale),
                        high = mesh.maximum() * float(place.scale);
        EXPECT_LT(high.y() + place.heightOffset, 0.6);
        EXPECT_GT(low.y() + place.heightOffset, -0.6);
        EXPECT_LT(std::max(std::hypot(low.x(), low.z()), std::hypot(high.x(), high.z())), 0.8);
        EXPECT_GT(high.x() - low.x(), 0.25) << "not a speck";
    }
}

TEST(ProductMeshes, StudioEnvironmentImage) {
    const QImage& image = ProductSceneView::studioEnvironment();
    ASSERT_EQ(image.size(), QSize(512, 256));
    EXPECT_EQ(&image, &ProductSceneView::studioEnvironment()) << "drawn once";
    // Drawn with y up: the bright softbox at (180, 300)-(400, 410) sits in the upper half.
    EXPECT_GT(qGray(image.pixel(145, 78)), 230);
    EXPECT_GT(qGray(image.pixel(360, 85)), 120) << "the dimmer square softbox";
    const QColor band = image.pixelColor(20, 250);
    EXPECT_GT(band.blue(), band.green() + 40) << "the violet band along the bottom";
    EXPECT_LT(qGray(image.pixel(20, 2)), 20) << "dark at the top";
    EXPECT_GT(qGray(image.pixel(20, 128)), 35) << "lighter grey at the horizon";
}

// A private X server for Mesa's software OpenGL, and the module from the build tree.
class ProductScene3DTest : public ActivityViewTest {
protected:
    static void SetUpTestSuite() {
        // The offscreen platform opens its X connection for OpenGL on first use and keeps
        // it until the application ends, so the server ends with the process.
        static XvfbServer xvfb(640, 480);
        static const QString failed = xvfb.start();
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        qputenv("DISPLAY", xvfb.display().toLocal8Bit());
        // That connection is opened with the process's first OpenGL context, unguarded: a
        // first context made on the scene thread and one a test makes here at the same
        // moment each open one, and one is closed under the other. Opened here first.
        static const bool connected = QOpenGLContext().create();
        ASSERT_TRUE(connected) << "no OpenGL context on " << xvfb.display().toStdString();
        ProductSceneView::setRendererModuleForTesting(builtModule());
    }
    static QString builtModule() {
        return qEnvironmentVariable("VELMORA_BINARY_DIR") + "/src/" +
               ProductSceneRenderer::moduleName;
    }
    static void TearDownTestSuite() { ProductSceneView::setRendererModuleForTesting({}); }
    ~ProductScene3DTest() override { HeadphoneProductCache::clear(); }

    // The well alone, on transparent, two pixels a point, once the scene's thread has
    // rendered the pose of now (each paint asks for it).
    QImage frame(ProductSceneView* view, const QString& name) {
        settle();
        QImage image;
        EXPECT_TRUE(waitUntil(
            [&] {
                // Asked before painting: a frame that comes in meanwhile is not the one drawn.
                const bool current = view->isFrameCurrent();
                image = paint(view);
                return current;
            },
            120000))
            << "no frame for the pose of now";
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    QImage paint(ProductSceneView* view) {
        return snapshot(scene, view->sceneBoundingRect(), scale, Qt::transparent);
    }
    // Paints once, which starts preparing the scene, and waits for the entrance to begin
    // (with the first 3-D frame, or the picture where there is none); time stands still.
    void enter(ProductSceneView* view) {
        settle();
        paint(view);
        EXPECT_TRUE(waitUntil([&] { return view->hasEntered(); }, 120000)) << "no entrance";
    }

    struct Silhouette {
        QRect bounds;      // pixels holding some of the model
        int width = 0;     // columns holding some of the model
        double top = 0;    // its highest row
        double alpha = 0;  // mean alpha of its pixels
        int pixels = 0;
        int opaque = 0;    // pixels fully covered
    };
    static Silhouette silhouette(const QImage& image) {
        Silhouette s;
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        double alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                if (a < 8) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                alpha += a;
                ++s.pixels;
                s.opaque += a >= 250;
            }
        s.width = right >= left ? right - left + 1 : 0;
        if (s.width) s.bounds = QRect(QPoint(left, top), QPoint(right, bottom));
        s.top = top;
        s.alpha = s.pixels ? alpha / s.pixels / 255 : 0;
        return s;
    }
};

TEST_F(ProductScene3DTest, RisesAndTurnsLitOnATransparentStage) {
    auto* view = new ProductSceneView(HeadphoneProduct::overEar, env);
    scene.addItem(view);
    // The first paint does not wait for the scene: it is prepared on a thread of its own.
    // However long that takes, the entrance waits for its first frame, and the well shows
    // nothing of the model until then.
    settle();
    const QImage meanwhile = paint(view).convertToFormat(QImage::Format_ARGB32);
    time.advance(5);
    EXPECT_FALSE(view->hasEntered());
    EXPECT_FALSE(view->isRendering3D());
    EXPECT_EQ(silhouette(meanwhile).pixels, 0) << "nothing before the entrance";
    const auto start = ProductSceneView::entrancePose(HeadphoneProduct::overEar, 0);
    EXPECT_EQ(view->pose().y, start.y);
    EXPECT_EQ(view->pose().turn, start.turn);
    EXPECT_EQ(view->pose().opacity, 0);
    ASSERT_TRUE(waitUntil([&] { return view->hasEntered(); }, 120000));
    EXPECT_TRUE(view->isRendering3D()) << "it begins with the first 3-D frame";
    EXPECT_EQ(view->pose().y, start.y) << "from the start";
    settle(0.12);
    QImage first = frame(view, "over-ear-0.12s");
    ASSERT_TRUE(view->isRendering3D()) << "the module renders with OpenGL";
    EXPECT_GT(silhouette(first).pixels, 100) << "on its way up";

    // The entrance: the model comes up from below and its silhouette widens and narrows
    // as it turns.
    std::vector<Silhouette> entrance{silhouette(first)};
    for (const double t : {0.25, 0.45, 0.7, 1.4}) {
        settle(t - (t == 0.25 ? 0.12 : t == 0.45 ? 0.25 : t == 0.7 ? 0.45 : 0.7));
        entrance.push_back(silhouette(frame(view, QString("over-ear-%1s").arg(t))));
    }
    const Silhouette& rest = entrance.back();
    ASSERT_GT(rest.pixels, 1500);
    EXPECT_LT(rest.top, entrance[1].top) << "higher at rest than on its way up";
    int narrower = 0, wider = 0;
    for (std::size_t i = 1; i < entrance.size(); ++i) {
        narrower += entrance[i].width < entrance[i - 1].width;
        wider += entrance[i].width > entrance[i - 1].width;
    }
    EXPECT_GT(narrower, 0);
    EXPECT_GT(wider, 0);
    EXPECT_GT(rest.opaque, rest.pixels * 6 / 10) << "opaque but for its soft edges";

    // A transparent stage: the corners stay clear.
    const QImage atRest = frame(view, "over-ear-rest");
    for (const QPoint corner : {QPoint(1, 1), QPoint(atRest.width() - 2, 1),
                                QPoint(1, atRest.height() - 2),
                                QPoint(atRest.width() - 2, atRest.height() - 2)})
        EXPECT_EQ(qAlpha(atRest.pixel(corner)), 0);

    // At rest it bobs: a later frame differs.
    settle(0.75);
    EXPECT_NE(frame(view, "over-ear-bob"), atRest);
    delete view;
}

// A ball of one material at the origin, 0.35 units across.
ProductMesh ball(ProductMesh::Material material) {
    ProductMesh mesh;
    ProductMesh::Part part;
    part.material = material;
    const int rings = 24, segments = 36;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const double theta = M_PI * i / rings, phi = 2 * M_PI * j / segments;
            const QVector3D n(float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                              float(std::sin(theta) * std::sin(phi)));
            const QVector3D p = 0.35F * n;
            part.vertices.insert(part.vertices.end(), {p.x(), p.y(), p.z(), n.x(), n.y(), n.z()});
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const quint32 a = quint32(i * (segments + 1) + j), b = a + segments + 1;
            part.indices.insert(part.indices.end(), {a, b + 1, b, a, a + 1, b + 1});
        }
    mesh.parts.push_back(part);
    return mesh;
}

ProductSceneSetup ballSetup(const ProductMesh& mesh) {
    ProductSceneSetup setup;
    setup.size = QSize(128, 100);
    setup.devicePixelRatio = 2;
    setup.mesh = &mesh;
    setup.rim = QColor(0x8b, 0x5c, 0xf6);
    return setup;
}

// A white ball at the origin shows where the lights come from: the key from the upper
// right in front, so that quarter is brighter than the lower left, which the fill alone
// lights; the violet rim light tints the right edge from behind.
TEST_F(ProductScene3DTest, TheKeyLightLightsTheUpperRight) {
    const ProductMesh white = ball({Qt::white, 0.5F, 0});
    auto renderer = ProductSceneRenderer::create(ballSetup(white), builtModule());
    ASSERT_TRUE(renderer) << renderer.error().toStdString();
    const QImage image = (*renderer)->render({0, 1, 0, 1}).convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(savePng(image, snapshotPath("lit-ball")));
    auto mean = [&](QRect r) {
        double sum = 0;
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    sum += qGray(image.pixel(x, y));
                    ++n;
                }
        return n ? sum / n : 0.0;
    };
    const QPoint c = image.rect().center();
    const double upperRight = mean(QRect(c.x() + 8, c.y() - 40, 30, 30));
    const double lowerLeft = mean(QRect(c.x() - 38, c.y() + 10, 30, 30));
    EXPECT_GT(upperRight, lowerLeft + 40) << upperRight << " " << lowerLeft;
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "a transparent stage";
}

// The same ball rendered with the camera's bloom and without it.
struct BloomPair {
    QImage plain, bloomed;
};

// The bloom spreads light only from what is brighter than its threshold: around the
// highlights of a polished metal ball (dark but for them) the neighbouring pixels gain
// light and the glow past its edge brings its own coverage, while a matte grey ball, with
// nothing above the threshold, comes out as it does without the bloom.
TEST_F(ProductScene3DTest, TheBloomSpreadsOnlyFromHighlights) {
    // Premultiplied, so that the faint edges compare by the light they add.
    auto renderPair = [&](const ProductMesh& mesh, const QString& name) {
        BloomPair pair;
        for (const bool bloom : {false, true}) {
            ProductSceneSetup setup = ballSetup(mesh);
            setup.bloomIntensity = bloom ? ProductSceneView::bloomIntensity : 0;
            setup.bloomThreshold = ProductSceneView::bloomThreshold;
            auto renderer = ProductSceneRenderer::create(setup, builtModule());
            EXPECT_TRUE(renderer) << renderer.error().toStdString();
            if (!renderer) return pair;
            QImage image = (*renderer)->render({0, 1, 0, 1}).convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
            EXPECT_TRUE(savePng(image, snapshotPath(name + (bloom ? "-bloom" : "-plain"))));
            (bloom ? pair.bloomed : pair.plain) = image;
        }
        return pair;
    };

    const ProductMesh metal = ball({Qt::white, 0.12F, 1});
    const BloomPair shiny = renderPair(metal, "metal-ball");
    ASSERT_FALSE(shiny.plain.isNull() || shiny.bloomed.isNull());
    // The key light's highlight: the brightest pixel of the plain render, white there.
    QPoint highlight;
    int brightest = -1;
    for (int y = 0; y < shiny.plain.height(); ++y)
        for (int x = 0; x < shiny.plain.width(); ++x)
            if (const int g = qGray(shiny.plain.pixel(x, y)); g > brightest) {
                brightest = g;
                highlight = {x, y};
            }
    ASSERT_GE(brightest, 250) << "the ball has a highlight above the threshold";
    // Around it, a ring of pixels a few to a dozen pixels away gains light.
    double gain = 0;
    int ring = 0;
    for (int y = highlight.y() - 14; y <= highlight.y() + 14; ++y)
        for (int x = highlight.x() - 14; x <= highlight.x() + 14; ++x) {
            const double d = std::hypot(x - highlight.x(), y - highlight.y());
            if (d < 5 || d > 14 || !shiny.plain.rect().contains(x, y)) continue;
            if (qGray(shiny.plain.pixel(x, y)) >= 250) continue; // part of the highlight
            gain += qGray(shiny.bloomed.pixel(x, y)) - qGray(shiny.plain.pixel(x, y));
            ++ring;
        }
    ASSERT_GT(ring, 100);
    EXPECT_GT(gain / ring, 10) << "the highlight's neighbours gain light";
    // Past the ball's edge, next to the rim light's bright sliver, the glow covers some
    // of the stage; far from any highlight the stage stays clear and the ball keeps its
    // light.
    int glowing = 0;
    for (int y = 0; y < shiny.plain.height(); ++y)
        for (int x = 0; x < shiny.plain.width(); ++x)
            glowing += qAlpha(shiny.plain.pixel(x, y)) == 0 &&
                       qAlpha(shiny.bloomed.pixel(x, y)) > 8;
    EXPECT_GT(glowing, 10) << "the glow past the edge";
    const QPoint c = shiny.plain.rect().center();
    for (const QPoint far : {QPoint(2, 2), QPoint(c.x() - 70, c.y()), QPoint(c.x() - 40, c.y() + 30)})
        EXPECT_EQ(shiny.bloomed.pixel(far), shiny.plain.pixel(far)) << far.x() << "," << far.y();

    const ProductMesh matte = ball({QColor::fromRgbF(0.6F, 0.6F, 0.6F), 1.0F, 0});
    const BloomPair dull = renderPair(matte, "matte-ball");
    ASSERT_FALSE(dull.plain.isNull() || dull.bloomed.isNull());
    int largest = 0, covered = 0;
    for (int y = 0; y < dull.plain.height(); ++y)
        for (int x = 0; x < dull.plain.width(); ++x) {
            const QRgb a = dull.plain.pixel(x, y), b = dull.bloomed.pixel(x, y);
            covered += qAlpha(a) > 0;
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                std::abs(qAlpha(a) - qAlpha(b))});
        }
    EXPECT_GT(covered, 5000) << "the ball is drawn";
    EXPECT_LE(largest, 2) << "nothing above the threshold: the bloom changes nothing";
}

TEST_F(ProductScene3DTest, ReduceMotionOnlyFadesIn) {
    accessibility.setReduceMotion(true);
    auto* view = new ProductSceneView(HeadphoneProduct::airpodsPro, env);
    scene.addItem(view);
    enter(view);
    settle(0.1);
    const Silhouette early = silhouette(frame(view, "airpods-pro-reduce-0.1s"));
    settle(0.4);
    const Silhouette late = silhouette(frame(view, "airpods-pro-reduce-0.5s"));
    ASSERT_TRUE(view->isRendering3D());
    ASSERT_GT(late.pixels, 500);
    EXPECT_LT(early.alpha, late.alpha - 0.2) << "fading in";
    EXPECT_NEAR(early.top, late.top, 1) << "no rise";
    EXPECT_NEAR(early.width, late.width, 2) << "no turn";
    delete view;
}

// Every product renders, and at rest the flat picture (where there is no 3-D scene)
// covers the rectangle the model covers: a picture shown on one machine and the model on
// another, or one after the other, stand the same.
TEST_F(ProductScene3DTest, EveryProductRendersWhereItsPictureStands) {
    accessibility.setReduceMotion(true); // at rest once faded in
    const auto atRest = [&](HeadphoneProduct product, const QString& name) {
        auto* view = new ProductSceneView(product, env);
        scene.addItem(view);
        enter(view);
        settle(0.5);
        const QImage image = frame(view, name);
        const bool rendered = view->isRendering3D();
        delete view;
        return std::pair(silhouette(image), rendered);
    };
    for (HeadphoneProduct product : everyProduct) {
        const QString name = QString::fromLatin1(toRaw(product).toLatin1());
        SCOPED_TRACE(name.toStdString());
        const auto [model, rendered] = atRest(product, name + "-3d");
        EXPECT_TRUE(rendered);
        EXPECT_GT(model.pixels, 800);
        ProductSceneView::setRendererModuleForTesting("/nonexistent/velmora-product-scene.so");
        const auto [picture, pictureRendered] = atRest(product, name + "-picture");
        ProductSceneView::setRendererModuleForTesting(builtModule());
        EXPECT_FALSE(pictureRendered);
        // Two pixels a point; within a point and a half on every side.
        const QRect m = model.bounds, p = picture.bounds;
        EXPECT_NEAR(p.left(), m.left(), 3)
            << "model " << m.x() << "," << m.y() << " " << m.width() << "x" << m.height()
            << ", picture " << p.x() << "," << p.y() << " " << p.width() << "x" << p.height();
        EXPECT_NEAR(p.right(), m.right(), 3);
        EXPECT_NEAR(p.top(), m.top(), 3);
        EXPECT_NEAR(p.bottom(), m.bottom(), 3);
    }
}

// The heap in use now, in bytes.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The heap the program keeps once every card taken down is gone: the scene thread lets go
// of a card's renderer (tens of megabytes) after the card, when its frame under way is
// done, and on a busy machine that comes seconds later.
std::size_t heapKept() {
    EXPECT_TRUE(waitUntil([] { return OffThreadProductScene::scenesHeld() == 0; }, 120000))
        << "the scene thread still holds " << OffThreadProductScene::scenesHeld() << " scenes";
    return heapInUse();
}

// A card shown and taken down again and again: each time the module's renderer (OpenGL
// context, Qt Quick scene and the bloom's buffers) is made and destroyed. Nothing
// crashes, every card renders, and after the first rounds the heap stops growing.
TEST_F(ProductScene3DTest, ShownAndTakenDownManyTimes) {
    const int rounds = 14, warmUp = 4;
    std::size_t settled = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round == warmUp) settled = heapKept();
        auto* view = new ProductSceneView(HeadphoneProduct::overEar, env);
        scene.addItem(view);
        enter(view);
        settle(0.3 + 0.1 * round);
        const QImage image = frame(view, QString("round-%1").arg(round));
        ASSERT_TRUE(view->isRendering3D()) << round;
        EXPECT_GT(silhouette(image).pixels, 800) << round;
        delete view;
        settle();
    }
    const std::size_t kept = heapKept();
    const double perRound = (double(kept) - double(settled)) / (rounds - warmUp);
    EXPECT_LT(perRound, 64 * 1024) << "bytes kept by each card (" << settled << " after the "
                                   << warmUp << " first, " << kept << " at the end)";
}

// A card taken down while its scene is still being prepared: the preparation ends on its
// thread without a view to tell, and the next card's scene comes as usual.
TEST_F(ProductScene3DTest, TakenDownWhileItsSceneIsPrepared) {
    for (int round = 0; round < 3; ++round) {
        auto* view = new ProductSceneView(HeadphoneProduct::wired, env);
        scene.addItem(view);
        settle(0.2);
        paint(view);
        EXPECT_FALSE(view->isRendering3D()) << round;
        delete view;
    }
    auto* view = new ProductSceneView(HeadphoneProduct::wired, env);
    scene.addItem(view);
    enter(view);
    settle(1.4);
    EXPECT_GT(silhouette(frame(view, "wired-after-early-teardowns")).pixels, 800);
    EXPECT_TRUE(view->isRendering3D());
    delete view;
}

TEST_F(ProductScene3DTest, WithoutTheModuleTheCardDrawsItsPicture) {
    ProductSceneView::setRendererModuleForTesting("/nonexistent/velmora-product-scene.so");
    auto* view = new ProductSceneView(HeadphoneProduct::airpods, env);
    scene.addItem(view);
    enter(view);
    settle(1.4);
    const Silhouette rest = silhouette(frame(view, "airpods-picture"));
    EXPECT_FALSE(view->isRendering3D());
    EXPECT_GT(rest.pixels, 800) << "the flat picture stands in";
    delete view;
    ProductSceneView::setRendererModuleForTesting(builtModule());
}

// Run by its own test entry with the offscreen platform's OpenGL turned off
// (QT_QPA_OFFSCREEN_NO_GLX): the module loads but no context can be made.
TEST(ProductSceneNoOpenGL, TheCardDrawsItsPicture) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_OFFSCREEN_NO_GLX"))
        GTEST_SKIP() << "runs as the no-OpenGL test entry";
    ManualTime time;
    AnimationClock animations{time.scheduler};
    AnimationClock::setShared(&animations);
    FakeAccessibility accessibility;
    ActivityEnvironment env{animations, time.scheduler, time.clock, &accessibility};
    QGraphicsScene scene;
    ProductSceneView::setRendererModuleForTesting(qEnvironmentVariable("VELMORA_BINARY_DIR") +
                                                  "/src/" + ProductSceneRenderer::moduleName);
    auto* view = new ProductSceneView(HeadphoneProduct::overEar, env);
    scene.addItem(view);
    QCoreApplication::processEvents();
    snapshot(scene, view->sceneBoundingRect(), 2, Qt::transparent);
    // Until the scene's thread has found that there is no OpenGL: the entrance begins then.
    EXPECT_TRUE(waitUntil([&] { return view->hasEntered(); }, 60000));
    time.advance(1.4);
    QImage image;
    EXPECT_TRUE(waitUntil(
        [&] {
            const bool current = view->isFrameCurrent();
            image = snapshot(scene, view->sceneBoundingRect(), 2, Qt::transparent);
            return current;
        },
        60000));
    EXPECT_TRUE(savePng(image, snapshotPath("over-ear-no-opengl")));
    EXPECT_FALSE(view->isRendering3D());
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 8;
    EXPECT_GT(drawn, 800) << "the flat picture stands in";
    delete view;
    ProductSceneView::setRendererModuleForTesting({});
    AnimationClock::setShared(nullptr);
    HeadphoneProductCache::clear();
}

} // namespace
