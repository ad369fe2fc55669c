/*
 * Checks the merge functions through tables of small cases, each with its inputs and the expected
 * result. The first block runs plan over a toy Row type with callbacks of its own, then the choice
 * between and the three-way merge of preferences. The second block runs the dictionary and snippet
 * merges, alone and as callbacks of plan. Many expected values are whole objects compared with ==,
 * so a field taken from the wrong side shows up where the two sides differ in it.
 */
#include "core/account/personalization_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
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

    // stamp and deleted take part here, so a case can tell a row copied untouched from a merged
    // one: a remote row that is new here arrives as ("Ostrava", "ba", 5), its letters unsorted and
    // its stamp kept.
    bool operator==(const Row&) const = default;
};

Row live(std::string name, std::string letters, int stamp = 0) {
    return Row{std::move(name), std::move(letters), stamp, false};
}
Row gone(std::string name, std::string letters = "", int stamp = 7) {
    return Row{std::move(name), std::move(letters), stamp, true};
}

// Evens out the letter case only; plan composes the result itself through comparedKey. removeLocal
// and tombstoneRemote hold what this returns, hence the lower case in the expected key lists.
std::string rowKey(const Row& row) {
    return platform::text::lowercased(row.name);
}
bool rowDeleted(const Row& row) {
    return row.deleted;
}
// The form in which plan compares two rows: ("Brno", "ab") and ("Brno", "ba", 5) become equal, so
// neither side is written.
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
        // Letters already present are skipped, so "ab" and "ac" give "abc". The result may be
        // unsorted, as plan passes it through rowNormalized before it compares or stores it.
        if (out.letters.find(c) == std::string::npos) out.letters.push_back(c);
    }
    out.stamp = 0;
    return out;
}

SyncPlan<Row> planOf(const std::vector<Row>& local, const std::vector<Row>& remote,
                     const std::unordered_set<std::string>& lastSynced) {
    // Takes the overload without outlives, so a tombstone of a key in step removes the local row
    // in each case run through here.
    return PersonalizationMerge::plan(local, remote, lastSynced, rowKey, rowDeleted, rowNormalized, rowMerged);
}

// The order of upserts and pushes carries no meaning, so the cases compare them sorted.
std::vector<Row> byName(std::vector<Row> rows) {
    // std::sort leaves rows of equal name in no fixed order, so a case should list a name at most
    // once per expected output.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return rows;
}

const std::string kDecomposed = "cafe\xCC\x81";  // "cafe" + combining acute
const std::string kComposed = "caf\xC3\xA9";        // "café" precomposed

// The three members after the name are the inputs of plan; the last five are the expected fields
// of SyncPlan, in its own order.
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
    // In FirstSync nothing was in step: Praha is only here and is pushed, Brno merges "a" and "b"
    // for both sides, Zlin meets a tombstone and is revived, Ostrava is copied with its stamp 3,
    // and the tombstone of Kladno is ignored. In the last case "d" with U+030C composes to ď and
    // sorts after "omega", where its written bytes would put it before. "\xC4\x8D" is split from
    // "aj" because a hex escape would take the "a" as a further digit.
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

// googletest finds this overload through the namespace of the type and prints the case name in its
// messages instead of the object's bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class PersonalizationMergePlanTest : public testing::TestWithParam<MergeCase> {};

TEST_P(PersonalizationMergePlanTest, PlansTheCase) {
    const MergeCase& c = GetParam();
    const SyncPlan<Row> plan = planOf(c.local, c.remote, c.lastSynced);
    // The row lists go through byName because their order is not to be relied on; the key lists
    // are compared as they come, since plan promises them sorted.
    EXPECT_EQ(byName(plan.upsertLocal), byName(c.upsertLocal));
    EXPECT_EQ(plan.removeLocal, c.removeLocal);
    EXPECT_EQ(byName(plan.pushRemote), byName(c.pushRemote));
    EXPECT_EQ(plan.tombstoneRemote, c.tombstoneRemote);
    EXPECT_EQ(plan.synced, c.synced);
}

