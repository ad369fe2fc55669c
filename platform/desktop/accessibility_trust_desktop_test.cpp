/*
 * Exercises the trust check against a running desktop session, by flipping its IsEnabled flag or
 * by giving addresses where no working bus answers. The flag belongs to the whole session and
 * outlives any one trust object, so the fixture switches it back on after each test.
 */
#include "platform/desktop/accessibility_trust.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/desktop/dbus/testing/silent_unix_socket.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Switches the session's assistive technologies on or off behind the backend's back, as the
// desktop's settings would.
void setEnabled(bool enabled) {
    GError* error = nullptr;
    // The session connection is shared within the process; the unref at the end drops only this
    // function's reference.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(enabled)), nullptr,
        // The first call starts the accessibility bus, which on a loaded machine takes seconds.
        G_DBUS_CALL_FLAGS_NONE, 15000, nullptr, &error);
    ASSERT_NE(reply, nullptr) << (error ? error->message : "");
    g_variant_unref(reply);
    g_object_unref(bus);
}

class AccessibilityTrustDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session"; }
    // Runs after a failed assertion too, so a test that stopped while switched off does not affect
    // the next one.
    void TearDown() override { setEnabled(true); }
};

TEST_F(AccessibilityTrustDesktopTest, TrustedWhileTheSessionsAccessibilityBusIsEnabled) {
    AtspiAccessibilityTrust trust;
    EXPECT_TRUE(trust.isTrusted());
    EXPECT_TRUE(trust.isTrusted()) << "a kept connection still counts";
}

TEST_F(AccessibilityTrustDesktopTest, NotTrustedWhileSwitchedOffAndThePromptSwitchesItOn) {
    AtspiAccessibilityTrust trust;
    // Switched off after the object exists: the flag has to be read at each check, not at
    // construction.
    setEnabled(false);
    EXPECT_FALSE(trust.isTrusted());
    trust.prompt();
    EXPECT_TRUE(trust.isTrusted());
    AtspiAccessibilityTrust other;
    EXPECT_TRUE(other.isTrusted()) << "the prompt changed the session, not only this object";
}

TEST_F(AccessibilityTrustDesktopTest, NoSessionBusAtTheAddressMeansNotTrusted) {
    testsupport::TempDir folder;
    // Nothing creates this socket in the new folder, so connecting fails.
    AtspiAccessibilityTrust trust("unix:path=" + (folder.path() / "no-bus").string());
    EXPECT_FALSE(trust.isTrusted());
    trust.prompt();  // nothing to switch on; must not throw or hang
    EXPECT_FALSE(trust.isTrusted());
}

TEST_F(AccessibilityTrustDesktopTest, TheEnvironmentsSessionBusIsReadWhenConnecting) {
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    testsupport::TempDir folder;
    const std::string nowhere = "unix:path=" + (folder.path() / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
    AtspiAccessibilityTrust trust;
    // Kept in a variable so that the environment is restored before any expectation is checked.
    // The same object must then succeed, which shows that its address was not fixed at
    // construction.
    const bool trustedWithoutBus = trust.isTrusted();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    EXPECT_FALSE(trustedWithoutBus);
    EXPECT_TRUE(trust.isTrusted());
}

TEST_F(AccessibilityTrustDesktopTest, ABusThatNeverAnswersCountsAsNotTrustedWithinTheTimeOut) {
    testsupport::TempDir folder;
    const SilentUnixSocket silent((folder.path() / "silent").string());
    ASSERT_TRUE(silent.listening());

    AtspiAccessibilityTrust trust(silent.address(), 200ms);
    // The second round checks that an attempt that timed out does not change how the next one
    // behaves.
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(trust.isTrusted());
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound, a little under the 200 ms budget, shows that the check really waited
        // instead of failing at once; the upper one leaves room for a slow machine.
        EXPECT_GE(took, 150ms);
        EXPECT_LT(took, 1500ms);
    }
}

}  // namespace
}  // namespace platform
