/*
 * Tests FreedesktopNotificationCenter against a real dunst process. The fixture starts the server,
 * waits until it owns the notification name and stops it after each test. Tests send through the
 * center and read the result back over a separate bus connection, using dunst's own command
 * interface. The last test needs no server and so does without the fixture.
 */
#include "platform/desktop/user_notifications.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/desktop/dbus/testing/session_bus_stand_in.h"

// POSIX leaves this declaration to the program; it passes the test's environment, and with it the
// bus and display settings, on to dunst.
extern char** environ;

namespace platform {
namespace {

using namespace std::chrono_literals;

// What the server kept of one notification.
struct Shown {
    std::string application;
    std::string title;
    std::string body;
    bool operator==(const Shown&) const = default;
};

// A key that is missing or not a string reads as empty text, so a comparison fails instead of the
// test crashing on null.
std::string textOf(GVariant* entry, const char* key) {
    VariantPtr value(g_variant_lookup_value(entry, key, G_VARIANT_TYPE_STRING));
    return value ? g_variant_get_string(value.get(), nullptr) : "";
}

// Debian's dunst, the desktop's notification server, started by the test on the private session
// bus and display.
class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(address_));
        bus_.emplace(address_, 2000ms, DBusBusKind::session);
        std::vector<char*> argv = {const_cast<char*>("dunst"), nullptr};
        // The "p" variant searches PATH. A return of 0 only says that the process was created, not
        // that it serves the bus yet, hence the wait below.
        ASSERT_EQ(posix_spawnp(&server_, "dunst", nullptr, nullptr, argv.data(), environ), 0)
            << "dunst is missing (scripts/install-deps installs it)";
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!serverOwnsName()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "dunst did not take the notification name";
            int status = 0;
            // With WNOHANG, 0 means that the child is still running. Its pid would mean that it
            // has exited, which ends the wait at once instead of after ten seconds.
            ASSERT_EQ(::waitpid(server_, &status, WNOHANG), 0) << "dunst ended at start-up";
            std::this_thread::sleep_for(20ms);
        }
    }

    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the server may never
        // have been started. The check matters because kill with -1 would signal every process the
        // user may signal. Waiting afterwards reaps the child before the next test starts its own.
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

    bool serverOwnsName() {
        // Asks the bus daemon, which can answer before dunst has taken the name.
        const VariantPtr reply = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
                                            G_VARIANT_TYPE("(b)"));
        gboolean owned = FALSE;
        g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    // Closes what the server shows, which moves it to the server's history, and reads that back,
    // newest first.
    std::vector<Shown> shown() {
        constexpr const char* path = "/org/freedesktop/Notifications";
        // Must come before the history is read, since notifications still on display are not in it
        // yet. It also means that calling this changes what the user would see, so the tests send
        // everything first and call it once.
        bus_->call("org.freedesktop.Notifications", path, "org.dunstproject.cmd0", "NotificationCloseAll", nullptr,
                   nullptr);
        const VariantPtr reply = bus_->call("org.freedesktop.Notifications", path, "org.dunstproject.cmd0",
                                            "NotificationListHistory", nullptr, G_VARIANT_TYPE("(aa{sv})"));
        std::vector<Shown> kept;
        VariantPtr entries(g_variant_get_child_value(reply.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(entries.get()); ++i) {
            VariantPtr entry(g_variant_get_child_value(entries.get(), i));
            kept.push_back({textOf(entry.get(), "appname"), textOf(entry.get(), "summary"), textOf(entry.get(), "body")});
        }
        return kept;
    }

    std::string address_;
    std::optional<DBusBusClient> bus_;
    pid_t server_ = -1;
};

TEST_F(FreedesktopNotificationCenterTest, ARunningServerGrantsAndShowsTitleAndBody) {
    FreedesktopNotificationCenter center(address_);
    EXPECT_TRUE(center.requestAuthorization());
    center.add({"n-1", "Váš týden", "Nadiktovali jste 1 200 slov."});
    center.add({"n-2", "Novinka", ""});
    // The second notification comes first because the history is newest first.
    EXPECT_EQ(shown(), (std::vector<Shown>{{"Velmar", "Novinka", ""}, {"Velmar", "Váš týden", "Nadiktovali jste 1 200 slov."}}));
}

TEST_F(FreedesktopNotificationCenterTest, TheSameIdentifierReplacesWhatItShowed) {
    FreedesktopNotificationCenter center(address_);
    center.add({"n-1", "První", "a"});
    center.add({"n-2", "Jiná", "b"});
    // The center sends the id it stored for the first "n-1", so three deliveries leave two
    // entries.
    center.add({"n-1", "Druhá", "c"});
    const auto kept = shown();
    EXPECT_EQ(kept.size(), 2u);
    // Searched for rather than compared in order, so the test does not depend on where a replaced
    // notification stands in the history.
    EXPECT_NE(std::find(kept.begin(), kept.end(), Shown{"Velmar", "Druhá", "c"}), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), Shown{"Velmar", "Jiná", "b"}), kept.end());
}

TEST_F(FreedesktopNotificationCenterTest, TextThatIsNotUtf8IsMendedNotRefused) {
    FreedesktopNotificationCenter center(address_);
    // FF can never occur in UTF-8, and the final C3 opens a two-byte character that never ends.
    // Each becomes one U+FFFD, the bytes EF BF BD, while the valid pairs C3 A1 and C4 9B stay as
    // they are.
    center.add({"n-1", "Zpr\xC3\xA1va \xFF", "t\xC4\x9Blo \xC3"});
    const auto kept = shown();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, "Zpráva \xEF\xBF\xBD");
    EXPECT_EQ(kept[0].body, "tělo \xEF\xBF\xBD");
}

TEST(FreedesktopNotificationCenterUnreachableTest, NoBusGrantsNothingAndDeliversNothing) {
    // Construction succeeds even though no socket exists at this path; the failure shows only in
    // the calls.
    FreedesktopNotificationCenter center(std::string("unix:path=/nonexistent/velmar-notifications-bus"));
    EXPECT_FALSE(center.requestAuthorization());
    EXPECT_THROW(center.add({"n-1", "Novinka", "tělo"}), UserNotificationError);
}

}  // namespace
}  // namespace platform
