/*
 * Pins down the style rule's short text, the built-in list and the JSON form. The summary test
 * fixes the order of the parts, and the defaults test fixes the number, order, styles and
 * identifiers of the built-in rules, which the matcher searches in that order. The JSON test
 * writes one rule, reads it back, and then damages one key at a time to show that reading fails
 * instead of filling in a value.
 */
#include "core/policies/style_rule.h"

#include <set>

#include <gtest/gtest.h>

#include "core/policies/dictation_style.h"

namespace velmar {
namespace {

using Strings = std::vector<std::string>;

// The fixed name and style do not appear in the summaries expected below.
StyleRule rule(Strings bundleIDs, Strings domains, std::string pathPrefix = "") {
    return StyleRule(platform::Uuid::random(), "Pravidlo", std::move(bundleIDs), std::move(domains),
                     std::move(pathPrefix), "clean", true);
}

TEST(StyleRule, Summary) {
    // Identifiers come before domains, each group in its own list order.
    EXPECT_EQ(rule({"com.apple.mail", "code"}, {"mail.google.com", "app.slack.com"}).summary(),
              "com.apple.mail, code, mail.google.com, app.slack.com");
    // The path prefix is attached to each domain and not to an identifier: "github.com" and
    // "/velmar" give "github.com/velmar", while "code" stays as it is.
    EXPECT_EQ(rule({"code"}, {"github.com", "gitlab.com"}, "/velmar").summary(),
              "code, github.com/velmar, gitlab.com/velmar");
    // With no domain to attach to, the prefix adds nothing and the text is empty.
    EXPECT_EQ(rule({}, {}, "/x").summary(), "");
}

TEST(StyleRule, Defaults) {
    const auto& defaults = StyleRule::defaults();
    // An ASSERT, because the lines below index the list up to 3 and the loop reads the four
    // expected pairs by the same index.
    ASSERT_EQ(defaults.size(), 4u);
    EXPECT_EQ(&defaults, &StyleRule::defaults());  // built once

    const std::pair<const char*, const char*> namesAndStyles[] = {
        {"Gmail / Outlook web", "email"},
        {"Thunderbird, Evolution, Geary, KMail", "email"},
        {"Slack, Teams, Discord, WhatsApp", "clean"},
        {"ChatGPT, Claude, Cursor, editory, terminál", "direct"},
    };
    // A set drops duplicates, so four ids left at the end mean that no two rules share one.
    std::set<platform::Uuid> ids;
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(defaults[i].name, namesAndStyles[i].first);
        EXPECT_EQ(defaults[i].styleID, namesAndStyles[i].second);
        EXPECT_TRUE(defaults[i].enabled);
        EXPECT_EQ(defaults[i].pathPrefix, "");
        ids.insert(defaults[i].id);
    }
    EXPECT_EQ(ids.size(), 4u);
    // Ties the literal style texts above to the ids of the real styles; renaming a style's id
    // without the defaults would fail here.
    EXPECT_EQ(defaults[1].styleID, DictationStyle::email().id);
    EXPECT_EQ(defaults[2].styleID, DictationStyle::clean().id);
    EXPECT_EQ(defaults[3].styleID, DictationStyle::direct().id);

    EXPECT_TRUE(defaults[0].bundleIDs.empty());
    EXPECT_EQ(defaults[0].domains.size(), 4u);
    EXPECT_TRUE(defaults[1].domains.empty());
    EXPECT_EQ(defaults[2].domains.size(), 5u);
    EXPECT_EQ(defaults[3].domains.size(), 5u);

