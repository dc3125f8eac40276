// The natural-scrolling setting read from an X server's device properties. Xvfb has no
// libinput devices, so the test sets the driver's property on the server's XTest pointer
// itself, as the driver would on a touchpad, and changes it as a settings panel would.
#include "platform/linux/X11NaturalScrolling.h"
#include "platform/linux/XcbReply.h"
#include "support/TestEnvironment.h"
#include "support/XvfbServer.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace velmora;
using namespace velmora::test;

namespace {

class X11NaturalScrollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString problem = xvfb.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        const QByteArray name = xvfb.display().toLocal8Bit();
        connection = xcb_connect(name.constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
            connection, xcb_input_xi_query_version(connection, 2, 0), nullptr));
        ASSERT_TRUE(version);
        XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0,
                            std::uint16_t(std::strlen(X11NaturalScrolling::propertyName)),
                            X11NaturalScrolling::propertyName),
            nullptr));
        ASSERT_TRUE(atom);
        property = atom->atom;
        XcbReply<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
            connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr));
        ASSERT_TRUE(devices);
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const QByteArray device(xcb_input_xi_device_info_name(it.data),
                                    xcb_input_xi_device_info_name_length(it.data));
            if (device == "Virtual core XTEST pointer") touchpad = it.data->deviceid;
            if (device == "Virtual core pointer") master = it.data->deviceid;
        }
        ASSERT_NE(touchpad, 0);
        ASSERT_NE(master, 0);
    }
    void TearDown() override {
        if (connection) xcb_disconnect(connection);
    }

    // As libinput's driver stores it: one 8-bit integer.
    void setNatural(bool on) {
        // xcb sends the items padded to four bytes.
        const std::uint8_t value[4] = {std::uint8_t(on)};
        xcb_input_xi_change_property(connection, touchpad, XCB_PROP_MODE_REPLACE, 8, property,
                                     XCB_ATOM_INTEGER, 1, value);
        sync(connection);
    }
    void removeSetting() {
        xcb_input_xi_delete_property(connection, touchpad, property);
        sync(connection);
    }
    static void sync(xcb_connection_t* c) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    XvfbServer xvfb;
    xcb_connection_t* connection = nullptr;
    xcb_atom_t property = XCB_NONE;
    xcb_input_device_id_t touchpad = 0;
    xcb_input_device_id_t master = 0;
};

TEST_F(X11NaturalScrollingTest, ReadsEachDevicesSettingAndFollowsItsChanges) {
    setNatural(true);
    X11NaturalScrolling devices(xvfb.display());
    EXPECT_EQ(devices.isNatural(touchpad), true);
    // Devices without the driver's property (and ids of no device) do not say.
    EXPECT_EQ(devices.isNatural(master), std::nullopt);
    EXPECT_EQ(devices.isNatural(200), std::nullopt);
    EXPECT_EQ(devices.isNatural(-1), std::nullopt);

    // The user turns it off, then the device loses the property: each change is seen.
    setNatural(false);
    EXPECT_TRUE(waitUntil([&] { return devices.isNatural(touchpad) == false; }));
    setNatural(true);
    EXPECT_TRUE(waitUntil([&] { return devices.isNatural(touchpad) == true; }));
    removeSetting();
    EXPECT_TRUE(waitUntil([&] { return devices.isNatural(touchpad) == std::nullopt; }));
}

TEST(X11NaturalScrollingUnavailableTest, WithoutADisplayNothingIsKnown) {
    X11NaturalScrolling devices(QStringLiteral(":nonexistent"));
    EXPECT_EQ(devices.isNatural(2), std::nullopt);
    EXPECT_EQ(devices.isNatural(2), std::nullopt);
}

} // namespace
