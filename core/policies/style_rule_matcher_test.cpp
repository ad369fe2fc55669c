/*
 * Checks rule matching with small hand-made rule lists and then with the built-in defaults. The
 * first table builds its rules with a helper and compares the name of the winner, with an empty
 * text standing for no match. A second test compares the whole returned rule, and the last one
 * runs real application names and hosts through the defaults and compares the style they lead to.
 */
#include "core/policies/style_rule_matcher.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Strings = std::vector<std::string>;
using Rules = std::vector<StyleRule>;

// Fills in what matching never reads, a random id and the "clean" style, so a row shows only what
// decides its outcome. An empty path prefix accepts any path.
StyleRule rule(std::string name, Strings bundleIDs, Strings domains, std::string pathPrefix = "", bool enabled = true) {
    return StyleRule(platform::Uuid::random(), std::move(name), std::move(bundleIDs), std::move(domains),
                     std::move(pathPrefix), "clean", enabled);
}

// The name of the matched rule, or "" for none.
std::string matched(const Rules& rules, const StyleContext& context) {
    auto result = StyleRuleMatcher::match(rules, context);
    // An empty name means no match here, so a rule in the table needs a name of its own to be told
    // apart from a miss.
    return result ? result->name : "";
}

TEST(StyleRuleMatcher, Match) {
    struct Row {
        const char* name;
        Rules rules;
        StyleContext context;
        const char* expected;
    };
    // Rows with two rules prove order: the expected letter shows which rule won. In "host beats an
    // earlier bundle match", A fits the application and stands first, yet B wins because the
    // bundle pass starts only after the host pass has found nothing. In "empty host", the host
    // pass gives up at once and A is found by "firefox". In "empty bundle id", the blank name is
    // removed before the comparison, so even "*" finds nothing.
    const Row rows[] = {
        {"disabled rule", {rule("A", {"code"}, {"github.com"}, "", false)}, StyleContext("code", "github.com"), ""},
        {"same host", {rule("A", {}, {"github.com"})}, StyleContext("firefox", "github.com"), "A"},
        {"host with www", {rule("A", {}, {"github.com"})}, StyleContext("firefox", "www.github.com"), "A"},
        {"subdomain", {rule("A", {}, {"github.com"})}, StyleContext("firefox", "gist.github.com"), "A"},
        {"same letters without a dot", {rule("A", {}, {"github.com"})}, StyleContext("firefox", "mygithub.com"), ""},
        {"domain with www", {rule("A", {}, {"www.github.com"})}, StyleContext("firefox", "github.com"), "A"},
        {"case of host and domain", {rule("A", {}, {"GitHub.COM"})}, StyleContext("firefox", "WWW.GITHUB.com"), "A"},
        {"empty domain skipped", {rule("A", {}, {"", "github.com"})}, StyleContext("firefox", "github.com"), "A"},
        {"empty host", {rule("A", {"firefox"}, {"github.com"})}, StyleContext("firefox", ""), "A"},
        {"domain with a space", {rule("A", {}, {" github.com"})}, StyleContext("firefox", "github.com"), ""},
        {"path prefix",
         {rule("A", {}, {"github.com"}, "/velmar")},
         StyleContext("firefox", "github.com", "/velmar/x"),
         "A"},
        {"path case counts",
         {rule("A", {}, {"github.com"}, "/velmar")},
         StyleContext("firefox", "github.com", "/Velmar"),
         ""},
        {"no path reads as /", {rule("A", {}, {"github.com"}, "/")}, StyleContext("firefox", "github.com"), "A"},
        {"no path and a longer prefix",
         {rule("A", {}, {"github.com"}, "/v")},
         StyleContext("firefox", "github.com"),
         ""},
        {"a failed path skips the rule's other domains",
         {rule("A", {}, {"github.com", "gist.github.com"}, "/v")},
         StyleContext("firefox", "gist.github.com", "/x"),
         ""},
        {"a later rule by host after a failed path",
         {rule("A", {}, {"github.com"}, "/v"), rule("B", {}, {"github.com"})},
         StyleContext("firefox", "github.com", "/x"),
         "B"},
        {"the same rule by bundle after a failed path",
         {rule("A", {"firefox"}, {"github.com"}, "/v")},
         StyleContext("firefox", "github.com", "/x"),
         "A"},
        {"host beats an earlier bundle match",
         {rule("A", {"firefox"}, {}), rule("B", {}, {"github.com"})},
         StyleContext("firefox", "github.com"),
         "B"},
        {"list order within the host phase",
         {rule("A", {}, {"github.com"}), rule("B", {}, {"gist.github.com"})},
         StyleContext("firefox", "gist.github.com"),
         "A"},
        {"list order within the bundle phase",
         {rule("A", {"code"}, {}), rule("B", {"code"}, {})},
         StyleContext("code"),
         "A"},
        {"bundle case", {rule("A", {"com.Microsoft.VSCode"}, {})}, StyleContext("COM.microsoft.vscode"), "A"},
        {"wildcard", {rule("A", {"com.microsoft.*"}, {})}, StyleContext("com.microsoft.teams2"), "A"},
        {"wildcard in any case", {rule("A", {"COM.MICROSOFT.*"}, {})}, StyleContext("com.microsoft.VSCode"), "A"},
        {"wildcard needs the prefix", {rule("A", {"com.microsoft.*"}, {})}, StyleContext("com.microsoftx"), ""},
        {"lone wildcard", {rule("A", {"*"}, {})}, StyleContext("anything"), "A"},
        {"bundle with spaces and tabs", {rule("A", {" \tcode\t "}, {})}, StyleContext("code"), "A"},
        {"bundle is exact otherwise", {rule("A", {"code"}, {})}, StyleContext("code-oss"), ""},
        {"blank entries skipped", {rule("A", {" ", "code"}, {})}, StyleContext("code"), "A"},
        {"empty bundle id", {rule("A", {"*"}, {"github.com"})}, StyleContext("", "example.com"), ""},
        {"path plays no part for bundles",
         {rule("A", {"code"}, {}, "/x")},
         StyleContext("code", std::nullopt, "/y"),
         "A"},
        {"nothing matches", {rule("A", {"code"}, {"github.com"})}, StyleContext("firefox", "example.com"), ""},
        // A window known by more than one name: any of them, in any case.
        {"by the window class",
         {rule("A", {"Mousepad"}, {})},
         StyleContext("org.xfce.mousepad", std::nullopt, std::nullopt, {"Mousepad", "mousepad"}),
         "A"},
        {"by the instance in another case",
         {rule("A", {"MOUSEPAD"}, {})},
         StyleContext("org.xfce.mousepad", std::nullopt, std::nullopt, {"Mousepad2", "mousepad"}),
         "A"},
        {"a wildcard over another name",
         {rule("A", {"jetbrains-*"}, {})},
         StyleContext("com.jetbrains.idea", std::nullopt, std::nullopt, {"jetbrains-idea"}),
         "A"},
        {"list order over the names",
         {rule("A", {"mousepad"}, {}), rule("B", {"org.xfce.mousepad"}, {})},
         StyleContext("org.xfce.mousepad", std::nullopt, std::nullopt, {"mousepad"}),
         "A"},
        {"host still first",
         {rule("A", {"mousepad"}, {}), rule("B", {}, {"github.com"})},
         StyleContext("org.xfce.mousepad", "github.com", std::nullopt, {"mousepad"}),
         "B"},
        {"other names are exact too",
         {rule("A", {"mouse"}, {})},
         StyleContext("org.xfce.mousepad", std::nullopt, std::nullopt, {"mousepad"}),
         ""},
    };
    // An EXPECT lets the loop go on after a failed row, and the row's name in the output tells
    // which one it was. The expected text is compared by content, since the left side is a
    // std::string.
    for (const Row& row : rows) EXPECT_EQ(matched(row.rules, row.context), row.expected) << row.name;
}

