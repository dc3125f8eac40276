#include "notchkit/NotchShape.h"
#include "support/ManualScheduler.h"
#include "ui/AnimatedValue.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

struct Node {
    char kind; // M move, L line, C cubic (c1, c2, end)
    std::vector<QPointF> points;
};

// The path as moves, lines and cubics; zero-length lines are dropped, since whether a
// line to the current point is kept is Qt's business, not the outline's.
std::vector<Node> nodes(const QPainterPath& path) {
    std::vector<Node> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (e.isMoveTo()) {
            out.push_back({'M', {p}});
        } else if (e.isLineTo()) {
            if (out.back().points.back() != p) out.push_back({'L', {p}});
        } else if (e.type == QPainterPath::CurveToElement) {
            const auto c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            out.push_back({'C', {p, {c2.x, c2.y}, {end.x, end.y}}});
            i += 2;
        }
    }
    return out;
}

void expectNodes(const QPainterPath& path, const std::vector<Node>& expected) {
    const auto actual = nodes(path);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << "node " << i;
        ASSERT_EQ(actual[i].points.size(), expected[i].points.size()) << "node " << i;
        for (std::size_t j = 0; j < actual[i].points.size(); ++j) {
            EXPECT_NEAR(actual[i].points[j].x(), expected[i].points[j].x(), 1e-3) << i << "/" << j;
            EXPECT_NEAR(actual[i].points[j].y(), expected[i].points[j].y(), 1e-3) << i << "/" << j;
        }
    }
}

QPointF first(const QPainterPath& p) {
    return nodes(p).front().points.back();
}
QPointF last(const QPainterPath& p) {
    return nodes(p).back().points.back();
}

std::vector<std::vector<QPointF>> cubics(const QPainterPath& p) {
    std::vector<std::vector<QPointF>> out;
    QPointF current;
    for (const Node& n : nodes(p)) {
        if (n.kind == 'C') out.push_back({current, n.points[0], n.points[1], n.points[2]});
        current = n.points.back();
    }
    return out;
}

const NotchShape notch{6, 10, 0, 0, 2.0 / 3, false, 0};
const NotchShape island{0, 17, 17, 6, 0.5523, false, 0};

} // namespace

TEST(NotchShape, NotchDesignFollowsTheCornerFormulas) {
    const double k = 1.0 / 3; // 1 - roundness
    expectNodes(notch.path(QRectF(0, 0, 220, 32)),
                {{'M', {{0, 0}}},
                 {'C', {{6 - 6 * k, 0}, {6, 6 * k}, {6, 6}}},
                 {'L', {{6, 22}}},
                 {'C', {{6, 32 - 10 * k}, {6 + 10 * k, 32}, {16, 32}}},
                 {'L', {{204, 32}}},
                 {'C', {{214 - 10 * k, 32}, {214, 32 - 10 * k}, {214, 22}}},
                 {'L', {{214, 6}}},
                 {'C', {{214, 6 * k}, {214 + 6 * k, 0}, {220, 0}}},
                 {'L', {{0, 0}}}}); // the closing top edge
}

TEST(NotchShape, IslandOutlineLeavesTheCameraGapOpen) {
    NotchShape outline = island;
    outline.isOutline = true;
    outline.cameraGap = 50;
    const double c = 17 * (1 - 0.5523);
    expectNodes(outline.path(QRectF(0, 0, 200, 40)),
                {{'M', {{50, 6}}},
                 {'L', {{17, 6}}},
                 {'C', {{c, 6}, {0, 6 + c}, {0, 23}}},
                 {'C', {{0, 40 - c}, {c, 40}, {17, 40}}},
                 {'L', {{183, 40}}},
                 {'C', {{200 - c, 40}, {200, 40 - c}, {200, 23}}},
                 {'C', {{200, 6 + c}, {200 - c, 6}, {183, 6}}},
                 {'L', {{150, 6}}}});
}

TEST(NotchShape, OutlineEndsOfEachDesign) {
    const QRectF r(10, 0, 200, 40);
    NotchShape notchOutline = notch;
    notchOutline.isOutline = true;
    notchOutline.cameraGap = 40; // no shoulders: the gap does not apply
    EXPECT_EQ(first(notchOutline.path(r)), QPointF(10, 0));
    EXPECT_EQ(last(notchOutline.path(r)), QPointF(210, 0));

    NotchShape islandOutline = island;
    islandOutline.isOutline = true;
    EXPECT_EQ(first(islandOutline.path(r)), QPointF(110, 6)); // no gap: top middle
    EXPECT_EQ(last(islandOutline.path(r)), QPointF(110, 6));
    islandOutline.cameraGap = 1000; // never more than the straight top stretch
    EXPECT_EQ(first(islandOutline.path(r)), QPointF(27, 6));
    EXPECT_EQ(last(islandOutline.path(r)), QPointF(193, 6));
}

