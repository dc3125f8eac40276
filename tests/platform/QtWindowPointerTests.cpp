/*
 * Sends enter, leave and focus changes to windows and checks the location and clicks that
 * QtWindowPointer reports. Only windows that carry its tracked property count, so each test pairs
 * a marked window with an unmarked one.
 */
#include "platform/linux/QtWindowPointer.h"
#include "support/TestEnvironment.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(QtWindowPointer, FollowsThePointerOnlyInsideMarkedWindows) {
    // The mapping flips the vertical axis: the point (120, 40) becomes (120, 1000 - 40), which is
    // (120, 960).
    QtWindowPointer pointer([](QPoint p) { return Point{double(p.x()), double(1000 - p.y())}; });
    int polls = 0;
    pointer.onMotion = [&] { ++polls; };
    QWindow panel;
    panel.setProperty(QtWindowPointer::trackedProperty, true);
    QWindow other;

    QCursor::setPos(120, 40);
    EXPECT_EQ(pointer.state()->location, QtWindowPointer::nowhere);
    QEnterEvent enter(QPointF(), QPointF(), QPointF(120, 40));
    QCoreApplication::sendEvent(&other, &enter);
    EXPECT_EQ(pointer.state()->location, QtWindowPointer::nowhere);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_EQ(pointer.state()->location, (Point{120, 960}));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&panel, &leave);
    EXPECT_EQ(pointer.state()->location, QtWindowPointer::nowhere);
    // The marked window's enter and leave make two; the enter sent to the other window adds none.
    EXPECT_EQ(polls, 2);
}

TEST(QtWindowPointer, AMarkedWindowLosingTheFocusIsAClickElsewhere) {
    QtWindowPointer pointer;
    std::vector<bool> clicks;
    pointer.onButtonDown = [&](bool left) { clicks.push_back(left); };
    QWindow panel;
    panel.setProperty(QtWindowPointer::trackedProperty, true);
    QWindow other;
    other.show();
    other.requestActivate();
    // Activation is asynchronous, so each step waits for the focus to arrive before the next.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    panel.show();
    panel.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &panel; }));
    // Gaining the focus is no click; only the loss below is, reported as a left one.
    EXPECT_TRUE(clicks.empty());
    other.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &other; }));
    EXPECT_EQ(clicks, std::vector<bool>{true});
}