TEST(StyleRuleMatcher, ReturnsACopyOfTheRule) {
    const Rules rules{rule("A", {"code"}, {})};
    // An empty optional never equals a rule, so this one comparison checks both that something was
    // found and that it has the same content as the list's rule.
    EXPECT_EQ(StyleRuleMatcher::match(rules, StyleContext("code")), rules[0]);
}

// Guards the built-in list together with the matcher: an edit to a default identifier or domain,
// or to the matching order, can change a style here.
TEST(StyleRuleMatcher, Defaults) {
    const auto& defaults = StyleRule::defaults();
    struct Row {
        StyleContext context;
        const char* style;
    };
    // Browser rows get their style from the host, since the page is tried first. "Slack" reaches
    // the default entry "slack" because both sides are lowercased. The paths "/mail/u/0/" and
    // "/client" change nothing, as the default rules have empty prefixes. In the last row "code"
    // alone would give "direct", as an earlier row shows, but the mail host decides first.
    const Row rows[] = {
        {StyleContext("org.mozilla.firefox", "mail.google.com", "/mail/u/0/"), "email"},
        {StyleContext("firefox", "outlook.office.com"), "email"},
        {StyleContext("com.apple.mail"), "email"},
        {StyleContext("org.gnome.Evolution"), "email"},
        {StyleContext("thunderbird"), "email"},
        {StyleContext("com.slack.Slack"), "clean"},
        {StyleContext("Slack"), "clean"},
        {StyleContext("com.tinyspeck.slackmacgap"), "clean"},
        {StyleContext("google-chrome", "app.slack.com", "/client"), "clean"},
        {StyleContext("firefox", "www.messenger.com"), "clean"},
        {StyleContext("code"), "direct"},
        {StyleContext("org.gnome.Terminal"), "direct"},
        {StyleContext("com.microsoft.VSCode"), "direct"},
        {StyleContext("firefox", "chatgpt.com"), "direct"},
        {StyleContext("firefox", "chat.openai.com"), "direct"},
        {StyleContext("firefox", "claude.ai"), "direct"},
        // A web mail page in a code editor's browser is still e-mail.
        {StyleContext("code", "mail.google.com"), "email"},
    };
    for (const Row& row : rows) {
        auto result = StyleRuleMatcher::match(defaults, row.context);
        // Must be an ASSERT: the next line dereferences the result, which is undefined for an
        // empty optional. It ends the test at the first row without a match.
        ASSERT_TRUE(result) << row.context.bundleID << " " << row.context.host.value_or("");
        // The style is compared and not the rule, because two default rules share "email" and
        // either may answer.
        EXPECT_EQ(result->styleID, row.style) << row.context.bundleID << " " << row.context.host.value_or("");
    }
    // Neither pass may find a rule here. The rows above match two other "org.gnome." names, so
    // this also shows that the defaults list single programs there and do not cover the whole
    // prefix.
    EXPECT_EQ(StyleRuleMatcher::match(defaults, StyleContext("org.gnome.Nautilus", "example.com")), std::nullopt);
}

}  // namespace
}  // namespace velmar
