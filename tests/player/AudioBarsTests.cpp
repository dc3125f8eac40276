#include "player/AudioBarsView.h"
#include "player/PlayerViewFixture.h"
#include "support/ViewportPixels.h"

#include <QBackingStore>
#include <QGraphicsRectItem>
#include <QPaintEvent>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using Mode = AudioBarsLayerView::Mode;

namespace {

class AudioBars : public test::PlayerViewTest {
protected:
    // The bars on a shown view, so that live levels count as seen.
    AudioBarsLayerView& shownBars() {
        auto* bars = new AudioBarsLayerView(4, 14);
        scene.addItem(bars);
        bars->setPos(10, 10);
        view.resize(200, 100);
        view.show();
        return *bars;
    }
    // The presented scales, to a millionth.
    std::vector<double> scales(const AudioBarsLayerView& bars) {
        std::vector<double> out;
        for (int i = 0; i < bars.barCount(); ++i)
            out.push_back(std::round(bars.presentedScale(i) * 1e6) / 1e6);
        return out;
    }
    // Bar `i`'s drawn height in points, from a picture at 4 pixels per point.
    double drawnHeight(int i) {
        const QImage image = render(QRectF(10, 10, 18, 14), QStringLiteral("bars"), 4);
        const int x = int((5 * i + 1.5) * 4);
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            lit += image.pixelColor(x, y).green() > 128;
        return lit / 4.0;
    }

    QGraphicsView view{&scene};
};

} // namespace

TEST(AudioBarsMode, FollowsPlayingReduceMotionAndReceiving) {
    struct Case {
        bool playing, reduceMotion, receiving;
        Mode mode;
    };
    for (const Case& c :
         {Case{false, false, true, Mode::resting}, Case{false, true, false, Mode::resting},
          Case{true, true, true, Mode::still}, Case{true, false, true, Mode::live},
          Case{true, false, false, Mode::animated}})
        EXPECT_EQ(audioBarsMode(c.playing, c.reduceMotion, c.receiving), c.mode)
            << c.playing << c.reduceMotion << c.receiving;
}

TEST_F(AudioBars, RestStillAndBounceFromWhereTheyAreSeen) {
    AudioBarsLayerView& bars = shownBars();
    EXPECT_EQ(bars.intrinsicContentSize(), QSizeF(18, 14));
    bars.update(Mode::resting, Qt::green);
    EXPECT_EQ(scales(bars), std::vector<double>(4, 0.22));
    EXPECT_EQ(bars.color(), QColor(Qt::green));

    bars.update(Mode::still, Qt::green);
    advance(0.15);
    EXPECT_GT(bars.presentedScale(1), 0.22);
    EXPECT_LT(bars.presentedScale(1), 0.9);
    advance(0.2);
    EXPECT_EQ(scales(bars), (std::vector<double>{0.55, 0.9, 0.7, 0.45}));

    // Bouncing: bar i starts 0.17 s into its pattern; each pattern loops with its period.
    bars.update(Mode::animated, Qt::green);
    const auto& patterns = AudioBarsLayerView::patterns();
    EXPECT_NEAR(bars.presentedScale(0), patterns[0].scales[0], 1e-9);
    advance(1.3);
    EXPECT_NEAR(bars.presentedScale(0), patterns[0].scales[0], 0.02);
    advance(patterns[1].duration * 2 - 1.3);
    const KeyframeTrack<double> track = [&] {
        KeyframeTrack<double> t(patterns[1].scales[0]);
        for (std::size_t k = 1; k < 7; ++k)
            t.cubic(patterns[1].scales[k], patterns[1].duration / 6);
        return t.repeating();
    }();
    EXPECT_NEAR(bars.presentedScale(1), track.value(0.17), 0.02);

    // Pausing settles from the bounce's height, not from a jump.
    advance(0.3);
    const double seen = bars.presentedScale(2);
    bars.update(Mode::resting, Qt::green);
    EXPECT_NEAR(bars.presentedScale(2), seen, 1e-9);
    advance(0.31);
    EXPECT_EQ(scales(bars), std::vector<double>(4, 0.22));
}

