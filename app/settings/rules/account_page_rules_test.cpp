/*
 * Checks the text and row rules behind the account page against one fixed moment instead of the
 * running clock. Snapshots are built from device() entries whose last-seen time is counted back
 * from kNow, and the same kNow goes into deviceRows and relativeDateText. Expected values are
 * written out as whole strings, so a changed space, dash or word form fails a test. The tests
 * share no changing state and don't depend on their order.
 */
#include "app/settings/rules/account_page_rules.h"

#include <gtest/gtest.h>

namespace velmar::settings::account {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// 2026-12-28T09:00:00Z.
const Clock::time_point kNow{seconds(1798448400)};

// The id is copied because the name is built from it too; platform and version are moved. With the
// default of five minutes a row ends in "naposledy před 5 minutami".
AccountSnapshot::Device device(std::string id, std::string platform, std::optional<std::string> version,
                               Clock::duration ago = minutes(5)) {
    return {id, "Počítač " + id, std::move(platform), std::move(version), kNow - ago};
}

// The flag is true just for the case with both a name and an email. Where the email moves up to
// the title or is absent, the note fills the second line.
TEST(AccountPageRulesTest, TheProfileLinesFallBackFromTheNameToTheEmailToSignedIn) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> email;
        ProfileLines lines;
    };
    const std::string note = "Přihlášení platí, dokud se neodhlásíte.";
    for (const Case& c : {
             Case{"Jana Nováková", "jana@example.cz", {"Jana Nováková", "jana@example.cz", true}},
             Case{std::nullopt, "jana@example.cz", {"jana@example.cz", note, false}},
             Case{"Jana Nováková", std::nullopt, {"Jana Nováková", note, false}},
             Case{std::nullopt, std::nullopt, {"Přihlášeno", note, false}},
             // An empty name counts as none.
             Case{"", "jana@example.cz", {"jana@example.cz", note, false}},
         }) {
        SCOPED_TRACE(c.name.value_or("-") + " / " + c.email.value_or("-"));
        const ProfileLines lines = profileLines(c.name, c.email);
        EXPECT_EQ(lines.title, c.lines.title);
        EXPECT_EQ(lines.subtitle, c.lines.subtitle);
        EXPECT_EQ(lines.subtitleIsEmail, c.lines.subtitleIsEmail);
    }
}

// Remainders are dropped, not rounded: 5 min 59 s gives 5 minutes, and 13 days give one whole
// week, hence "last week" and not "2 weeks ago".
TEST(AccountPageRulesTest, RelativeTimesTakeTheLargestWholeUnitAndItsNamedForm) {
    struct Case {
        Clock::duration ago;
        const char* czech;
        const char* english;
    };
    for (const Case& c : {
             Case{seconds(0), "nyní", "now"},
             Case{seconds(42), "před 42 sekundami", "42 seconds ago"},
             Case{minutes(5) + seconds(59), "před 5 minutami", "5 minutes ago"},
             Case{hours(3), "před 3 hodinami", "3 hours ago"},
             Case{hours(30), "včera", "yesterday"},
             Case{hours(24 * 13), "minulý týden", "last week"},
             Case{hours(24 * 15), "před 2 týdny", "2 weeks ago"},
             Case{hours(24 * 800), "před 2 lety", "2 years ago"},
         }) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(relativeDateText(kNow - c.ago, kNow, "cs_CZ"), c.czech);
        EXPECT_EQ(relativeDateText(kNow - c.ago, kNow, "en_US"), c.english);
    }
    // A clock behind the service's dates looks ahead.
    EXPECT_EQ(relativeDateText(kNow + hours(25), kNow, "en_US"), "tomorrow");
}

TEST(AccountPageRulesTest, WithoutDevicesOnlyThisMacStandsIn) {
    const DeviceRow standIn{"", "laptopcomputer", "Tento počítač", "Zaregistruje se při načtení účtu.", false, false};
    EXPECT_EQ(deviceRows(std::nullopt, "abc", kNow), std::vector{standIn});
    EXPECT_EQ(deviceRows(AccountSnapshot{"Jana", {}, std::nullopt}, "abc", kNow), std::vector{standIn});
}

TEST(AccountPageRulesTest, DeviceRowsKeepTheOrderMarkThisMacAndDivideAllButTheLast) {
    const AccountSnapshot snapshot{"Jana",
                                   {device("b", "macos", "1.4.0"), device("here", "macos", "1.5.0", hours(2)),
                                    device("c", "", std::nullopt, hours(30)), device("d", "macOS", "2.0")},
                                   std::nullopt};
    // "here" is second in the list and stays there; matching its identifier adds "tento počítač"
    // to the title and turns removable off.
    const auto rows = deviceRows(snapshot, "here", kNow);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<DeviceRow> expected{
        {"b", "laptopcomputer", "Počítač b", "Velmar 1.4.0 · naposledy před 5 minutami", true, true},
        {"here", "laptopcomputer", "Počítač here · tento počítač", "Velmar 1.5.0 · naposledy před 2 hodinami", true, false},
        // No version: a dash; any platform but exactly "macos" is a phone.
        {"c", "iphone", "Počítač c", "Velmar – · naposledy včera", true, true},
        {"d", "iphone", "Počítač d", "Velmar 2.0 · naposledy před 5 minutami", false, true},
    };
    EXPECT_EQ(rows, expected);
    // Nobody signed in: no row is this Mac's.
    for (const auto& row : deviceRows(snapshot, "", kNow)) EXPECT_TRUE(row.removable) << row.id;
}

TEST(AccountPageRulesTest, TheLastRowIsTheOneWithTheLastDevicesIdentifier) {
    // The same identifier twice: both of its rows count as the last.
    const AccountSnapshot snapshot{std::nullopt, {device("x", "macos", "1"), device("y", "macos", "1"),
                                                  device("x", "macos", "1")}, std::nullopt};
    // For x, y, x the last device's identifier is x, so row 0 loses its divider although it comes
    // first; y keeps its own.
    const auto rows = deviceRows(snapshot, "", kNow);
    // The rows are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].divider);
    EXPECT_TRUE(rows[1].divider);
    EXPECT_FALSE(rows[2].divider);
}

TEST(AccountPageRulesTest, TheConfirmationNamesTheDevice) {
    EXPECT_EQ(removalTitle(std::string("notebook")), "Odpojit notebook?");
    EXPECT_EQ(removalTitle(std::nullopt), "Odpojit zařízení?");
}

}  // namespace
}  // namespace velmar::settings::account
