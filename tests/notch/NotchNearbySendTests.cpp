// What the AirDrop zone says about sends to a nearby device through KDE Connect's daemon
// (a fake one on a private session bus), with the real device picker: drops that share
// the one picker, and a daemon that answers late.
#include "NotchViewModelFixture.h"

#include "platform/linux/DevicePicker.h"
#include "platform/linux/KdeConnectDevices.h"
#include "platform/linux/LinuxAppWindows.h"
#include "platform/linux/LinuxSharingServices.h"
#include "support/FakeKdeConnect.h"
#include "support/PrivateBus.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QTest>

using namespace velmora;
using namespace velmora::test;
using Status = NotchViewModel::AirDropStatus;

namespace {

SHKDevicePicker* shownPicker() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* picker = qobject_cast<SHKDevicePicker*>(widget); picker && picker->isVisible())
            return picker;
    return nullptr;
}

QPushButton* button(QWidget& picker, const QString& title) {
    for (QPushButton* each : picker.findChildren<QPushButton*>())
        if (each->text() == title) return each;
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

QString statusText(QWidget& picker) {
    const auto* label = picker.findChild<QLabel*>();
    return label ? label->text() : QString();
}

class NotchNearbySendTest : public NotchViewModelTest {
protected:
    PrivateSessionBus bus;
    QString daemonConnection; // the fake daemon's own connection to the bus
    std::unique_ptr<FakeKdeConnect> daemon;
    std::unique_ptr<ShelfStore> nearbyShelf;
    std::unique_ptr<NotchServices> nearbyServices;
    std::unique_ptr<NotchViewModel> m;

    void SetUp() override {
        if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
        const QDBusConnection daemonBus = bus.connect();
        daemonConnection = daemonBus.name();
        daemon = std::make_unique<FakeKdeConnect>(daemonBus);
        daemon->addDevice("phone_1", "Pixel", true);
        ASSERT_TRUE(daemon->start());
        auto devices = std::make_shared<KdeConnectDevices>(bus.connect());
        nearbyShelf = std::make_unique<ShelfStore>(
            preferences, shelfStorage.path(),
            ShelfPlatform{std::make_shared<FakeBookmarkCodec>(),
                          std::make_shared<FakeThumbnails>(), std::make_shared<FakeFileViewer>(),
                          std::make_shared<LinuxSharingServices>(devices),
                          std::make_shared<LinuxAppWindows>(), &time.scheduler});
        nearbyServices = std::make_unique<NotchServices>(NotchServices{
            settings, nowPlaying, lyrics, visualizer, audioOutputs, activities, timer,
            *nearbyShelf, calendar, meetings, agents});
        m = std::make_unique<NotchViewModel>(designDisplay(), *nearbyServices, time.scheduler,
                                             time.clock, haptics);
        ASSERT_TRUE(waitUntil([&] { return nearbyShelf->offersAirDrop(); }));
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }

    // Drops a new file on the AirDrop zone and waits for the send to reach the picker.
    void drop(const QString& name) {
        const QString path = shelfFiles.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ItemProvider provider;
        provider.fileURL = QUrl::fromLocalFile(path);
        const std::size_t before = nearbyShelf->airDropCount();
        m->sendToAirDrop({provider});
        ASSERT_TRUE(waitUntil([&] { return nearbyShelf->airDropCount() == before + 1; }));
        ASSERT_NE(shownPicker(), nullptr);
    }
    FakeKdeConnectShare& phone() { return daemon->share("phone_1"); }
};

// Two drops share the one picker: the first one's file goes, the second waits in the
// picker. Whatever the user does with the second is what the zone says, at whichever
// moment of the sessions' watch it is done.
TEST_F(NotchNearbySendTest, TheZoneSaysWhatBecameOfTheLastDropInThePicker) {
    for (const bool sendSecond : {false, true}) {
        // The first session looks at the windows 0.5 s, 1.0 s, 1.5 s... after its drop, the
        // second 0.2 s later: the user acts before the second ever looked, between their
        // looks, or just after the first one's.
        for (const double wait : {0.35, 0.55, 0.85}) {
            SCOPED_TRACE(testing::Message() << (sendSecond ? "sent" : "cancelled") << " at +"
                                            << wait << " s");
            phone().holding = true;
            ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("first %1 %2").arg(sendSecond).arg(wait)));
            QPointer<SHKDevicePicker> picker = shownPicker();
            button(*picker, "Pixel")->click();
            time.advance(0.2);
            ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("second %1 %2").arg(sendSecond).arg(wait)));
            EXPECT_EQ(shownPicker(), picker);

            ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));
            phone().holding = false;
            phone().answerHeld();
            ASSERT_TRUE(waitUntil([&] { return statusText(*picker) == "Send 1 file to:"; }));
            time.advance(wait);
            EXPECT_EQ(m->airDropStatus(), Status::waiting) << "the second file waits";

            if (sendSecond) {
                button(*picker, "Pixel")->click();
                ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
            } else {
                button(*picker, "Cancel")->click();
            }
            time.advance(1.0);
            EXPECT_EQ(m->airDropsWaiting(), 0);
            EXPECT_EQ(m->airDropStatus(), sendSecond ? std::optional(Status::sent) : std::nullopt);
            time.advance(2.0);
            EXPECT_EQ(m->airDropStatus(), std::nullopt);
            EXPECT_EQ(phone().received.size(), sendSecond ? 2u : 1u);
            phone().received.clear();
        }
    }
}

