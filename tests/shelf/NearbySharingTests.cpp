// Sending shelf files to a nearby device through KDE Connect's daemon (a fake one on a
// private session bus), and the share picker with its mail entry.
#include "ShelfFixture.h"

#include "platform/linux/DevicePicker.h"
#include "platform/linux/KdeConnectDevices.h"
#include "platform/linux/LinuxAppWindows.h"
#include "platform/linux/LinuxSharingServices.h"
#include "support/FakeKdeConnect.h"
#include "support/PrivateBus.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

const std::vector<NearbyDevice> pixelOnly{{"phone_1", "Pixel"}};

SHKDevicePicker* shownPicker() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* picker = qobject_cast<SHKDevicePicker*>(widget); picker && picker->isVisible())
            return picker;
    return nullptr;
}

QStringList buttonTitles(QWidget& picker) {
    QStringList titles;
    for (QPushButton* button : picker.findChildren<QPushButton*>())
        titles << button->text();
    return titles;
}

QString statusText(QWidget& picker) {
    const auto* label = picker.findChild<QLabel*>();
    return label ? label->text() : QString();
}

void click(QWidget& picker, const QString& title) {
    for (QPushButton* button : picker.findChildren<QPushButton*>())
        if (button->text() == title) return button->click();
    ADD_FAILURE() << "no button " << title.toStdString();
}

class NearbySharingTest : public ShelfFixture {
protected:
    PrivateSessionBus bus;
    std::unique_ptr<FakeKdeConnect> daemon;
    std::shared_ptr<KdeConnectDevices> devices;
    std::shared_ptr<LinuxSharingServices> services;
    std::unique_ptr<ShelfStore> store;
    std::vector<bool> results;
    QString mail = home() + "/xdg-email";

    void SetUp() override {
        if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
        daemon = std::make_unique<FakeKdeConnect>(bus.connect());
        daemon->addDevice("phone_1", "Pixel", true);
        daemon->addDevice("laptop_2", "ThinkPad", false);     // paired, out of reach
        daemon->addDevice("tablet_3", "Tablet", true, false); // reachable, not paired
        devices = std::make_shared<KdeConnectDevices>(bus.connect());
        services = std::make_shared<LinuxSharingServices>(devices, scheduler, mail);
        ShelfPlatform onLinux = platform();
        onLinux.sharing = services;
        onLinux.windows = std::make_shared<LinuxAppWindows>();
        store = std::make_unique<ShelfStore>(defaults, storage, onLinux);
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }
    std::function<void(bool)> record() {
        return [this](bool sent) { results.push_back(sent); };
    }
};

TEST_F(NearbySharingTest, OffersOnlyPairedReachableDevicesAndFollowsTheDaemon) {
    processPostedEvents();
    EXPECT_FALSE(store->offersAirDrop()) << "no daemon yet";
    store->airDrop(QList<QUrl>{url(makeFile("a"))}, record());
    EXPECT_EQ(results, std::vector<bool>{false}) << "nothing to send to: fails at once";
    EXPECT_EQ(shownPicker(), nullptr);

    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(waitUntil([&] { return store->offersAirDrop(); }));
    EXPECT_EQ(devices->devices(), pixelOnly);

    daemon->setReachable("laptop_2", true);
    ASSERT_TRUE(waitUntil([&] { return devices->devices().size() == 2; }));
    EXPECT_EQ(devices->devices()[1], (NearbyDevice{"laptop_2", "ThinkPad"}));
    daemon->setReachable("laptop_2", false);
    daemon->setReachable("phone_1", false);
    ASSERT_TRUE(waitUntil([&] { return !store->offersAirDrop(); }));

    daemon->setReachable("phone_1", true);
    ASSERT_TRUE(waitUntil([&] { return store->offersAirDrop(); }));
    daemon.reset(); // the daemon quits
    ASSERT_TRUE(waitUntil([&] { return !store->offersAirDrop(); }));
}

