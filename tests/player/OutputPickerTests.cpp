/*
 * Checks the list of audio outputs against fake hardware on manual time: its height, what a tap
 * selects, when the page asks to be closed, and what a screen reader finds. Tests first call
 * devices() to fill the hardware, then make() to put the picker in the scene. A tap goes through
 * the picker to the output model and on to the hardware at once, while the close callback comes
 * 0.35 s later and is counted in closes.
 */
#include "player/OutputPickerView.h"
#include "player/PlayerViewFixture.h"
#include "support/AccessibleTree.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(OutputPickerList, HoldsOneToFiveRows) {
    // Rows are 26 points high with 2 between them, and the count is held between 1 and 5. Three
    // rows give 3 * 26 + 2 * 2 = 82, and six give the 138 of five.
    const std::vector<std::pair<std::size_t, double>> cases{
        {0, 26}, {1, 26}, {2, 54}, {3, 82}, {4, 110}, {5, 138}, {6, 138}, {40, 138}};
    for (const auto& [count, height] : cases)
        EXPECT_EQ(OutputPickerView::listHeight(count), height) << count;
}

namespace {

class OutputPicker : public test::PlayerViewTest {
protected:
    // IDs count up from 1 in the order of the names, so row k holds device k + 1. Names containing
    // "Head" become Bluetooth devices, and the first device is the default.
    void devices(const QStringList& names) {
        AudioHardware::DeviceID id = 1;
        for (const QString& name : names) {
            auto device = test::FakeAudioHardware::stereoDevice(name);
            if (name.contains("Head")) device.transport = Transport::bluetooth;
            hardware.devicesByID[id++] = device;
        }
        hardware.defaultDevice = 1;
        // Fired once the devices and the default are both in place, so listeners never read a
        // half-filled state.
        hardware.fireDevices();
        hardware.fireDefaultOutput();
        test::processPostedEvents();
    }
    OutputPickerView& make() {
        // The close callback counts in the fixture, which outlives the picker, so it may still run
        // after the picker is gone.
        auto* picker = new OutputPickerView(
            audioOutputs, [this] { ++closes; }, time.scheduler);
        picker->setWidth(440);
        picker->setPos(15, 10);
        scene.addItem(picker);
        picker->boundingRect();
        return *picker;
    }
    QPointF rowPoint(const OutputPickerView& picker, int k, double x = 200) {
        return picker.mapToScene(QPointF(x, picker.rowFrame(k).center().y()));
    }
    int closes = 0;
};

} // namespace

TEST_F(OutputPicker, ATapSelectsAtOnceAndClosesLater) {
    devices({"Speakers", "Headphones", "HDMI"});
    OutputPickerView& picker = make();
    EXPECT_EQ(picker.boundingRect().height(), 22 + 6 + 82);
    render(QRectF(0, 0, 470, 130), "three devices");

    click(rowPoint(picker, 1, 300)); // the empty middle of the row counts
    EXPECT_EQ(audioOutputs.currentID(), 2u);
    EXPECT_EQ(hardware.defaultDevice, 2u);
    EXPECT_EQ(closes, 0);
    // 0.34 s and then 0.02 s more put the two checks on either side of the 0.35 s delay.
    advance(0.34);
    EXPECT_EQ(closes, 0);
    advance(0.02);
    EXPECT_EQ(closes, 1);
    render(QRectF(0, 0, 470, 130), "headphones chosen");

    // Two quick taps: both select, in order, and each closes 0.35 s after itself.
    click(rowPoint(picker, 2));
    advance(0.1);
    click(rowPoint(picker, 2)); // the current device again
    advance(0.26);
    EXPECT_EQ(closes, 2);
    advance(0.1);
    EXPECT_EQ(closes, 3);
}

TEST_F(OutputPicker, CloseButtonClosesAtOnceAndAPendingCloseStillComes) {
    devices({"Speakers", "Headphones"});
    OutputPickerView& picker = make();
    EXPECT_EQ(picker.closeButton().toolTip(), "Back to the player");
    click(rowPoint(picker, 1));
    click(picker.closeButton().mapToScene(QPointF(11, 11)));
    EXPECT_EQ(closes, 1);
    // Deleting the item also takes it out of the scene. The close scheduled by the tap does not
    // depend on the picker and still arrives, as the second count shows.
    delete &picker; // the page left the screen
    advance(0.4);
    EXPECT_EQ(closes, 2);
}

TEST_F(OutputPicker, ARefusedDeviceKeepsTheMarkAndTheListScrollsPastFive) {
    devices({"Speakers", "Headphones", "HDMI", "USB DAC", "Dock",
             "A device whose name is much too long to fit on one line of the picker"});
    // The hardware now refuses a new default. The mark stays on device 1, but the tap closes the
    // page as usual.
    hardware.defaultWritable = false;
    OutputPickerView& picker = make();
    EXPECT_EQ(picker.boundingRect().height(), 22 + 6 + 138);
    click(rowPoint(picker, 2));
    EXPECT_EQ(audioOutputs.currentID(), 1u);
    advance(0.4);
    EXPECT_EQ(closes, 1);

    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setScenePos(rowPoint(picker, 2));
    // Far more than the list can scroll, so the offset stops at its end: six rows take 6 * 28 - 2
    // = 166 points, and 166 - 138 = 28.
    wheel.setDelta(-480);
    wheel.setOrientation(Qt::Vertical);
    QCoreApplication::sendEvent(&scene, &wheel);
    EXPECT_EQ(picker.scrollOffset(), 28); // one row beyond the five shown
    const QImage image = render(QRectF(0, 0, 470, 180), "six devices scrolled");
    // The long name stays on its row: nothing is drawn below the list.
    EXPECT_EQ(test::litShare(image, QRect(0, 2 * (10 + 166) + 2, 940, 6)), 0);
}

TEST_F(OutputPicker, ScreenReadersSelectADeviceAndCloseThePage) {
    devices({"Speakers", "Headphones"});
    OutputPickerView& picker = make();
    QGraphicsView view(&scene);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    const auto tree = [&] {
        // The tree is read after posted events and a layout, or the selected mark could still be
        // on the old row.
        test::processPostedEvents();
        picker.boundingRect();
        return test::accessibleTree(root).join('\n').toStdString();
    };
    EXPECT_EQ(tree(), "Heading 'Audio Output'\n"
                      "Button 'Back to the player' [Press]\n"
                      "ListItem 'Speakers' [Press] {selected}\n"
                      "ListItem 'Headphones' [Press]");
    test::accessiblePress(test::findAccessible(root, "Headphones"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_EQ(hardware.defaultDevice, 2u);
    EXPECT_EQ(tree(), "Heading 'Audio Output'\n"
                      "Button 'Back to the player' [Press]\n"
                      "ListItem 'Speakers' [Press]\n"
                      "ListItem 'Headphones' [Press] {selected}");
    // Lets the close due from the press on "Headphones" arrive first, so the next count belongs to
    // the close button alone.
    advance(0.36);
    EXPECT_EQ(closes, 1);
    test::accessiblePress(test::findAccessible(root, "Back to the player"),
                          QAccessibleActionInterface::pressAction());
    EXPECT_EQ(closes, 2);
}
