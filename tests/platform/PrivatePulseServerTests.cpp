#include "support/PrivatePulseServer.h"

#include <gtest/gtest.h>

namespace velmora {

// The test server itself: the sinks it was asked for, one added and removed later, and
// nothing left reachable after stop().
TEST(PrivatePulseServer, ServesItsOwnNullSinks) {
    test::PrivatePulseServer server(
        {{"first_sink", 2, "First Output", {}}, {"mono_sink", 1, {}, {"device.bus=usb"}}});
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(qgetenv("PULSE_SERVER"), server.serverString().toUtf8());

    const QString sinks = server.pactl({"list", "short", "sinks"});
    EXPECT_TRUE(sinks.contains("first_sink"));
    EXPECT_TRUE(sinks.contains("mono_sink"));
    EXPECT_EQ(server.pactl({"get-default-sink"}).trimmed(), "first_sink");
    EXPECT_TRUE(server.pactl({"list", "sinks"}).contains("First Output"));

    const int module =
        server.addSink({"late_sink", 2, "Late Headphones", {"device.bus=bluetooth"}});
    ASSERT_GE(module, 0);
    EXPECT_TRUE(server.pactl({"list", "sinks"}).contains("Late Headphones"));
    EXPECT_TRUE(server.removeModule(module));
    EXPECT_FALSE(server.pactl({"list", "short", "sinks"}).contains("late_sink"));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(server.pactl({"info"}).isEmpty());
}

} // namespace velmora