TEST_F(NearbySharingTest, ThePickedDeviceGetsTheFilesAndTheSendEndsWithWhatHappened) {
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(waitUntil([&] { return store->offersAirDrop(); }));
    const QString a = makeFile("a b.txt"), b = makeFile("c");

    // Sent: the daemon took the files, the picker closes, the send ends as sent.
    store->airDrop(QList<QUrl>{url(a), url(b)}, record());
    SHKDevicePicker* picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(buttonTitles(*picker), (QStringList{"Pixel", "Cancel"}));
    if (const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR"); !dir.isEmpty())
        picker->grab().save(dir + "/device-picker.png");
    scheduler.advance(0.5);
    click(*picker, "Pixel");
    ASSERT_TRUE(waitUntil([&] { return !picker->isVisible(); }));
    ASSERT_EQ(daemon->share("phone_1").received.size(), 1u);
    EXPECT_EQ(daemon->share("phone_1").received[0],
              (QStringList{url(a).toString(QUrl::FullyEncoded), url(b).toString()}));
    scheduler.advance(0.5);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(store->airDropCount(), 0u);

    // Refused by the daemon: the send ends at once as not sent.
    daemon->share("phone_1").failing = true;
    store->airDrop(QList<QUrl>{url(a)}, record());
    ASSERT_NE(shownPicker(), nullptr);
    click(*shownPicker(), "Pixel");
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[1]);
    EXPECT_EQ(shownPicker(), nullptr);

    // Cancelled: nothing is sent.
    store->airDrop(QList<QUrl>{url(a)}, record());
    ASSERT_NE(shownPicker(), nullptr);
    scheduler.advance(0.5);
    click(*shownPicker(), "Cancel");
    scheduler.advance(0.5);
    EXPECT_EQ(results, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(daemon->share("phone_1").received.size(), 1u);
}

// One picker at a time, as large as what it holds and wide enough for its title; Return
// picks the first device. A send asked for while the picker is open joins it: the device
// picked gets every file once, and each send ends on its own as sent.
TEST_F(NearbySharingTest, OnePickerAtATimeWhereReturnPicks) {
    daemon->addDevice("laptop_4", "Framework", true);
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(
        waitUntil([&] { return services->makeAirDrop() && devices->devices().size() == 2; }));
    const QString a = makeFile("a"), b = makeFile("b"), c = makeFile("c");
    store->airDrop(QList<QUrl>{url(a), url(b)}, record());
    SHKDevicePicker* picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(statusText(*picker), "Send 2 files to:");
    store->airDrop(QList<QUrl>{url(a), url(c)}, record()); // a second drop on the zone
    int pickers = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        pickers += qobject_cast<SHKDevicePicker*>(widget) && widget->isVisible();
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(shownPicker(), picker);
    EXPECT_EQ(statusText(*picker), "Send 3 files to:");

    EXPECT_GE(picker->width(), picker->fontMetrics().horizontalAdvance(picker->windowTitle()) + 96);
    EXPECT_EQ(picker->size(), picker->sizeHint());
    if (const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR"); !dir.isEmpty())
        picker->grab().save(dir + "/device-picker-two-devices.png");

    scheduler.advance(0.5);
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !picker->isVisible(); }));
    ASSERT_EQ(daemon->share("phone_1").received.size(), 1u);
    EXPECT_EQ(daemon->share("phone_1").received[0],
              (QStringList{url(a).toString(), url(b).toString(), url(c).toString()}));
    scheduler.advance(0.5);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(store->airDropCount(), 0u);
}

// Files asked to be sent while the picked device's files are on their way are offered the
// devices at once, never held behind a send the daemon has not answered; every send ends
// with how its own files went.
TEST_F(NearbySharingTest, FilesComingWhileOthersAreOnTheirWayAreOfferedTheDevicesAtOnce) {
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(waitUntil([&] { return store->offersAirDrop(); }));
    const QString a = makeFile("a"), b = makeFile("b");
    daemon->share("phone_1").failing = true;
    daemon->share("phone_1").holding = true;
    store->airDrop(QList<QUrl>{url(a)}, record());
    QPointer<SHKDevicePicker> picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    scheduler.advance(0.5);
    click(*picker, "Pixel");
    EXPECT_EQ(statusText(*picker), "Sending to Pixel…");
    store->airDrop(QList<QUrl>{url(b)}, record()); // before the daemon answered
    EXPECT_EQ(shownPicker(), picker);
    EXPECT_EQ(statusText(*picker), "Send 1 file to:");
    EXPECT_EQ(buttonTitles(*picker), (QStringList{"Pixel", "Cancel"}));
    ASSERT_TRUE(waitUntil([&] { return daemon->share("phone_1").heldCalls() == 1; }));
    daemon->share("phone_1").answerHeld();
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results, std::vector<bool>{false}) << "the daemon refused the first file";
    ASSERT_TRUE(picker && picker->isVisible()) << "the second file waits";
    EXPECT_EQ(statusText(*picker), "Send 1 file to:");
    scheduler.advance(0.5);
    EXPECT_EQ(results.size(), 1u);

    daemon->share("phone_1").failing = false;
    daemon->share("phone_1").holding = false;
    click(*picker, "Pixel");
    ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
    scheduler.advance(0.5);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(daemon->share("phone_1").received, std::vector<QStringList>{{url(b).toString()}})
        << "the refused file is not sent again";
    EXPECT_EQ(store->airDropCount(), 0u);
}