// The case name becomes part of the test name, where googletest accepts only letters, digits and
// underscores and no repeats; a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, PersonalizationMergePlanTest, testing::ValuesIn(mergeCases()),
                         [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// All six keys were in step: a, b and c meet tombstones and are removed here, while d, e and f
// have no local row and are marked on the service. plan collects both lists in input order, so
// only the sorting at its end makes the two runs agree.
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
    // "c" and "C" give the same key, so the second row is left out of the plan, but only after its
    // key was asked.
    const std::vector<Row> local = {live("a", "x"), live("b", "x"), live("c", "x"), live("C", "y")};
    const std::vector<Row> remote = {live("a", "y"), live("b", "x", 3), gone("c"), live("d", "x")};
    // The second callback also checks the address it is given: it must lie inside the remote
    // vector, so neither a local row nor a copy may be passed to it.
    const SyncPlan<Row> plan = PersonalizationMerge::plan(
        local, remote, std::unordered_set<std::string>{},
        [&](const Row& r) { ++keys; return rowKey(r); },
        [&](const Row& r) { ++deletedQuestions; EXPECT_TRUE(&r >= remote.data() && &r < remote.data() + remote.size());
                            return rowDeleted(r); },
        [&](const Row& r) { ++normalizations; return rowNormalized(r); },
        [&](const Row& l, const Row& r) { ++merges; return rowMerged(l, r); });
    // Four local and four remote rows, the ignored duplicate "C" included.
    EXPECT_EQ(keys, 8);
    EXPECT_EQ(merges, 2);  // a and b; c meets a tombstone
    // a and b are live on both sides, at three calls each at most: the merged row, the local row
    // and the remote row.
    EXPECT_LE(normalizations, 6);
    EXPECT_GE(normalizations, 2);
    // Once per remote row: a, b and c when their local rows are looked up, d in the later pass
    // over the remote rows, which skips keys held here.
    EXPECT_LE(deletedQuestions, 4);
    // c is in step afterwards because its key was not in step before the tombstone, so the local
    // row is pushed again; d is new from the service.
    EXPECT_EQ(plan.synced, (std::unordered_set<std::string>{"a", "b", "c", "d"}));
}

// The two sets are filled in opposite orders, which the comparison of unordered sets ignores; then
// each field is changed alone in a copy and must make the plans differ.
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

// Times on one fixed day; the preference cases depend only on whether two of them are equal.
Date at(int hour, int minute) {
    using namespace std::chrono;
    return sys_days{year{2026} / December / 27} + hours{hour} + minutes{minute};
}

// Must differ from a default SyncedPreferences, which plays the local side; otherwise
// preferencesWinner would stop at its equality check and look at no stamp.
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
    bool changedHere;
    std::optional<Date> lastServiceStamp;
    // No case sets both this and push: preferencesWinner adopts the remote object, asks for an
    // upload, or does neither.
    bool applyRemote;
    bool push;
};