    // The Linux identifiers come first, so a row's visible part names this computer's programs; the
    // macOS ones follow, in their order, for rules that came from a Mac.
    auto startsWith = [](const Strings& list, const Strings& prefix) {
        // The size is checked first, since std::equal reads as many elements of the list as the
        // prefix has.
        return list.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
    };
    auto endsWith = [](const Strings& list, const Strings& suffix) {
        // Reverse iterators compare from the last element backwards, which needs no offset into
        // the longer list.
        return list.size() >= suffix.size() && std::equal(suffix.rbegin(), suffix.rend(), list.rbegin());
    };
    EXPECT_TRUE(startsWith(defaults[1].bundleIDs, {"org.mozilla.Thunderbird", "net.thunderbird.Thunderbird"}));
    EXPECT_TRUE(defaults[1].summary().starts_with("org.mozilla.Thunderbird, net.thunderbird.Thunderbird, thunderbird, "));
    EXPECT_TRUE(endsWith(defaults[1].bundleIDs, {"com.apple.mail", "com.microsoft.Outlook",
                                                 "com.readdle.smartemail-Mac", "com.superhuman.electron"}));
    EXPECT_TRUE(startsWith(defaults[2].bundleIDs, {"com.slack.Slack", "slack", "teams-for-linux"}));
    EXPECT_TRUE(endsWith(defaults[2].bundleIDs,
                         {"com.tinyspeck.slackmacgap", "com.microsoft.teams2", "com.microsoft.teams",
                          "com.hnc.Discord", "com.apple.MobileSMS", "net.whatsapp.WhatsApp", "com.facebook.archon"}));
    EXPECT_TRUE(startsWith(defaults[3].bundleIDs, {"cursor", "code", "com.visualstudio.code"}));
    EXPECT_TRUE(endsWith(
        defaults[3].bundleIDs,
        {"com.openai.chat", "com.anthropic.claudefordesktop", "com.todesktop.230313mzl4w4u92", "com.microsoft.VSCode",
         "com.apple.dt.Xcode", "com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable"}));
    // Starts at 1 because the first rule has no identifiers and its summary begins with a domain.
    for (std::size_t i = 1; i < defaults.size(); ++i) {
        EXPECT_FALSE(defaults[i].summary().starts_with("com.apple.")) << defaults[i].name;
    }
}

TEST(StyleRule, Json) {
    // Each field differs from an empty or default value, among them a non-ASCII name and a
    // disabled state, so a field lost on the way would show.
    const StyleRule original(*platform::Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF"), "Kód", {"code"},
                             {"github.com"}, "/pull", "direct", false);
    const nlohmann::json j = original;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"id":"00112233-4455-6677-8899-AABBCCDDEEFF","name":"Kód",
        "bundleIDs":["code"],"domains":["github.com"],"pathPrefix":"/pull","styleID":"direct","enabled":false})"));
    EXPECT_EQ(j.get<StyleRule>(), original);

    // Ids are written in upper case but read in either case.
    nlohmann::json lower = j;
    lower["id"] = "00112233-4455-6677-8899-aabbccddeeff";
    EXPECT_EQ(lower.get<StyleRule>(), original);

    // No key is optional: a missing one and a null one both throw.
    for (const char* key : {"id", "name", "bundleIDs", "domains", "pathPrefix", "styleID", "enabled"}) {
        nlohmann::json missing = j;
        missing.erase(key);
        EXPECT_THROW(missing.get<StyleRule>(), nlohmann::json::exception) << key;
        nlohmann::json null = j;
        null[key] = nullptr;
        EXPECT_THROW(null.get<StyleRule>(), nlohmann::json::exception) << key;
    }
    // Values of the wrong type or form are refused, not converted: 1 does not pass for true, nor a
    // single text for a list.
    const std::pair<const char*, nlohmann::json> wrong[] = {
        {"bundleIDs", "code"}, {"domains", nlohmann::json::array({1})}, {"enabled", 1}, {"id", "x"}, {"name", 3}};
    for (const auto& [key, value] : wrong) {
        // A fresh copy for each pair keeps exactly one value wrong at a time.
        nlohmann::json broken = j;
        broken[key] = value;
        EXPECT_THROW(broken.get<StyleRule>(), nlohmann::json::exception) << key;
    }
}

}  // namespace
}  // namespace velmar
