#include "core/account/personalization_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/text/text.h"

namespace velmar {
namespace {

// A keyed row that the merge can compare: `letters` plays the aliases (merged as a set, order
// ignored), `stamp` the service's time stamp (ignored by the comparison).
struct Row {
    std::string name;
    std::string letters;
    int stamp = 0;
    bool deleted = false;

    bool operator==(const Row&) const = default;
};

Row live(std::string name, std::string letters, int stamp = 0) {
    return Row{std::move(name), std::move(letters), stamp, false};
}
Row gone(std::string name, std::string letters = "", int stamp = 7) {
    return Row{std::move(name), std::move(letters), stamp, true};
}

std::string rowKey(const Row& row) {
    return platform::text::lowercased(row.name);
}
bool rowDeleted(const Row& row) {
    return row.deleted;
}
Row rowNormalized(const Row& row) {
    Row out = row;
    out.stamp = 0;
    out.deleted = false;
    std::sort(out.letters.begin(), out.letters.end());
    return out;
}
// The local row's name, the union of both letter sets.
Row rowMerged(const Row& local, const Row& remote) {
    Row out = local;
    for (const char c : remote.letters) {
        if (out.letters.find(c) == std::string::npos) out.letters.push_back(c);
    }
    out.stamp = 0;
    return out;
}

SyncPlan<Row> planOf(const std::vector<Row>& local, const std::vector<Row>& remote,
                     const std::unordered_set<std::string>& lastSynced) {
    return PersonalizationMerge::plan(local, remote, lastSynced, rowKey, rowDeleted, rowNormalized, rowMerged);
}

// The order of upserts and pushes carries no meaning, so the cases compare them sorted.
std::vector<Row> byName(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return rows;
}

const std::string kDecomposed = "cafe\xCC\x81";  // "cafe" + combining acute
const std::string kComposed = "caf\xC3\xA9";        // "café" precomposed

struct MergeCase {
    const char* name;
    std::vector<Row> local;
    std::vector<Row> remote;
    std::unordered_set<std::string> lastSynced;
    std::vector<Row> upsertLocal;
    std::vector<std::string> removeLocal;
    std::vector<Row> pushRemote;
    std::vector<std::string> tombstoneRemote;
    std::unordered_set<std::string> synced;
};

const std::vector<MergeCase>& mergeCases() {
    static const std::vector<MergeCase> cases = {
        {"LocalOnlyIsPushed", {live("Praha", "ba")}, {}, {}, {}, {}, {live("Praha", "ba")}, {}, {"praha"}},
        {"LocalOnlyBeyondThePullIsPushedAgain", {live("Praha", "a")}, {}, {"praha"}, {}, {}, {live("Praha", "a")}, {},
         {"praha"}},
        {"DeletedElsewhereIsRemovedHere", {live("Praha", "a")}, {gone("praha")}, {"praha"}, {}, {"praha"}, {}, {}, {}},
        {"TombstoneNeverInStepIsRevived", {live("Praha", "a")}, {gone("praha")}, {}, {}, {}, {live("Praha", "a")}, {},
         {"praha"}},
        {"EqualApartFromStampAndOrderIsLeft", {live("Brno", "ab")}, {live("Brno", "ba", 5)}, {"brno"}, {}, {}, {}, {},
         {"brno"}},
        {"RemoteGainIsAppliedOnly", {live("Brno", "a")}, {live("Brno", "ab", 5)}, {}, {live("Brno", "ab")}, {}, {}, {},
         {"brno"}},
        {"LocalGainIsPushedOnly", {live("Brno", "ab")}, {live("Brno", "a", 5)}, {"brno"}, {}, {}, {live("Brno", "ab")},
         {}, {"brno"}},
        {"GainsOnBothSidesAreAppliedAndPushed", {live("Brno", "ab")}, {live("Brno", "ac", 5)}, {"brno"},
         {live("Brno", "abc")}, {}, {live("Brno", "abc")}, {}, {"brno"}},
        {"TombstoneWithoutLocalRowStays", {}, {gone("Ostrava")}, {}, {}, {}, {}, {}, {}},
        {"TombstoneWithoutLocalRowLeavesSynced", {}, {gone("Ostrava")}, {"ostrava"}, {}, {}, {}, {}, {}},
        {"DeletedHereIsTombstoned", {}, {live("Ostrava", "a", 5)}, {"ostrava"}, {}, {}, {}, {"ostrava"}, {}},
        {"NewFromElsewhereIsAppliedUnchanged", {}, {live("Ostrava", "ba", 5)}, {}, {live("Ostrava", "ba", 5)}, {}, {},
         {}, {"ostrava"}},
        {"FirstLocalRowOfAKeyWins", {live("Praha", "a"), live("praha", "b")}, {}, {}, {}, {}, {live("Praha", "a")}, {},
         {"praha"}},
        {"FirstRemoteRowOfAKeyWins", {}, {live("Praha", "a", 1), gone("praha")}, {"praha"}, {}, {}, {}, {"praha"}, {}},
        {"LaterDuplicateIsNeitherPushedNorRemoved", {live("Praha", "a"), live("PRAHA", "z")}, {gone("praha")},
         {"praha"}, {}, {"praha"}, {}, {}, {}},
        {"VanishedKeysAreDropped", {}, {}, {"praha", "brno"}, {}, {}, {}, {}, {}},
        {"FirstSync",
         {live("Praha", "a"), live("Brno", "a"), live("Zlin", "a")},
         {live("brno", "b", 2), live("Ostrava", "a", 3), gone("Kladno"), gone("zlin")},
         {},
         {live("Brno", "ab"), live("Ostrava", "a", 3)},
         {},
         {live("Brno", "ab"), live("Praha", "a"), live("Zlin", "a")},
         {},
         {"praha", "brno", "zlin", "ostrava"}},
        {"CanonicallyEquivalentKeysMeet", {live(kDecomposed, "a")}, {live(kComposed, "b", 4)}, {},
         {live(kDecomposed, "ab")}, {}, {live(kDecomposed, "ab")}, {}, {kComposed}},
        {"LastSyncedMatchesCanonically", {live(kComposed, "a")}, {gone(kDecomposed)}, {kDecomposed}, {}, {kComposed},
         {}, {}, {}},
        {"KeyListsAreSortedByScalars",
         {live("zeta", "a"), live("\xC4\x8D" "aj", "a"), live("alfa", "a"), live("beta", "a")},
         {gone("zeta"), gone("\xC4\x8D" "aj"), gone("alfa"), live("d" "\xCC\x8C", "a"), live("omega", "a"),
          live("delta", "a")},
         {"zeta", "\xC4\x8D" "aj", "alfa", "d\xCC\x8C", "omega", "delta"},
         {},
         {"alfa", "zeta", "\xC4\x8D" "aj"},
         {live("beta", "a")},
         {"delta", "omega", "d\xCC\x8C"},
         {"beta"}},
    };
    return cases;
}

void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class PersonalizationMergePlanTest : public testing::TestWithParam<MergeCase> {};

TEST_P(PersonalizationMergePlanTest, PlansTheCase) {
    const MergeCase& c = GetParam();
    const SyncPlan<Row> plan = planOf(c.local, c.remote, c.lastSynced);
    EXPECT_EQ(byName(plan.upsertLocal), byName(c.upsertLocal));
    EXPECT_EQ(plan.removeLocal, c.removeLocal);
    EXPECT_EQ(byName(plan.pushRemote), byName(c.pushRemote));
    EXPECT_EQ(plan.tombstoneRemote, c.tombstoneRemote);
    EXPECT_EQ(plan.synced, c.synced);
}

INSTANTIATE_TEST_SUITE_P(Cases, PersonalizationMergePlanTest, testing::ValuesIn(mergeCases()),
                         [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(PersonalizationMergeTest, SortedKeyListsDoNotDependOnInputOrder) {
    const std::vector<Row> local = {live("c", "a"), live("a", "a"), live("b", "a")};
    const std::vector<Row> remote = {gone("b"), gone("c"), gone("a"), live("f", "a"), live("d", "a"), live("e", "a")};
    const std::unordered_set<std::string> lastSynced = {"a", "b", "c", "d", "e", "f"};
    std::vector<Row> reversedLocal(local.rbegin(), local.rend());
    std::vector<Row> reversedRemote(remote.rbegin(), remote.rend());
    for (const SyncPlan<Row>& plan : {planOf(local, remote, lastSynced), planOf(reversedLocal, reversedRemote, lastSynced)}) {
        EXPECT_EQ(plan.removeLocal, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(plan.tombstoneRemote, (std::vector<std::string>{"d", "e", "f"}));
    }
}

TEST(PersonalizationMergeTest, CallsEachFunctionWithinItsBudget) {
    int keys = 0;
    int merges = 0;
    int normalizations = 0;
    int deletedQuestions = 0;
    const std::vector<Row> local = {live("a", "x"), live("b", "x"), live("c", "x"), live("C", "y")};
    const std::vector<Row> remote = {live("a", "y"), live("b", "x", 3), gone("c"), live("d", "x")};
    const SyncPlan<Row> plan = PersonalizationMerge::plan(
        local, remote, std::unordered_set<std::string>{},
        [&](const Row& r) { ++keys; return rowKey(r); },
        [&](const Row& r) { ++deletedQuestions; EXPECT_TRUE(&r >= remote.data() && &r < remote.data() + remote.size());
                            return rowDeleted(r); },
        [&](const Row& r) { ++normalizations; return rowNormalized(r); },
        [&](const Row& l, const Row& r) { ++merges; return rowMerged(l, r); });
    EXPECT_EQ(keys, 8);
    EXPECT_EQ(merges, 2);  // a and b; c meets a tombstone
    EXPECT_LE(normalizations, 6);
    EXPECT_GE(normalizations, 2);
    EXPECT_LE(deletedQuestions, 4);
    EXPECT_EQ(plan.synced, (std::unordered_set<std::string>{"a", "b", "c", "d"}));
}

TEST(PersonalizationMergeTest, PlansCompareAllFiveFieldsAndSyncedAsASet) {
    SyncPlan<Row> a;
    EXPECT_EQ(a, SyncPlan<Row>{});
    a.synced = {"x", "y"};
    SyncPlan<Row> b;
    b.synced = {"y", "x"};
    EXPECT_EQ(a, b);
    const auto differs = [&a](auto change) {
        SyncPlan<Row> c = a;
        change(c);
        return !(c == a);
    };
    EXPECT_TRUE(differs([](SyncPlan<Row>& p) { p.upsertLocal.push_back(live("x", "")); }));
    EXPECT_TRUE(differs([](SyncPlan<Row>& p) { p.removeLocal.push_back("x"); }));
    EXPECT_TRUE(differs([](SyncPlan<Row>& p) { p.pushRemote.push_back(live("x", "")); }));
    EXPECT_TRUE(differs([](SyncPlan<Row>& p) { p.tombstoneRemote.push_back("x"); }));
    EXPECT_TRUE(differs([](SyncPlan<Row>& p) { p.synced.erase("x"); }));
}

using Date = std::chrono::system_clock::time_point;

Date at(int hour, int minute) {
    using namespace std::chrono;
    return sys_days{year{2026} / December / 27} + hours{hour} + minutes{minute};
}

SyncedPreferences differentPreferences() {
    SyncedPreferences other;
    other.styleID = "formal";
    other.personalFillers = {"jako"};
    return other;
}

enum class Remote { None, Equal, Different };

struct PreferencesCase {
    const char* name;
    Remote remote;
    std::optional<Date> remoteAt;
    std::optional<Date> localChangedAt;
    std::optional<Date> syncedAt;
    bool applyRemote;
    bool push;
};

const std::vector<PreferencesCase>& preferencesCases() {
    static const std::vector<PreferencesCase> cases = {
        {"ServiceHoldsNoneIsPushed", Remote::None, at(11, 0), std::nullopt, std::nullopt, false, true},
        {"ServiceHoldsNoneAfterASyncIsPushed", Remote::None, std::nullopt, at(9, 0), at(10, 0), false, true},
        {"EqualNeedsNothing", Remote::Equal, at(11, 0), std::nullopt, at(10, 0), false, false},
        {"EqualNeedsNothingWhateverTheTimes", Remote::Equal, at(11, 0), at(10, 5), std::nullopt, false, false},
        {"ServiceBeforeTheLastSyncLosesToTheLocalDifference", Remote::Different, at(9, 59), std::nullopt, at(10, 0),
         false, true},
        {"ServiceAtTheLastSyncLosesToTheLocalDifference", Remote::Different, at(10, 0), std::nullopt, at(10, 0), false,
         true},
        {"ServiceWithoutTimeAfterASyncLoses", Remote::Different, std::nullopt, std::nullopt, at(10, 0), false, true},
        {"NoSyncAndNoLocalChangeAdoptsTheService", Remote::Different, at(10, 0), std::nullopt, std::nullopt, true,
         false},
        {"ServiceWithoutTimeAndNoLocalChangeIsAdopted", Remote::Different, std::nullopt, std::nullopt, std::nullopt,
         true, false},
        {"ServiceChangedSinceTheSyncAndNoLocalChangeIsAdopted", Remote::Different, at(10, 30), std::nullopt, at(10, 0),
         true, false},
        {"EqualChangeTimesPushTheLocalObject", Remote::Different, at(10, 5), at(10, 5), std::nullopt, false, true},
        {"AStrictlyLaterServiceChangeIsAdopted", Remote::Different, at(10, 6), at(10, 5), std::nullopt, true, false},
        {"ALaterLocalChangeIsPushed", Remote::Different, at(10, 30), at(10, 40), at(10, 0), false, true},
        {"AServiceChangeAfterSyncAndLocalChangeIsAdopted", Remote::Different, at(10, 30), at(10, 20), at(10, 0), true,
         false},
        {"ServiceWithoutTimeNeverBeatsALocalChange", Remote::Different, std::nullopt, at(10, 5), std::nullopt, false,
         true},
    };
    return cases;
}

void PrintTo(const PreferencesCase& c, std::ostream* os) {
    *os << c.name;
}

class PreferencesWinnerTest : public testing::TestWithParam<PreferencesCase> {};

TEST_P(PreferencesWinnerTest, DecidesTheCase) {
    const PreferencesCase& c = GetParam();
    const SyncedPreferences local;
    RemotePreferences remote;
    remote.updatedAt = c.remoteAt;
    if (c.remote == Remote::Equal) remote.preferences = local;
    if (c.remote == Remote::Different) remote.preferences = differentPreferences();
    const PreferencesDecision decision =
        PersonalizationMerge::preferencesWinner(local, c.localChangedAt, remote, c.syncedAt);
    const std::optional<SyncedPreferences> expectedApply =
        c.applyRemote ? std::optional<SyncedPreferences>(differentPreferences()) : std::nullopt;
    EXPECT_EQ(decision.apply, expectedApply);
    EXPECT_EQ(decision.push, c.push);
}

INSTANTIATE_TEST_SUITE_P(Rules, PreferencesWinnerTest, testing::ValuesIn(preferencesCases()),
                         [](const testing::TestParamInfo<PreferencesCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PreferencesWinnerTest, AnyFieldMakesTheObjectsDiffer) {
    const SyncedPreferences local;
    SyncedPreferences remote = local;
    remote.correctorEnabled = false;
    const PreferencesDecision decision = PersonalizationMerge::preferencesWinner(
        local, std::nullopt, RemotePreferences{remote, at(10, 0)}, std::nullopt);
    EXPECT_EQ(decision, (PreferencesDecision{remote, false}));
}

}  // namespace
}  // namespace velmar