// Only service stamps are compared with each other; this computer's clock takes no part.
const std::vector<PreferencesCase>& preferencesCases() {
    // The stamp saved as 10:00 is compared for equality only: 10:00 means unchanged there, while
    // 10:30, 9:30 and a missing stamp all mean changed. In the last case both stamps are missing
    // and would compare equal, yet the service is adopted, because without a saved stamp nothing
    // is known to be unchanged.
    static const std::vector<PreferencesCase> cases = {
        {"ServiceHoldsNoneIsPushed", Remote::None, at(11, 0), false, std::nullopt, false, true},
        {"ServiceHoldsNoneAfterASyncIsPushed", Remote::None, std::nullopt, true, at(10, 0), false, true},
        {"EqualNeedsNothing", Remote::Equal, at(11, 0), false, at(10, 0), false, false},
        {"EqualNeedsNothingWhateverChangedHere", Remote::Equal, at(11, 0), true, std::nullopt, false, false},
        {"ServiceUnchangedSinceTheSyncLosesToTheLocalDifference", Remote::Different, at(10, 0), false, at(10, 0),
         false, true},
        {"ServiceUnchangedAndAChangeHereIsPushed", Remote::Different, at(10, 0), true, at(10, 0), false, true},
        {"ServiceChangedSinceTheSyncIsAdopted", Remote::Different, at(10, 30), false, at(10, 0), true, false},
        {"AnEarlierServiceStampIsAChangeToo", Remote::Different, at(9, 30), false, at(10, 0), true, false},
        {"ServiceLostItsStampIsAdopted", Remote::Different, std::nullopt, false, at(10, 0), true, false},
        {"BothChangedPushesTheEditMadeHere", Remote::Different, at(10, 30), true, at(10, 0), false, true},
        {"NoSyncYetAndNoChangeHereAdoptsTheService", Remote::Different, at(10, 0), false, std::nullopt, true, false},
        {"NoSyncYetAndAChangeHereIsPushed", Remote::Different, at(10, 0), true, std::nullopt, false, true},
        {"NoStampsAtAllAndNoChangeHereAdoptsTheService", Remote::Different, std::nullopt, false, std::nullopt, true,
         false},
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
    // For Remote::None the object stays empty even when a stamp is set, and an empty object alone
    // is enough to ask for an upload.
    if (c.remote == Remote::Equal) remote.preferences = local;
    if (c.remote == Remote::Different) remote.preferences = differentPreferences();
    const PreferencesDecision decision =
        PersonalizationMerge::preferencesWinner(local, c.changedHere, remote, c.lastServiceStamp);
    const std::optional<SyncedPreferences> expectedApply =
        c.applyRemote ? std::optional<SyncedPreferences>(differentPreferences()) : std::nullopt;
    EXPECT_EQ(decision.apply, expectedApply);
    EXPECT_EQ(decision.push, c.push);
}

// The prefix names this suite Rules/PreferencesWinnerTest, which keeps it apart from the plain
// TEST cases below that use the bare name with another fixture class.
INSTANTIATE_TEST_SUITE_P(Rules, PreferencesWinnerTest, testing::ValuesIn(preferencesCases()),
                         [](const testing::TestParamInfo<PreferencesCase>& info) {
                             return std::string(info.param.name);
                         });

// Each computer's change of a setting survives; a setting changed on both keeps the local value.
TEST(PreferencesWinnerTest, PreferencesMergeSettingBySettingAgainstTheLastSyncedOnes) {
    SyncedPreferences base;
    // This computer always reports "mixedEnglish"; the service kept another value: no change.
    SyncedPreferencesBase synced{base, base};
    // local is copied from this side of the base and remote from the other, so each equals its own
    // base: neither side changed the setting, and the local true stays.
    synced.local.mixedEnglish = true;
    SyncedPreferences local = synced.local;
    local.readWebDomain = true;
    local.styleID = "email";
    SyncedPreferences remote = base;
    remote.personalFillers = {"jako"};
    remote.styleID = "formal";
    const SyncedPreferences merged = PersonalizationMerge::mergePreferences(local, remote, synced);
    EXPECT_TRUE(merged.readWebDomain);
    EXPECT_EQ(merged.personalFillers, std::vector<std::string>{"jako"});
    EXPECT_EQ(merged.styleID, "email");
    EXPECT_TRUE(merged.mixedEnglish);
    // Nothing changed anywhere: the local object as it is.
    EXPECT_EQ(PersonalizationMerge::mergePreferences(synced.local, base, synced), synced.local);
}

DictationStyle customStyle(std::string id, std::string name) {
    return DictationStyle{std::move(id), std::move(name), "", false};
}
StyleRule mailRule(char digit, std::string styleID) {
    // The digit completes the rule's id, so rules with different digits are different elements for
    // mergeList and the same digit means the same rule. It must be a hexadecimal digit, because
    // the text has to parse as a UUID.
    return StyleRule(*platform::Uuid::fromString(std::string("00000000-0000-4000-8000-00000000000") + digit), "Pošta",
                     {"org.gnome.Evolution"}, {}, "", std::move(styleID), true);
}

// Lists merge element by element against the last synced list, and each normalisation option on
// its own: what either computer added, changed or removed survives the other's edit.
TEST(PreferencesWinnerTest, ListsAndNormalisationOptionsMergeByElement) {
    using Edit = void (*)(SyncedPreferences&);
    // The lambdas below convert to the function pointer type Edit only because they capture
    // nothing.
    struct Case {
        const char* name;
        Edit here;
        Edit there;
        Edit expected;  // applied to the base
    };
    // The base holds filler "no", style a, and rules 0 and 1. With rule 0 removed there and rule 2
    // added here, the remote list yields 1, rule 0 is dropped as untouched here, and 2 is
    // appended. With the rules swapped here and rule 0 disabled there, the order comes from this
    // side and the disabled form from the service: 1, then 0 disabled.
    const std::vector<Case> cases = {
        {"a filler added on each side", [](SyncedPreferences& p) { p.personalFillers.push_back("ehm"); },
         [](SyncedPreferences& p) { p.personalFillers.push_back("jako"); },
         [](SyncedPreferences& p) { p.personalFillers = {"no", "jako", "ehm"}; }},
        {"a filler removed here, another added there", [](SyncedPreferences& p) { p.personalFillers = {}; },
         [](SyncedPreferences& p) { p.personalFillers.push_back("jako"); },
         [](SyncedPreferences& p) { p.personalFillers = {"jako"}; }},
        {"the same filler added on both sides", [](SyncedPreferences& p) { p.personalFillers.push_back("ehm"); },
         [](SyncedPreferences& p) { p.personalFillers.push_back("ehm"); },
         [](SyncedPreferences& p) { p.personalFillers = {"no", "ehm"}; }},
        {"a custom style added here, another renamed there",
         [](SyncedPreferences& p) { p.customStyles.push_back(customStyle("b", "Béčko")); },
         [](SyncedPreferences& p) { p.customStyles[0].name = "Formální"; },
         [](SyncedPreferences& p) { p.customStyles = {customStyle("a", "Formální"), customStyle("b", "Béčko")}; }},
        {"a custom style changed on both sides keeps the local form",
         [](SyncedPreferences& p) { p.customStyles[0].name = "Zde"; },
         [](SyncedPreferences& p) { p.customStyles[0].name = "Tam"; },
         [](SyncedPreferences& p) { p.customStyles[0].name = "Zde"; }},
        {"a style rule removed there, another added here",
         [](SyncedPreferences& p) { p.styleRules.push_back(mailRule('2', "email")); },
         [](SyncedPreferences& p) { p.styleRules.erase(p.styleRules.begin()); },
         [](SyncedPreferences& p) { p.styleRules = {mailRule('1', "clean"), mailRule('2', "email")}; }},
        {"rules reordered here only keep the local order",
         [](SyncedPreferences& p) { std::swap(p.styleRules[0], p.styleRules[1]); },
         [](SyncedPreferences& p) { p.styleRules[0].enabled = false; },
         [](SyncedPreferences& p) {
             // The edit comes before the swap, while index 0 is still rule 0.
             p.styleRules[0].enabled = false;
             std::swap(p.styleRules[0], p.styleRules[1]);
         }},
        {"a normalisation option on each side",
         [](SyncedPreferences& p) { p.normalization.smallNumbersAsDigits = true; },
         [](SyncedPreferences& p) { p.normalization.timeStyle = NormalizationOptions::TimeStyle::dot; },
         [](SyncedPreferences& p) {
             p.normalization.smallNumbersAsDigits = true;
             p.normalization.timeStyle = NormalizationOptions::TimeStyle::dot;
         }},
    };
    SyncedPreferences base;
    base.personalFillers = {"no"};
    base.customStyles = {customStyle("a", "Áčko")};
    base.styleRules = {mailRule('0', "direct"), mailRule('1', "clean")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedPreferences local = base;
        c.here(local);
        SyncedPreferences remote = base;
        c.there(remote);
        SyncedPreferences expected = base;
        c.expected(expected);
        // Both sides of the base are the same object, so each difference from it is an edit. The
        // second check below swaps the roles: the other computer's object equals its base, so what
        // is new in merged counts as a change on the service and is taken over.
        const SyncedPreferences merged = PersonalizationMerge::mergePreferences(local, remote, {base, base});
        EXPECT_EQ(merged, expected);
        // The other computer, its edit in step, takes the merged lists as they are: nothing moves.
        EXPECT_EQ(PersonalizationMerge::mergePreferences(remote, merged, {remote, remote}), merged);
    }
}

TEST(PreferencesWinnerTest, AnyFieldMakesTheObjectsDiffer) {
    const SyncedPreferences local;
    SyncedPreferences remote = local;
    // This makes the objects differ only while the setting is true by default. With no saved stamp
    // and no change here, the service's object is then adopted whole.
    remote.correctorEnabled = false;
    const PreferencesDecision decision =
        PersonalizationMerge::preferencesWinner(local, false, RemotePreferences{remote, at(10, 0)}, std::nullopt);
    EXPECT_EQ(decision, (PreferencesDecision{remote, false}));
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

using Date = std::chrono::system_clock::time_point;

// Seconds from one fixed moment, so the row cases can use 19, 20 and 21 as just before, equal to
// and just after. It overloads the two-argument at above.
Date at(int seconds) { return Date(std::chrono::seconds(1'700'000'000 + seconds)); }

// Sets both stamps so that a test can see them dropped; a test that needs a live row has to clear
// deletedAt itself.
SyncedDictionaryEntry entry(std::vector<std::string> aliases, std::string source, double confidence,
                            std::int64_t corrections, bool enabled) {
    SyncedDictionaryEntry row;
    row.canonical = "Praha";
    row.aliases = std::move(aliases);
    row.source = std::move(source);
    row.confidence = confidence;
    row.correctionCount = corrections;
    row.enabled = enabled;
    row.updatedAt = at(5);
    row.deletedAt = at(6);
    return row;
}

TEST(PersonalizationMergeRowsTest, StrippedRowsLoseTheirStampsAndSortTheirAliases) {
    // Bytes decide the order, capitals first: "Prag", then "praha" before "prg".
    const auto dictionary = PersonalizationMerge::stripped(entry({"prg", "Prag", "praha"}, "manual", 0.5, 1, true));
    EXPECT_EQ(dictionary.aliases, (std::vector<std::string>{"Prag", "praha", "prg"}));
    EXPECT_FALSE(dictionary.updatedAt || dictionary.deletedAt);
    EXPECT_EQ(dictionary.source, "manual");

    SyncedSnippet snippet{"adr", "Dlouhá 5", "anywhere", false, at(1), at(2)};
    const auto plain = PersonalizationMerge::stripped(snippet);
    EXPECT_EQ(plain, (SyncedSnippet{"adr", "Dlouhá 5", "anywhere", false, std::nullopt, std::nullopt}));
}

TEST(PersonalizationMergeRowsTest, DictionaryRowsCombineFieldByField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        SyncedDictionaryEntry local, remote;
        std::vector<std::string> aliases;
        std::string source;
        double confidence;
        std::int64_t corrections;
        bool enabled;
    };
    // In the first case "A" and "a" both stay, as aliases are compared by bytes. In the second the
    // source comes from the remote row because the local one is "learned", while confidence 0.7
    // and count 4 stay with the local row as the larger values: each field is decided alone.
    const Case cases[] = {
        {"union of aliases, case variants apart", entry({"b", "A"}, "manual", 0.2, 1, true),
         entry({"a", "b", "c"}, "imported", 0.9, 3, true), {"A", "a", "b", "c"}, "manual", 0.9, 3, true},
        {"learned gives way", entry({}, "learned", 0.7, 4, true), entry({}, "globalCzech", 0.3, 2, true), {},
         "globalCzech", 0.7, 4, true},
        {"disabling on either side wins", entry({}, "manual", 0.5, 0, true), entry({}, "manual", 0.5, 0, false), {},
         "manual", 0.5, 0, false},
        {"a local NaN stays", entry({}, "manual", nan, 0, false), entry({}, "manual", 0.4, 0, true), {}, "manual", nan,
         0, false},
        {"a remote NaN keeps the local value", entry({}, "manual", 0.4, 0, true), entry({}, "manual", nan, 0, true),
         {}, "manual", 0.4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto local = c.local;
        local.canonical = "PRAHA";  // the local written form wins
        const auto merged = PersonalizationMerge::mergeDictionary(local, c.remote);
        EXPECT_EQ(merged.canonical, "PRAHA");
        EXPECT_EQ(merged.aliases, c.aliases);
        EXPECT_EQ(merged.source, c.source);
        // NaN is not equal to itself, so an equality check could not confirm it.
        if (std::isnan(c.confidence)) {
            EXPECT_TRUE(std::isnan(merged.confidence));
        } else {
            EXPECT_EQ(merged.confidence, c.confidence);
        }
        EXPECT_EQ(merged.correctionCount, c.corrections);
        EXPECT_EQ(merged.enabled, c.enabled);
        EXPECT_FALSE(merged.updatedAt || merged.deletedAt);
    }
}

TEST(PersonalizationMergeRowsTest, OneSnippetWinsWhole) {
    const SyncedSnippet local{"adr", "Dlouhá 5", "standalone", true, at(10), std::nullopt};
    // Mode and enabled flag differ from the local row by default, so a winner put together from
    // both rows would fail the comparison.
    const auto remote = [](std::optional<Date> stamp, std::string expansion, std::string mode = "anywhere") {
        return SyncedSnippet{"adr", std::move(expansion), std::move(mode), false, stamp, std::nullopt};
    };
    struct Case {
        const char* name;
        SyncedSnippet remote;
        std::optional<Date> localChangedAt;
        bool remoteWins;
    };
    // Against a local edit at 20, stamp 21 wins while 20 and 19 lose. Without a local time the
    // size of the stamp does not matter, only that there is one: at(1) wins with another expansion
    // and loses when only mode and flag differ.
    const Case cases[] = {
        {"later remote stamp wins", remote(at(21), "Krátká 1"), at(20), true},
        {"equal times keep the local row", remote(at(20), "Krátká 1"), at(20), false},
        {"an unstamped remote never wins", remote(std::nullopt, "Krátká 1"), at(20), false},
        {"an earlier remote loses even with another text", remote(at(19), "Krátká 1"), at(20), false},
        {"no local time: another expansion wins", remote(at(1), "Krátká 1"), std::nullopt, true},
        {"no local time: mode and flag alone keep the local row", remote(at(1), "Dlouhá 5"), std::nullopt, false},
        {"no local time: unstamped keeps the local row", remote(std::nullopt, "Krátká 1"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto winner = PersonalizationMerge::mergeSnippet(local, c.remote, c.localChangedAt);
        EXPECT_EQ(winner, PersonalizationMerge::stripped(c.remoteWins ? c.remote : local));
    }
}

SyncedDictionaryEntry term(std::vector<std::string> aliases, std::string source = "manual", double confidence = 0.5,
                           std::int64_t corrections = 1, bool enabled = true) {
    // The stamps are left empty, as the merge leaves them, so a merged row can be compared whole.
    // Aliases in an expected row must be written in sorted order.
    return SyncedDictionaryEntry{"Kubernetes", std::move(aliases), std::move(source), confidence, corrections, enabled};
}

PersonalizationMerge::SyncedBase<SyncedDictionaryEntry> baseOf(const SyncedDictionaryEntry& row) {
    return {row, row};
}

// Each side's own changes since the last sync survive; only a field changed on both sides goes by
// the two-way rule.
TEST(PersonalizationMergeRowsTest, DictionaryRowsMergeThreeWaysAgainstTheLastSyncedRow) {
    struct Case {
        const char* name;
        SyncedDictionaryEntry base, local, remote, expected;
    };
    // A confidence lowered here from 0.9 to 0.3 stays 0.3, where the two-way rule would bring back
    // the larger value. In the last case source, confidence and count changed on both sides and
    // follow the two-way rule: "manual" is kept over "imported", 0.7 beats 0.6 and 3 beats 2. The
    // enabled flag changed only here and becomes false as a one-sided change.
    const Case cases[] = {
        {"alias removed here stays removed", term({"kubernetis", "kubernetiz"}), term({"kubernetis"}),
         term({"kubernetis", "kubernetiz"}), term({"kubernetis"})},
        {"alias removed there stays removed", term({"kubernetis", "kubernetiz"}), term({"kubernetis", "kubernetiz"}),
         term({"kubernetiz"}), term({"kubernetiz"})},
        {"additions of both sides and removals of both sides", term({"a", "b"}), term({"b", "d"}), term({"a", "c"}),
         term({"c", "d"})},
        {"the same alias added on both sides once", term({}), term({"x"}), term({"x"}), term({"x"})},
        {"disabled here, confidence raised there", term({}, "manual", 0.5, 1, true), term({}, "manual", 0.5, 1, false),
         term({}, "manual", 0.9, 1, true), term({}, "manual", 0.9, 1, false)},
        {"enabled again here wins over the unchanged service", term({}, "manual", 0.5, 1, false),
         term({}, "manual", 0.5, 1, true), term({}, "manual", 0.5, 1, false), term({}, "manual", 0.5, 1, true)},
        {"confidence lowered here is kept", term({}, "manual", 0.9), term({}, "manual", 0.3), term({}, "manual", 0.9),
         term({}, "manual", 0.3)},
        {"source changed there only", term({}, "manual"), term({}, "manual"), term({}, "imported"),
         term({}, "imported")},
        {"both changed: the two-way rule", term({}, "learned", 0.5, 1, true), term({}, "manual", 0.7, 3, false),
         term({}, "imported", 0.6, 2, true), term({}, "manual", 0.7, 3, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto base = baseOf(c.base);
        EXPECT_EQ(PersonalizationMerge::mergeDictionary(c.local, c.remote, &base), c.expected);
    }
    // No base row (a key never in step, or keys saved before the rows were): the two-way union.
    EXPECT_EQ(PersonalizationMerge::mergeDictionary(term({"kubernetis"}), term({"kubernetiz"}), nullptr).aliases,
              (std::vector<std::string>{"kubernetis", "kubernetiz"}));
}

// The base's service side is compared with the service's row, the local side with the local row:
// a source the service keeps as "manual" is no change there.
TEST(PersonalizationMergeRowsTest, TheServiceFormOfTheBaseIsNoChangeOfTheService) {
    // "globalCzech" equals its local base and "manual" its service base, so the local source
    // stays. With "globalCzech" on both sides of the base, the remote "manual" would count as an
    // edit and replace it. The alias b is in neither base and comes in.
    const PersonalizationMerge::SyncedBase<SyncedDictionaryEntry> base{term({"a"}, "globalCzech"), term({"a"}, "manual")};
    EXPECT_EQ(PersonalizationMerge::mergeDictionary(term({"a"}, "globalCzech"), term({"a", "b"}, "manual"), &base),
              term({"a", "b"}, "globalCzech"));
}

TEST(PersonalizationMergeRowsTest, SnippetsMergeThreeWaysAndBothChangedGoesToTheLaterServiceStamp) {
    const SyncedSnippet base{"adr", "Dlouhá 5", "standalone", true};
    const auto row = [](std::string expansion, std::optional<Date> stamp = std::nullopt, bool enabled = true) {
        return SyncedSnippet{"adr", std::move(expansion), "standalone", enabled, stamp, std::nullopt};
    };
    struct Case {
        const char* name;
        SyncedSnippet local, remote;
        std::optional<Date> localChangedAt;
        bool remoteWins;
    };
    // The times count only when both sides changed: an edit made only here at 10 stands against a
    // stamp of 90, and one made only there at 10 wins against 90. In the last case the local edit
    // time is missing and the local row stays, unlike in the two-way rule, where a missing time
    // lets another stamped expansion win.
    const Case cases[] = {
        {"unchanged on both sides", row("Dlouhá 5"), row("Dlouhá 5", at(30)), at(40), false},
        {"changed here only, however late the remote stamp", row("Krátká 1"), row("Dlouhá 5", at(90)), at(10), false},
        {"changed there only, however late the local edit", row("Dlouhá 5"), row("Široká 2", at(10)), at(90), true},
        {"disabled there only", row("Dlouhá 5"), row("Dlouhá 5", at(10), false), std::nullopt, true},
        {"both changed, the service's edit later", row("Krátká 1"), row("Široká 2", at(21)), at(20), true},
        {"both changed, the edit here later", row("Krátká 1"), row("Široká 2", at(19)), at(20), false},
        {"both changed at the same time: the edit here", row("Krátká 1"), row("Široká 2", at(20)), at(20), false},
        {"both changed, no time for the edit here", row("Krátká 1"), row("Široká 2", at(21)), std::nullopt, false},
    };
    const PersonalizationMerge::SyncedBase<SyncedSnippet> synced{base, base};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PersonalizationMerge::mergeSnippet(c.local, c.remote, &synced, c.localChangedAt),
                  PersonalizationMerge::stripped(c.remoteWins ? c.remote : c.local));
    }
    // Without a base the two-way rule decides: here the remote stamp is later than the local edit.
    EXPECT_EQ(PersonalizationMerge::mergeSnippet(row("Krátká 1"), row("Široká 2", at(21)), nullptr, at(20)),
              row("Široká 2"));
}

TEST(PersonalizationMergeRowsTest, ThePlanOfDictionaryRowsUsesTheirStrippedFormAndTheirMerge) {
    // Only stamps and alias order differ: nothing to do.
    auto local = entry({"b", "a"}, "manual", 0.5, 1, true);
    local.updatedAt.reset();
    local.deletedAt.reset();
    auto same = entry({"a", "b"}, "manual", 0.5, 1, true);
    // entry() filled deletedAt, which the deleted callback below reads as a tombstone; with the
    // key in step, the plan would then remove the local row.
    same.deletedAt.reset();
    const PersonalizationMerge::SyncedBase<SyncedDictionaryEntry> base{PersonalizationMerge::stripped(local),
                                                                       PersonalizationMerge::stripped(local)};
    const auto key = [](const SyncedDictionaryEntry& row) { return row.key(); };
    const auto deleted = [](const SyncedDictionaryEntry& row) { return row.deletedAt.has_value(); };
    const auto normalize = [](const SyncedDictionaryEntry& row) { return PersonalizationMerge::stripped(row); };
    // plan hands merge only the two rows, so the base comes in through the capture. One base is
    // enough for the single key here; several keys would need a look-up by key.
    const auto merge = [&base](const SyncedDictionaryEntry& l, const SyncedDictionaryEntry& r) {
        return PersonalizationMerge::mergeDictionary(l, r, &base);
    };
    // The row type is named because it cannot be deduced from the braced lists. Once stripped, the
    // merged row equals both inputs, so neither side is written.
    auto quiet = PersonalizationMerge::plan<SyncedDictionaryEntry>({local}, {same}, {"praha"}, key, deleted,
                                                                   normalize, merge);
    EXPECT_TRUE(quiet.upsertLocal.empty());
    EXPECT_TRUE(quiet.pushRemote.empty());

    // Here "a" went and "d" came, there "b" went and "c" came: both ways get (c, d).
    auto mine = local;
    mine.aliases = {"b", "d"};
    auto other = same;
    other.aliases = {"a", "c"};
    // The merged row equals neither normalised input, so plan puts the same row into both
    // upsertLocal and pushRemote.
    auto busy = PersonalizationMerge::plan<SyncedDictionaryEntry>({mine}, {other}, {"praha"}, key, deleted,
                                                                  normalize, merge);
    // Stops the test on a wrong size, as the checks below read the first element.
    ASSERT_EQ(busy.upsertLocal.size(), 1u);
    ASSERT_EQ(busy.pushRemote.size(), 1u);
    EXPECT_EQ(busy.upsertLocal[0].aliases, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(busy.pushRemote[0].aliases, (std::vector<std::string>{"c", "d"}));
}

}  // namespace
}  // namespace velmar