TEST(NotchShape, ParametersOutsideTheirRangeAreClamped) {
    const QRectF r(0, 0, 120, 30);
    struct Case {
        const char* name;
        NotchShape shape, same;
    };
    const Case cases[] = {
        {"negative flare and lift act as 0",
         {-5, 8, 10, -3, 0.5, false, 0},
         {0, 8, 10, 0, 0.5, false, 0}},
        {"roundness above 1 acts as 1", {6, 8, 0, 0, 1.7, false, 0}, {6, 8, 0, 0, 1, false, 0}},
        {"negative roundness acts as 0", {6, 8, 0, 0, -1, false, 0}, {6, 8, 0, 0, 0, false, 0}},
        {"the camera gap is ignored by a closed area",
         {0, 8, 10, 4, 0.5, false, 30},
         {0, 8, 10, 4, 0.5, false, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shape.path(r), c.same.path(r)) << c.name;
}

TEST(NotchShape, RoundnessZeroGivesChamfersAndArcRoundnessGivesArcs) {
    NotchShape chamfered = island;
    chamfered.roundness = 0;
    for (const auto& c : cubics(chamfered.path(QRectF(0, 0, 200, 40)))) {
        EXPECT_EQ(c[1], c[0]);
        EXPECT_EQ(c[2], c[3]);
    }
    // With 0.5523 every corner stays within a small fraction of a point of its arc.
    const auto corners = cubics(island.path(QRectF(0, 0, 200, 40)));
    ASSERT_EQ(corners.size(), 4u);
    const QPointF centres[] = {{17, 23}, {17, 23}, {183, 23}, {183, 23}};
    for (std::size_t i = 0; i < 4; ++i) {
        for (double t = 0; t <= 1.0; t += 0.125) {
            const double u = 1 - t;
            const QPointF p = corners[i][0] * u * u * u + corners[i][1] * 3 * u * u * t +
                              corners[i][2] * 3 * u * t * t + corners[i][3] * t * t * t;
            EXPECT_NEAR(QLineF(centres[i], p).length(), 17, 0.02) << i << " at " << t;
        }
    }
}

TEST(NotchShape, ShoulderAndBottomRadiusFitTheBody) {
    // 40 x 20 body with oversized radii: shoulder half the height, bottom what is left.
    const auto n = nodes(NotchShape{0, 50, 50, 0, 0.5, false, 0}.path(QRectF(0, 0, 40, 20)));
    EXPECT_EQ(n.front().points.back(), QPointF(10, 0));
    EXPECT_EQ(n[2].points.back(), QPointF(10, 20)); // bottom-left corner ends b = 10 in
    // 20 x 100: both limited by half the width instead.
    const auto tall = nodes(NotchShape{0, 50, 50, 0, 0.5, false, 0}.path(QRectF(0, 0, 20, 100)));
    EXPECT_EQ(tall.front().points.back(), QPointF(10, 0));
    EXPECT_EQ(tall[1].points.back(), QPointF(0, 10));
    EXPECT_EQ(tall[3].points.back(), QPointF(10, 100));
    // A lift beyond the height puts the body's top on the bottom edge, with no radii.
    const QRectF r(0, 0, 100, 30);
    const auto flat = NotchShape{0, 10, 10, 50, 0.5, false, 0}.path(r);
    EXPECT_EQ(flat.boundingRect(), QRectF(0, 30, 100, 0));
}

TEST(NotchShape, FlaresAreLimitedOnlyByTheirOwnSize) {
    // A rectangle of height 0 still gets flares reaching 6 points below the top edge.
    const auto n = nodes(notch.path(QRectF(0, 0, 100, 0)));
    EXPECT_EQ(n[1].points.back(), QPointF(6, 6));
    // Narrower than two flares: a body of no width, no bottom radius, no shoulder, no gap
    // (Qt drops the corners, which have collapsed onto their end points).
    NotchShape narrow{6, 8, 20, 0, 0.5, true, 10};
    expectNodes(narrow.path(QRectF(0, 0, 10, 30)),
                {{'M', {{6, 0}}}, {'L', {{6, 30}}}, {'L', {{4, 30}}}, {'L', {{4, 0}}}});
}

TEST(NotchShape, AnimatableDataNestsTheFiveLengthsInOrder) {
    NotchShape s{1, 2, 3, 4, 0.5, true, 9};
    const auto data = s.animatableData();
    EXPECT_EQ(data.first.first, 1);
    EXPECT_EQ(data.first.second, 2);
    EXPECT_EQ(data.second.first.first, 3);
    EXPECT_EQ(data.second.first.second, 4);
    EXPECT_EQ(data.second.second, 0.5);
    s.setAnimatableData({{10, 20}, {{30, 40}, 0.25}});
    EXPECT_EQ(s, (NotchShape{10, 20, 30, 40, 0.25, true, 9}));
}

TEST(NotchShape, AnimatedChangeMovesLengthsAndSwitchesTheRestAtOnce) {
    test::ManualScheduler scheduler;
    AnimationClock clock(scheduler);
    AnimatedValue<NotchShape> shape(notch, clock);
    NotchShape outline = island;
    outline.isOutline = true;
    outline.cameraGap = 40;
    shape.set(outline, Animation::linear(1));
    scheduler.advance(0.5);
    const NotchShape& mid = shape.value();
    EXPECT_TRUE(mid.isOutline);
    EXPECT_EQ(mid.cameraGap, 40);
    EXPECT_NEAR(mid.topCornerRadius, 3, 0.1);
    EXPECT_NEAR(mid.shoulderRadius, 8.5, 0.3);
    EXPECT_NEAR(mid.lift, 3, 0.1);
    scheduler.advance(0.6);
    EXPECT_EQ(shape.value(), outline);
}