TEST_F(AudioBars, LiveLevelsStartFromTheFrozenBounceAndSkipTinyChanges) {
    AudioBarsLayerView& bars = shownBars();
    bars.update(Mode::animated, Qt::green);
    advance(0.4);
    const std::vector<double> seen = scales(bars);
    bars.update(Mode::live, Qt::green);
    EXPECT_EQ(scales(bars), seen);

    bars.audioLevelsChanged({0.505f, 0.295f, 0.2f, 0.1f});
    advance(0.1);
    EXPECT_NEAR(bars.presentedScale(0), 0.22 + 0.78 * 0.505, 1e-6);
    bars.audioLevelsChanged({0.5f, 0.3f, 0.2f, 0.1f}); // within 0.01 everywhere
    EXPECT_EQ(bars.shownLevels(), (std::vector<float>{0.505f, 0.295f, 0.2f, 0.1f}));
    bars.audioLevelsChanged({0.5f, 0.3f, 0.2f, 0.12f}); // one bar moved 0.02: all apply
    advance(0.1);
    EXPECT_NEAR(bars.presentedScale(0), 0.22 + 0.78 * 0.5, 1e-6);

    // Two levels for four bars: bars 0 and 2 show the first, 1 and 3 the second.
    bars.audioLevelsChanged({0.0f, 1.0f});
    advance(0.1);
    EXPECT_NEAR(bars.presentedScale(2), 0.22, 1e-6);
    EXPECT_NEAR(bars.presentedScale(3), 1.0, 1e-6);
    EXPECT_NEAR(drawnHeight(0), 14 * 0.22, 0.6);
    EXPECT_NEAR(drawnHeight(1), 14, 0.6);

    // Empty lists, hidden windows and other modes are ignored.
    const std::vector<float> shown = bars.shownLevels();
    bars.audioLevelsChanged({});
    view.hide();
    bars.audioLevelsChanged({0.9f, 0.9f, 0.9f, 0.9f});
    EXPECT_EQ(bars.shownLevels(), shown);
    view.show();
    bars.update(Mode::resting, Qt::green);
    bars.audioLevelsChanged({0.9f, 0.9f, 0.9f, 0.9f});
    EXPECT_EQ(bars.shownLevels(), shown);
}

// A frame that moves no bar far enough to draw differently repaints nothing; the bars
// still follow every later level, on the window itself and not only in a fresh picture.
TEST_F(AudioBars, LiveBarsKeepRepaintingAfterAFrameThatMovedNothing) {
    AudioBarsLayerView& bars = shownBars();
    view.setSceneRect(0, 0, 200, 100); // the bars in sight
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bars.update(Mode::live, Qt::green);
    bars.audioLevelsChanged({0.5f, 0.5f, 0.5f, 0.5f});
    advance(0.2);
    // Just past the skipped change: the last frame of its 0.07 s moves the bar by 5 % of
    // 0.12 points, under a 64th of a pixel.
    bars.audioLevelsChanged({0.5f, 0.5f, 0.5f, 0.511f});
    advance(0.2);
    const QImage before = test::viewportPixels(view);
    bars.audioLevelsChanged({0.9f, 0.1f, 0.9f, 0.1f});
    advance(0.2);
    EXPECT_NE(test::viewportPixels(view), before) << "the window shows the bars that moved";
}

TEST_F(AudioBars, ANewColourAloneKeepsTheMotion) {
    AudioBarsLayerView& bars = shownBars();
    bars.update(Mode::animated, Qt::green);
    advance(0.5);
    const double before = bars.presentedScale(0);
    bars.update(Mode::animated, Qt::red);
    EXPECT_EQ(bars.color(), QColor(Qt::red));
    EXPECT_NEAR(bars.presentedScale(0), before, 1e-9);
    advance(0.2);
    EXPECT_NE(bars.presentedScale(0), before); // still bouncing
}