// Once a device is picked the files cannot be called back: the picker cannot be closed
// until the daemon answers, late or not, and the zone then says they were sent.
TEST_F(NotchNearbySendTest, FilesOnTheirWayCannotBeCancelledAndEndAsSent) {
    phone().holding = true;
    ASSERT_NO_FATAL_FAILURE(drop("a"));
    QPointer<SHKDevicePicker> picker = shownPicker();
    button(*picker, "Pixel")->click();
    EXPECT_EQ(statusText(*picker), "Sending to Pixel…");
    EXPECT_FALSE(button(*picker, "Cancel")->isEnabled());
    EXPECT_FALSE(button(*picker, "Pixel")->isEnabled());
    if (const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR"); !dir.isEmpty())
        picker->grab().save(dir + "/device-picker-sending.png");

    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->close());
    button(*picker, "Cancel")->click();
    time.advance(6.0);
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(m->airDropStatus(), Status::waiting);
    EXPECT_EQ(m->airDropsWaiting(), 1);

    ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));
    phone().answerHeld();
    ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
    EXPECT_EQ(m->airDropStatus(), Status::sent) << "as soon as the daemon took it";
    EXPECT_EQ(phone().received.size(), 1u);
    time.advance(1.8);
    EXPECT_EQ(m->airDropStatus(), std::nullopt);

    // Offered again, the picker can be closed: nothing is on its way.
    ASSERT_NO_FATAL_FAILURE(drop("b"));
    picker = shownPicker();
    EXPECT_TRUE(button(*picker, "Cancel")->isEnabled());
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(m->airDropStatus(), std::nullopt);
    EXPECT_EQ(phone().received.size(), 1u);
}

// Quitting the app while files are on their way is not held up by the picker that
// refuses every other close: a daemon that never answers would keep the app from quitting.
TEST_F(NotchNearbySendTest, QuittingWhileFilesAreOnTheirWayIsNotHeldUp) {
    phone().holding = true;
    ASSERT_NO_FATAL_FAILURE(drop("a"));
    QPointer<SHKDevicePicker> picker = shownPicker();
    button(*picker, "Pixel")->click();
    ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));
    EXPECT_FALSE(picker->close()) << "closing it by hand is still refused";

    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    // A quit turned down leaves the loop running; only then does this end it.
    bool heldUp = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        heldUp = true;
        QCoreApplication::exit(1);
    });
    guard.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(heldUp);
    EXPECT_TRUE(!picker || !picker->isVisible());
    phone().answerHeld();
}

// Nothing of ours gives up on the daemon while it works on the files (a time-out of ours
// would say files were not sent that it then sent); a daemon that leaves the bus without
// answering ends the wait at once, and the zone no longer says a send is under way.
TEST_F(NotchNearbySendTest, ADaemonThatLeavesWithoutAnsweringEndsTheWait) {
    phone().holding = true;
    ASSERT_NO_FATAL_FAILURE(drop("a"));
    QPointer<SHKDevicePicker> picker = shownPicker();
    button(*picker, "Pixel")->click();
    ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));
    time.advance(60.0);
    processPostedEvents();
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(statusText(*picker), "Sending to Pixel…");
    EXPECT_EQ(m->airDropStatus(), Status::waiting);

    // The daemon ends: it lets go of its name, then of its connection.
    daemon.reset();
    QDBusConnection::disconnectFromBus(daemonConnection);
    ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
    EXPECT_EQ(m->airDropStatus(), std::nullopt);
    EXPECT_EQ(m->airDropsWaiting(), 0);
}

} // namespace
