/*
 * Checks nickname cleaning directly, and the two leaderboard procedures both from literal JSON and
 * over HTTP against a loopback service. In the HTTP tests the client and a usage helper share one
 * service: the helper sets up opt-in, avatars or archived totals, the client reports usage and
 * reads the result back. Scripted replies then separate two kinds of failure, a TavrinError for a
 * refused status and a JSON exception for a body that does not decode.
 */
#include "core/account/leaderboard.h"

#include <gtest/gtest.h>

#include "core/account/supabase_account_client.h"
#include "tests/support/loopback_account_client.h"
#include "tests/support/loopback_account_usage.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;
using testsupport::LoopbackAccountClient;
using testsupport::LoopbackAccountUsage;

// 2026-12-27T10:15:30Z, a fixed instant handed to the loopback client.
const system_clock::time_point kNow = system_clock::time_point(std::chrono::seconds(1'798'366'530));

TEST(LeaderboardPolicyTest, CleansTheNickname) {
    struct Case {
        std::string given;
        std::string expected;
    };
    // The second case keeps "Jan", ten spaces and "No", which makes 15, and only then collapses
    // the spaces. With three spaces the whole name fits. A tab, a line feed or U+00A0 is dropped
    // rather than turned into a space, so the words around it join.
    const std::vector<Case> cases = {
        // The leading spaces count towards the 15 before they are removed.
        {"  Ana-Marie O'Neil 2024!! ", "Ana-Marie O'N"},
        {"Jan          Novák", "Jan No"},
        {"Jan   Novák", "Jan Novák"},
        {"Žluťoučký kůň", "Žluťoučký kůň"},
        // A base letter and its combining mark are two scalars: "e" + U+0301 fills the 15th and 16th place.
        {"Abcdefghijklmne\xCC\x81", "Abcdefghijklmne"},
        {"Abcdefghijklme\xCC\x81", "Abcdefghijklme\xCC\x81"},
        {"2024 !!? 🎉 #@.", ""},
        {"---", "---"},
        {"Jan\tNovák", "JanNovák"},
        {"Jan\xC2\xA0Novák", "JanNovák"},
        {"Eva\nKo", "EvaKo"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(LeaderboardPolicy::sanitizedNickname(c.given), c.expected);
    }
    // The expected strings above are cut for a limit of 15, so a change of the limit has to
    // revisit them.
    EXPECT_EQ(LeaderboardPolicy::nicknameMaxLength, 15);
}

TEST(LeaderboardTest, ReadsTheNeighboursAroundTheUserOverHttp) {
    LoopbackAccountClient account(kNow);
    // Works on the service inside account, so account must be declared first and outlive it.
    LoopbackAccountUsage usage(account.service);
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");
    const AuthSession eva = account.signIn("eva@example.test");
    // The third user gets no display name and reports no usage, which leads to the "Anonym" row
    // with 0 words below.
    account.client.updateDisplayName(petr, "Petr");
    account.client.updateDisplayName(jana, "Jana");
    for (const AuthSession* user : {&jana, &petr, &eva}) usage.setOptedIn(user->userID, true);
    // 400 words lead the board and count as 100 percent; the 100 words of the next user are 100 /
    // 400, or 25 percent.
    account.client.reportLocalUsage(petr, 60, 400, "1.0", "mac-p");
    account.client.reportLocalUsage(jana, 30, 100, "1.0", "mac-j");
    usage.setAvatar(petr.userID, "https://a.test/petr.png");
    // A plain http address is one that secureAddress refuses, so the expected row has no avatar.
    usage.setAvatar(jana.userID, "http://a.test/jana.png");

    const LeaderboardResult board = account.client.leaderboardNeighbors(jana);
    EXPECT_EQ(board, (LeaderboardResult{true,
                                        2,
                                        100,
                                        std::vector<LeaderboardRow>{
                                            {1, false, "Petr", 100, 400, "https://a.test/petr.png"},
                                            {2, true, "Jana", 25, 100, std::nullopt},
                                            {3, false, "Anonym", 0, 0, std::nullopt},
                                        }}));
    const auto sent = account.service.requestsTo("/rest/v1/rpc/leaderboard_neighbors").at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.query, "");
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");
    // Body and query carry no user, so this token is what tells the service whose neighbours to
    // return.
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer " + jana.accessToken);

    // After opting out the reply still decodes, but holds nothing beyond the flag.
    usage.setOptedIn(eva.userID, false);
    EXPECT_EQ(account.client.leaderboardNeighbors(eva), (LeaderboardResult{false, std::nullopt, std::nullopt, std::nullopt}));

    // Scripts the next reply to this path. Status 500 lies outside the accepted bounds, so the
    // call ends in a TavrinError before any decoding.
    account.service.failNext("/rpc/leaderboard_neighbors", 500, {{"message", "boom"}});
    EXPECT_TRUE(testsupport::tavrinErrorOf([&] { account.client.leaderboardNeighbors(jana); }));
}

TEST(LeaderboardTest, OnlyASecureAvatarAddressIsKept) {
    struct Case {
        nlohmann::json avatar;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"https://cdn.example.test/a/b.png?size=64", "https://cdn.example.test/a/b.png?size=64"},
        {"http://cdn.example.test/b.png", std::nullopt},
        {"HTTPS://cdn.example.test/b.png", std::nullopt},
        {"", std::nullopt},
        {"cdn.example.test", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avatar.dump());
        // Holds just the four required keys, so the avatar is the only thing that differs between
        // cases.
        nlohmann::json row = {{"rank", 1}, {"isMe", false}, {"label", "Petr"}, {"relativePercent", 100}};
        row["avatarUrl"] = c.avatar;
        const nlohmann::json reply = {{"optedIn", true}, {"neighbors", {row}}};
        const LeaderboardResult board = SupabaseAccountClient::decodeLeaderboard(reply.dump());
        // Reaching the row at all shows that a refused address costs only the avatar, not the row
        // or the reply. value() throws if the list is missing.
        EXPECT_EQ(board.neighbors.value().at(0).avatarURL, c.expected);
    }
}

TEST(LeaderboardTest, RepliesDecodeWithTheirOptionalsAndFailWithoutRequiredKeys) {
    // Covers three ways to be tolerant: a null optional, optionals left out of the row, and an
    // unknown key that is ignored.
    const LeaderboardResult board = SupabaseAccountClient::decodeLeaderboard(
        R"({"optedIn":true,"rank":4,"successfulWords":null,"other":1,)"
        R"("neighbors":[{"rank":4,"isMe":true,"label":"Já","relativePercent":7}]})");
    EXPECT_EQ(board, (LeaderboardResult{true, 4, std::nullopt,
                                        std::vector<LeaderboardRow>{{4, true, "Já", 7, std::nullopt, std::nullopt}}}));
    // Goes through both to_json and from_json; the absent optionals are left out on the way and
    // come back as none.
    EXPECT_EQ(nlohmann::json(board).get<LeaderboardResult>(), board);

    // Required keys missing or null, a reply that is not an object, empty text, an empty row after
    // a good one, and a rank given as text, which is not converted to a number.
    for (const char* data : {R"({"rank":1})", R"({"optedIn":null})", "[]", "",
                             R"({"optedIn":true,"neighbors":[{"rank":4,"isMe":true,"label":"Já"}]})",
                             R"({"optedIn":true,"neighbors":[{"rank":4,"isMe":true,"label":"Já","relativePercent":7},{}]})",
                             R"({"optedIn":true,"neighbors":[{"rank":"4","isMe":true,"label":"Já","relativePercent":7}]})"}) {
        SCOPED_TRACE(data);
        EXPECT_THROW(SupabaseAccountClient::decodeLeaderboard(data), nlohmann::json::exception);
    }
}

TEST(GlobalStatsTest, ReadsTotalsBeyondThe32BitRangeOverHttp) {
    LoopbackAccountClient account(kNow);
    LoopbackAccountUsage usage(account.service);
    const AuthSession jana = account.signIn("jana@example.test");
    // All three totals exceed 2,147,483,647, the largest signed 32-bit value, so a narrower field
    // anywhere on the path would show.
    usage.setArchivedTotals(5'000'000'000, 9'000'000'000, 3'000'000'000);
    account.client.reportLocalUsage(jana, 30, 100, "1.0", "mac-j");

    // The archived totals plus the reported usage: 100 words, 30 seconds and one user.
    EXPECT_EQ(account.client.globalStats(jana), (GlobalStats{5'000'000'100, 9'000'000'030, 3'000'000'001}));
    EXPECT_EQ(account.service.requestsTo("/rest/v1/rpc/global_stats").at(0).body, "{}");

    // Status 200 passes the bounds, so here it is the decoder that fails, on the missing
    // totalUsers.
    account.service.failNext("/rpc/global_stats", 200, {{"totalWords", 1}, {"totalSeconds", 2}});
    EXPECT_THROW(account.client.globalStats(jana), nlohmann::json::exception);
    account.service.failNext("/rpc/global_stats", 401, {{"message", "JWT expired"}});
    // The service's own message is replaced by a Czech one asking the user to sign in again.
    EXPECT_EQ(testsupport::tavrinErrorOf([&] { account.client.globalStats(jana); }),
              TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu."));
}

}  // namespace
}  // namespace velmar