// Unseen bars do not bounce: hidden, faded out with what holds them, or in a window that
// is not shown, they stop ticking; seen again, they pick up their cycle where the clock is.
TEST_F(AudioBars, TheBounceStopsWhileUnseenAndResumesOnItsCycle) {
    struct Case {
        const char* name;
        std::function<void(QGraphicsItem&, bool)> unseen;
    };
    const std::vector<Case> cases{
        {"hidden holder", [](QGraphicsItem& holder, bool on) { holder.setVisible(!on); }},
        {"transparent holder",
         [](QGraphicsItem& holder, bool on) { holder.setOpacity(on ? 0 : 1); }},
        {"hidden window", [this](QGraphicsItem&, bool on) { view.setVisible(!on); }},
    };
    view.resize(200, 100);
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* holder = new QGraphicsRectItem(0, 0, 40, 40);
        holder->setPen(Qt::NoPen);
        scene.addItem(holder);
        auto* bars = new AudioBarsLayerView(4, 14, holder);
        bars->update(Mode::animated, Qt::green);
        advance(0.2);
        EXPECT_GT(animationClock.activeCount(), 0u);

        c.unseen(*holder, true);
        advance(0.1);
        EXPECT_EQ(animationClock.activeCount(), 0u) << "nothing ticks";
        const double frozen = bars->presentedScale(0);
        advance(0.4);
        EXPECT_EQ(bars->presentedScale(0), frozen);

        // Seen again (its next paint): the cycle is where 0.7 s of bouncing put it.
        c.unseen(*holder, false);
        render(QRectF(0, 0, 40, 40), QStringLiteral("bars-seen-again"));
        advance(1.0 / 60);
        const auto& pattern = AudioBarsLayerView::patterns()[0];
        KeyframeTrack<double> track(pattern.scales[0]);
        for (std::size_t k = 1; k < pattern.scales.size(); ++k)
            track.cubic(pattern.scales[k], pattern.duration / double(pattern.scales.size() - 1));
        EXPECT_NEAR(bars->presentedScale(0), track.repeating().value(0.7 + 1.0 / 60), 1e-6);
        EXPECT_GT(animationClock.activeCount(), 0u);
        delete holder;
        advance(1.0 / 60);
    }
}

TEST_F(AudioBars, TheViewFollowsTheRecordAndTheVisualizer) {
    model();
    auto* view =
        new AudioBarsView([&] { return nowPlaying.info() && nowPlaying.info()->isPlaying; },
                          [&] { return nowPlaying.accentColor(); }, visualizer, &accessibility);
    scene.addItem(view);
    EXPECT_EQ(view->boundingRect().size(), QSizeF(18, 14));
    EXPECT_EQ(view->bars().mode(), Mode::resting);
    deliver({});
    advance(0.05);
    view->boundingRect();
    EXPECT_EQ(view->bars().mode(), Mode::animated);
    accessibility.setReduceMotion(true);
    advance(0.05);
    view->boundingRect();
    EXPECT_EQ(view->bars().mode(), Mode::still);
}

namespace {

// How many times a widget is asked to paint.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

} // namespace

// While the bars are all that changes where they are, a frame draws them straight onto the
// window over the pixels kept beneath them, with no repaint of the view: the window then
// holds the very pixels a repaint gives. Where anything else shows in their place (a veil
// over them, a clip through them) the view repaints each frame, and a fill that changes
// under them is kept again.
TEST_F(AudioBars, FramesDrawStraightOntoTheWindowWithTheViewsPixels) {
    view.setBackgroundBrush(Qt::black);
    view.setFrameShape(QFrame::NoFrame);
    view.setSceneRect(0, 0, 200, 100);
    view.resize(200, 100);
    view.show();
    struct Case {
        const char* name;
        bool veil, clip;
        bool straight;
    };
    for (const Case& c :
         {Case{"on the notch", false, false, true}, Case{"under a veil", true, false, false},
          Case{"clipped", false, true, false}}) {
        SCOPED_TRACE(c.name);
        auto* fill = scene.addRect(0, 0, 80, 40, Qt::NoPen, QColor(12, 12, 12));
        // A clip that cuts the bars' tops and bottoms as they bounce.
        if (c.clip) {
            fill->setRect(0, 16, 80, 9);
            fill->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
        }
        // Off whole points, so that every edge is antialiased.
        auto* bars = new AudioBarsLayerView(4, 14, fill);
        bars->setPos(20.3, 12.6);
        auto* veil =
            c.veil ? scene.addRect(15, 8, 30, 24, Qt::NoPen, QColor(200, 0, 0, 90)) : nullptr;
        bars->update(Mode::animated, Qt::white);
        advance(0.2);
        // Repaints by the view show up as paint events of its viewport.
        PaintCount count(*view.viewport());
        advance(0.5);
        if (c.straight)
            EXPECT_EQ(count.paints, 0) << "the view repaints for the bars";
        else
            EXPECT_GE(count.paints, 25) << "the bars' frames reach the window";
        const auto sameAsRepaint = [&](const char* when) {
            const QImage shown = test::viewportPixels(view);
            view.viewport()->repaint();
            EXPECT_TRUE(test::viewportPixels(view) == shown) << when;
        };
        sameAsRepaint("after the frames");
        if (c.straight) {
            // A new fill beneath: kept again, and the frames after it drawn straight.
            fill->setBrush(QColor(40, 30, 90));
            advance(0.1);
            count.paints = 0;
            advance(0.3);
            EXPECT_EQ(count.paints, 0) << "the view repaints for the bars";
            sameAsRepaint("after a change beneath");
        }
        delete veil;
        delete fill;
        advance(1.0 / 60);
    }
}

