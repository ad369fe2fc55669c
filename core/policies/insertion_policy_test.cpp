/*
 * Checks the insertion decisions as pure functions: tables of input and expected output stand in
 * for the focused field, so no other application is touched. The payload table fixes how the end
 * of a text is treated, and the snapshot table runs each before and after pair through both
 * judgements at once. The remaining tests fix values that other code relies on, namely the
 * recorded raw strings, the role set and the two paste times.
 */
#include "core/policies/insertion_policy.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmar {
namespace {

// The last character decides. A line end there leaves the text untouched, while other trailing
// white space is cut as a whole run, line feeds included, and replaced by one space. Text made up
// only of such a run gives an empty string, not a lone space. The row with U+0301 after a space
// needs white space judged by whole character: a scan by code point would meet the mark first and
// keep it.
TEST(InsertionPolicyTest, Payload) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ahoj", "Ahoj "},
        {"Ahoj ", "Ahoj "},
        {"Ahoj   ", "Ahoj "},
        {"Ahoj\t \u00A0", "Ahoj "},
        {"", ""},
        {"   ", ""},
        {" \t ", ""},
        {"Ahoj\n", "Ahoj\n"},
        {"Ahoj\r", "Ahoj\r"},
        {"Ahoj\r\n", "Ahoj\r\n"},
        {"Ahoj  \n", "Ahoj  \n"},         // a line end keeps the spaces before it
        {"Ahoj\n ", "Ahoj "},             // the last character is a space: the run goes
        {"\n", "\n"},
        {" \n ", ""},
        {"  Ahoj", "  Ahoj "},            // only the end is touched
        {"Čau 👍🏽", "Čau 👍🏽 "},
        {"e\u0301  ", "e\u0301 "},
        {"x \u0301", "x "},               // a space carrying a mark is still white space
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(InsertionPolicy::payload(text), expected) << '"' << text << '"';
    }
}

// A web area settles the choice before the settable flag is looked at, so both web rows expect the
// same method. The flag matters only outside web areas.
TEST(InsertionPolicyTest, PreferredMethod) {
    EXPECT_EQ(InsertionPolicy::preferredMethod(true, true), InsertionMethod::clipboardWeb);
    EXPECT_EQ(InsertionPolicy::preferredMethod(true, false), InsertionMethod::clipboardWeb);
    EXPECT_EQ(InsertionPolicy::preferredMethod(false, true), InsertionMethod::accessibility);
    EXPECT_EQ(InsertionPolicy::preferredMethod(false, false),
              InsertionMethod::clipboardDispatched);
}

// The two judgements are not opposites: with either snapshot missing nothing can be compared, so
// both must be false. Only when both exist does equality mean dropped and inequality mean landed.
TEST(InsertionPolicyTest, SnapshotComparisons) {
    using Snap = std::optional<TextFieldSnapshot>;
    const TextFieldSnapshot base{5, 0, 42};
    struct Row {
        const char* name;
        Snap before, after;
        bool dropped, landed;
    };
    // A count that is present on one side only differs as an optional, so 42 against none counts
    // as a change even though caret and selection agree. Two absent counts are equal and leave the
    // decision to the other fields.
    const Row rows[] = {
        {"both missing", std::nullopt, std::nullopt, false, false},
        {"before missing", std::nullopt, base, false, false},
        {"after missing", base, std::nullopt, false, false},
        {"equal", base, base, true, false},
        {"equal without counts", TextFieldSnapshot{5, 0, std::nullopt},
         TextFieldSnapshot{5, 0, std::nullopt}, true, false},
        {"count against none", base, TextFieldSnapshot{5, 0, std::nullopt}, false, true},
        {"count changed", base, TextFieldSnapshot{5, 0, 47}, false, true},
        {"caret moved", base, TextFieldSnapshot{10, 0, 42}, false, true},
        {"selection changed", base, TextFieldSnapshot{5, 3, 42}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InsertionPolicy::accessibilityWriteWasDropped(row.before, row.after), row.dropped);
        EXPECT_EQ(InsertionPolicy::pasteLanded(row.before, row.after), row.landed);
    }
}

// Raw values are stored with dictations, so changing a string here would leave earlier records
// unreadable by fromRaw. Each one is checked in both directions.
TEST(InsertionPolicyTest, MethodRawValues) {
    const std::pair<InsertionMethod, const char*> cases[] = {
        {InsertionMethod::accessibility, "accessibility"},
        {InsertionMethod::clipboardWeb, "clipboard-web"},
        {InsertionMethod::clipboardAfterAX, "clipboard-after-ax"},
        {InsertionMethod::clipboardDispatched, "clipboard-dispatched"},
        {InsertionMethod::clipboardBlind, "clipboard-blind"},
        {InsertionMethod::accessibilityDetached, "accessibility-detached"},
        {InsertionMethod::clipboardDetached, "clipboard-detached"},
        {InsertionMethod::clipboardBlindDetached, "clipboard-blind-detached"},
    };
    for (const auto& [method, raw] : cases) {
        EXPECT_EQ(rawValue(method), raw);
        EXPECT_EQ(fromRaw<InsertionMethod>(raw), method) << raw;
    }
    // Lookup is exact: a prefix, the enumerator's own spelling and a different letter case are all
    // refused.
    for (const char* raw : {"clipboard", "clipboardWeb", "Accessibility", ""}) {
        EXPECT_EQ(fromRaw<InsertionMethod>(raw), std::nullopt) << raw;
    }
}

TEST(InsertionPolicyTest, Constants) {
    const auto& roles = InsertionPolicy::textRoles();
    // The extra parentheses keep the commas of the template arguments and the list from splitting
    // the macro's arguments. The comparator must be std::less<> as well, since sets with different
    // comparators are different types and do not compare.
    EXPECT_EQ(roles, (std::set<std::string, std::less<>>{"AXTextField", "AXTextArea",
                                                         "AXComboBox", "AXSearchField"}));
    EXPECT_FALSE(roles.contains("AXStaticText"));
    EXPECT_EQ(std::chrono::duration<double>(InsertionPolicy::pasteRestoreDeadline).count(), 0.3);
    EXPECT_EQ(std::chrono::duration<double>(InsertionPolicy::pasteRestoreGrace).count(), 0.04);
}

}  // namespace
}  // namespace velmar