// A send that has just ended holds the device picker no longer than the store does: when
// the app quits, the loop's next turn never comes, and a window left to the loop's
// leftovers would go only as the application itself is taken down, hanging the quit.
TEST_F(NearbySharingTest, ASendThatJustEndedLeavesThePickerWithTheStore) {
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(waitUntil([&] { return store->offersAirDrop(); }));
    store->airDrop(QList<QUrl>{url(makeFile("a"))}, record());
    QPointer<SHKDevicePicker> picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    click(*picker, "Cancel");
    EXPECT_EQ(results, std::vector<bool>{false});

    // The app quits: no turn of the loop comes before its services go.
    store.reset();
    services.reset();
    EXPECT_TRUE(picker.isNull()) << "the picker is still held";
    processPostedEvents();
}

TEST_F(NearbySharingTest, WhatIsReadFromTheDaemonIsBounded) {
    // Whoever takes the daemon's name may offer any number of devices and names of any
    // length; the list keeps a few short ones.
    daemon = std::make_unique<FakeKdeConnect>(bus.connect());
    daemon->addDevice(QString(KdeConnectDevices::maximumIdLength + 1, 'x'), "Long id", true);
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two halves
    daemon->addDevice("emoji", QString(KdeConnectDevices::maximumNameLength - 1, 'e') + face, true);
    for (int i = 0; i < 3 * KdeConnectDevices::maximumDevices; ++i)
        daemon->addDevice(QString("device_%1").arg(i), QString(100'000, QChar('a' + i % 26)), true);
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(waitUntil([&] { return store->offersAirDrop(); }));
    const std::vector<NearbyDevice> offered = devices->devices();
    ASSERT_EQ(offered.size(), std::size_t(KdeConnectDevices::maximumDevices));
    EXPECT_EQ(offered[0].id, "emoji");
    EXPECT_EQ(offered[0].name, QString(KdeConnectDevices::maximumNameLength - 1, 'e'));
    EXPECT_EQ(offered[1],
              (NearbyDevice{"device_0", QString(KdeConnectDevices::maximumNameLength, 'a')}));
    EXPECT_EQ(offered.back().id, QString("device_%1").arg(KdeConnectDevices::maximumDevices - 2));
}

TEST_F(NearbySharingTest, TheSharePickerSendsToADeviceOrAttachesToAMail) {
    EXPECT_FALSE(store->offersSharePicker()) << "no daemon and no mail handler";
    QFile script(mail);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                 "mv \"$0.part\" \"$0.args\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(services->offersSharePicker()) << "the mail handler alone";
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(waitUntil([&] { return store->offersSharePicker() && store->offersAirDrop(); }));

    const QString a = makeFile("a"), b = makeFile("-b");
    store->add(QList<QUrl>{url(a), url(b)}, false);
    const auto menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    auto titles = [](QMenu& shown) {
        QStringList list;
        for (QAction* action : shown.actions())
            if (!action->isSeparator()) list << action->text();
        return list;
    };
    store->share(store->items(), QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr; }));
    EXPECT_EQ(titles(*menu()), (QStringList{"Send to Pixel", "Email"}));
    menu()->actions().first()->trigger();
    ASSERT_TRUE(waitUntil([&] { return daemon->share("phone_1").received.size() == 1; }));
    EXPECT_EQ(daemon->share("phone_1").received[0].size(), 2);
    menu()->close();

    store->share(store->items(), QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return menu() != nullptr; }));
    menu()->actions().last()->trigger();
    menu()->close();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(mail + ".args"); }));
    QFile arguments(mail + ".args");
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    QStringList expected;
    for (const ShelfItem& item : store->items())
        expected << "--attach" << item.url.toLocalFile();
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()).split('\n', Qt::SkipEmptyParts), expected);
}

} // namespace