// Live bars at the scale the process runs at (QT_SCALE_FACTOR): after every frame the
// window holds the very pixels a repaint of the whole view gives, however the frames got
// there (straight onto the window, or a repaint of just the bars that moved). Run by the
// test below in a process of its own for each scale.
TEST_F(AudioBars, LiveFramesLeaveThePixelsOfARepaint) {
    if (!qEnvironmentVariableIsSet("VELMORA_BARS_SCALE_HELPER"))
        GTEST_SKIP() << "run at each scale by AudioBarsAtScales";
    view.setBackgroundBrush(Qt::black);
    view.setFrameShape(QFrame::NoFrame);
    view.setSceneRect(0, 0, 200, 100);
    view.resize(200, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A grey plate, and bars off whole points on it, so that every edge is antialiased
    // and falls on a different part of a device pixel at a fractional scale.
    auto* plate = scene.addRect(0, 0, 80, 40, Qt::NoPen, QColor(40, 40, 40));
    auto* bars = new AudioBarsLayerView(4, 14, plate);
    bars->update(Mode::live, Qt::white);
    const std::vector<std::vector<float>> levels{
        {1.0f, 0.0f, 0.7f, 0.2f}, {0.1f, 0.9f, 0.05f, 1.0f}, {0.55f, 0.3f, 1.0f, 0.0f},
        {0.0f, 0.02f, 0.4f, 0.63f}, {0.8f, 0.8f, 0.2f, 0.35f}, {0.3f, 0.05f, 0.0f, 0.0f}};
    QImage shown, repainted;
    std::string when;
    // Frames of moving levels, comparing the window with a repaint after every fourth;
    // false at the first that differs. (The repaint has the next frame keep what lies
    // beneath the bars again, and the frames after it draw straight where they can.)
    const auto framesMatch = [&] {
        for (std::size_t set = 0; set < levels.size(); ++set) {
            bars->audioLevelsChanged(levels[set]);
            advance(4.0 / 60);
            shown = test::viewportPixels(view);
            view.viewport()->repaint();
            repainted = test::viewportPixels(view);
            when = "after levels " + std::to_string(set);
            if (shown != repainted) return false;
        }
        return true;
    };
    // Each edge falls on another part of a device pixel at each place.
    for (const QPointF at : {QPointF(21.3, 12.6), QPointF(20.6, 11.2), QPointF(22.1, 13.9),
                             QPointF(20.85, 12.35), QPointF(23.45, 12.8)}) {
        bars->setPos(at);
        advance(0.2);
        if (!framesMatch()) {
            when += " at " + std::to_string(at.x()) + ", " + std::to_string(at.y());
            break;
        }
    }
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    EXPECT_TRUE(savePng(shown, test::snapshotPath("shown-" + scale)));
    EXPECT_TRUE(savePng(repainted, test::snapshotPath("repainted-" + scale)));
    int differing = 0;
    for (int y = 0; y < std::min(shown.height(), repainted.height()); ++y)
        for (int x = 0; x < std::min(shown.width(), repainted.width()); ++x)
            differing += shown.pixel(x, y) != repainted.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels left by an earlier frame at " << scale.toStdString()
                            << "x, " << when;
    EXPECT_EQ(shown.size(), repainted.size());
}

TEST(AudioBarsAtScales, LiveFramesLeaveThePixelsOfARepaint) {
    for (const char* scale : {"1", "1.25", "1.5", "2"}) {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_SCALE_FACTOR", scale);
        environment.insert("VELMORA_BARS_SCALE_HELPER", "1");
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=AudioBars.LiveFramesLeaveThePixelsOfARepaint"});
        ASSERT_TRUE(helper.waitForFinished(120000)) << scale;
        const QString output = QString::fromUtf8(helper.readAll());
        EXPECT_EQ(helper.exitCode(), 0) << "at " << scale << "x:\n" << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}
