// The GoogleTest main of every test executable: a Qt application on the offscreen
// platform, and a fresh temporary HOME and XDG folders for every test, so that no test
// touches the user's files.
#include "support/TestEnvironment.h"

#include "QtWebTransport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TemporaryHome : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        m_dir = std::make_unique<QTemporaryDir>();
        velmora::test::useHome(m_dir->path());
    }
    void OnTestEnd(const testing::TestInfo&) override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep the real session bus out of reach: tests start their own when they need one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir startHome; // until the first test sets its own
    velmora::test::useHome(startHome.path());
    QApplication app(argc, argv);
    app.setApplicationName("Velmora");
    // The app loads its web transport as a module beside itself; the tests have it built in.
    velmora::WebTransport::provide(&velmora::qtWebTransport());
    testing::UnitTest::GetInstance()->listeners().Append(new TemporaryHome);
    return RUN_ALL_TESTS();
}
