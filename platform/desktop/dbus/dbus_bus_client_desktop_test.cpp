/*
 * Exercises the bus client against the private session bus and against a socket that accepts
 * connections but stays silent. The fixture reads the bus address before each test, and every test
 * builds its own client, so no connection carries over from one to the next. Failures are expected
 * as DBusCallError, whose name is set for a peer's refusal and empty when the bus gave no answer.
 */
#include "platform/desktop/dbus/dbus_bus_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"
#include "platform/desktop/dbus/testing/silent_unix_socket.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";

class DBusBusClientDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(address)); }

    std::string address;
};

TEST_F(DBusBusClientDesktopTest, PropertiesAreReadWithTheirTypeChecked) {
    DBusBusClient bus(address, 2s);
    EXPECT_NE(bus.property(busName, busPath, busName, "Features", G_VARIANT_TYPE("as")), nullptr);
    // "Features" is an array of strings, so asking for a single string must give null rather than
    // throw.
    EXPECT_EQ(bus.property(busName, busPath, busName, "Features", G_VARIANT_TYPE_STRING), nullptr)
        << "a value of another type reads as none";
}

TEST_F(DBusBusClientDesktopTest, APeersErrorComesWithItsNameAndItsOwnMessage) {
    DBusBusClient bus(std::nullopt, 2s, DBusBusKind::session);
    try {
        // Without this flag the bus would first try to start a service of that name and would
        // answer with a different error.
        bus.call("org.velmar.NotThere", "/", "org.velmar.NotThere", "Hello", nullptr, nullptr,
                 {.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START, .timeout = std::nullopt});
        FAIL() << "answered";
    } catch (const DBusCallError& error) {
        EXPECT_EQ(error.name(), "org.freedesktop.DBus.Error.NameHasNoOwner");
        // GLib puts "GDBus.Error:" and the error's name in front of a peer's message; that prefix
        // must be gone.
        EXPECT_EQ(std::string(error.what()).find("GDBus.Error"), std::string::npos) << error.what();
    }
    // The same client has to stay usable after a failed call.
    EXPECT_NE(bus.call(busName, busPath, busName, "GetId", nullptr, G_VARIANT_TYPE("(s)")), nullptr)
        << "the session bus of the environment";
}

TEST_F(DBusBusClientDesktopTest, ABusThatNeverAuthenticatesFailsWithinTheCallTimeOut) {
    testsupport::TempDir folder;
    const SilentUnixSocket silent((folder.path() / "silent").string());
    ASSERT_TRUE(silent.listening());
    DBusBusClient bus(silent.address(), 200ms);
    // The second round shows that a failed attempt leaves the client able to try again, and that
    // it then waits its time anew instead of failing at once.
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            bus.call(busName, busPath, busName, "GetId", nullptr, G_VARIANT_TYPE("(s)"));
            FAIL() << "answered";
        } catch (const DBusCallError& error) {
            EXPECT_EQ(error.name(), "");
            EXPECT_EQ(std::string(error.what()), "no answer from " + silent.address());
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound leaves slack under the 200 ms time-out but still proves that the call
        // waited; the upper one allows for a slow machine.
        EXPECT_GE(took, 150ms);
        EXPECT_LT(took, 1500ms);
    }
}

TEST_F(DBusBusClientDesktopTest, ACallWithNoTimeLeftIsNotMade) {
    DBusBusClient bus(address, 2s);
    try {
        // The floating tuple is handed over although the call is never sent, so this also takes
        // the path where the client must release it itself.
        bus.call(busName, busPath, busName, "GetId", g_variant_new("()"), G_VARIANT_TYPE("(s)"), {.timeout = 0ms});
        FAIL() << "answered";
    } catch (const DBusCallError& error) {
        EXPECT_STREQ(error.what(), "no time left for GetId");
    }
}

}  // namespace
}  // namespace platform
