#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/settings/app_settings.h"
#include "app/settings/testing/recording_defaults.h"

namespace velmar {
namespace {

using platform::InMemoryLoginItem;
using settingstest::RecordingDefaults;
using Strings = std::vector<std::string>;

// Repeats whole pieces, so the count is in characters as a reader sees them, not in bytes: forty
// times "č" is 40 characters but 80 bytes of UTF-8.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// `count` distinct entries "app0", "app1", ... joined by commas.
std::string entries(std::string_view prefix, std::size_t count) {
    // The last entry gets a comma too: a count of 2 with prefix "app" gives "app0,app1,". The
    // empty piece after it is dropped by parseList, so it does not add to the number of entries.
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += std::string(prefix) + std::to_string(i) + ",";
    return out;
}

// The rule list starts empty and the write record starts clean. Tests that build on stored values
// other than the rules do so through the setters.
class AppSettingsStylesTest : public ::testing::Test {
protected:
    AppSettingsStylesTest() {
        // Start without the default rules, so that every rule in a test is the test's own.
        defaults.seed("styleRules", "[]");
        // The rules are read while AppSettings is constructed, so the seed above has to come
        // first. Construction also writes, which is why the record is cleared afterwards.
        settings = std::make_unique<AppSettings>(defaults, loginItem);
        defaults.clearWrites();
    }

    // Builds an enabled rule with a fresh identifier and an empty path prefix. setStyleRules takes
    // such rules as they are, without the trimming and limits of addStyleRule.
    StyleRule rule(std::string name, Strings bundleIDs, Strings domains, std::string styleID) {
        return StyleRule(platform::Uuid::random(), std::move(name), std::move(bundleIDs), std::move(domains), "",
                         std::move(styleID), true);
    }

    // The settings work on these two objects, so both are declared before the pointer: members are
    // destroyed in reverse order, and the settings go first.
    RecordingDefaults defaults;
    InMemoryLoginItem loginItem;
    std::unique_ptr<AppSettings> settings;
};

TEST_F(AppSettingsStylesTest, CustomStyleLimitsCountTrimmedCharacters) {
    // A skin-toned thumb is several code points but one character.
    const std::string thumb = "👍🏽";
    struct Case {
        const char* name;
        std::string styleName;
        std::string instructions;
        bool added;
    };
    // Limits apply after trimming. The padded name has 1 + 40 + 1 = 42 characters and passes
    // because 40 remain. Forty thumbs are 80 code points and still count as 40, so counting code
    // points would refuse the first case.
    const std::vector<Case> cases{
        {"name of 40", repeated(thumb, 40), "Piš stručně.", true},
        {"name of 41", repeated(thumb, 41), "Piš stručně.", false},
        {"name padded to 42", " " + repeated("č", 40) + "\n", "Piš stručně.", true},
        {"name of spaces", "   \t", "Piš stručně.", false},
        {"empty name", "", "Piš stručně.", false},
        {"instructions of 2000", "Dlouhý", repeated("ž", 2000), true},
        {"instructions of 2001", "Dlouhý", repeated("ž", 2001), false},
        {"instructions of line breaks", "Prázdný", "\n\n \n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset an accepted style would stay in the list and spoil the size check of
        // the next case. The reset itself writes customStyles, so the record is cleared after it.
        settings->setCustomStyles({});
        defaults.clearWrites();

        EXPECT_EQ(settings->addCustomStyle(c.styleName, c.instructions), c.added);
        EXPECT_EQ(settings->customStyles().size(), c.added ? 1u : 0u);
        // A refused style must not touch the stored list either, not even to write it back
        // unchanged.
        EXPECT_EQ(defaults.writesTo("customStyles"), c.added ? 1 : 0);
    }
}

TEST_F(AppSettingsStylesTest, AddedStylesAreAppendedTrimmedWithNewIdentifiers) {
    ASSERT_TRUE(settings->addCustomStyle("  Formální\n", "\tPiš formálně. "));
    ASSERT_TRUE(settings->addCustomStyle("Kamarádský", "Piš přátelsky."));

    const std::vector<DictationStyle>& styles = settings->customStyles();
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].name, "Formální");
    EXPECT_EQ(styles[0].instructions, "Piš formálně.");
    EXPECT_FALSE(styles[0].builtin);
    EXPECT_EQ(styles[1].name, "Kamarádský");
    const std::optional<platform::Uuid> id = platform::Uuid::fromString(styles[0].id);
    ASSERT_TRUE(id);
    // Parsing and printing again gives the canonical upper-case form, so equality shows that the
    // identifier was already stored in that form.
    EXPECT_EQ(id->uuidString(), styles[0].id);  // upper case
    EXPECT_NE(styles[0].id, styles[1].id);
}

TEST_F(AppSettingsStylesTest, AStyleOfTheSameNameInAnotherCaseIsUpdatedInPlace) {
    ASSERT_TRUE(settings->addCustomStyle("Formální", "Piš formálně."));
    ASSERT_TRUE(settings->addCustomStyle("Stručný", "Zkrať to."));
    // A copy, because the next call changes this entry and the comparison below needs the old
    // identifier.
    const DictationStyle first = settings->customStyles()[0];

    ASSERT_TRUE(settings->addCustomStyle("FORMÁLNÍ", "Vykej."));
    ASSERT_EQ(settings->customStyles().size(), 2u);
    // The match ignores case, even for accented letters. Only the instructions are replaced; the
    // identifier and the first spelling of the name stay, so rules that point at the style keep
    // working.
    EXPECT_EQ(settings->customStyles()[0], (DictationStyle{first.id, "Formální", "Vykej.", false}));

    // Accents still count: this is another name.
    ASSERT_TRUE(settings->addCustomStyle("Formalni", "Jinak."));
    EXPECT_EQ(settings->customStyles().size(), 3u);

    // A built-in style's name makes a custom style, not an update of the built-in one.
    ASSERT_TRUE(settings->addCustomStyle(DictationStyle::direct().name, "Vlastní."));
    EXPECT_EQ(settings->customStyles().size(), 4u);
}

TEST_F(AppSettingsStylesTest, RemovingAChosenStyleSendsTheChoiceAndEveryRuleToDirect) {
    ASSERT_TRUE(settings->addCustomStyle("Formální", "Piš formálně."));
    // Taken by value, since the entry it comes from is removed below while the identifier is still
    // needed.
    const std::string id = settings->customStyles()[0].id;
    settings->setStyleID(id);
    settings->setStyleRules({rule("Pošta", {"org.gnome.Evolution"}, {}, id), rule("Chat", {"slack"}, {}, "clean"),
                             rule("Web", {}, {"mail.example.com"}, id)});
    defaults.clearWrites();
    // Created after the setup, so it counts only the signals that the removal causes.
    QSignalSpy rulesChanged(settings.get(), &AppSettings::styleRulesChanged);

    settings->removeCustomStyle(id);

    EXPECT_TRUE(settings->customStyles().empty());
    EXPECT_EQ(settings->styleID(), "direct");
    Strings pointed;
    for (const StyleRule& r : settings->styleRules()) pointed.push_back(r.styleID);
    EXPECT_EQ(pointed, (Strings{"direct", "clean", "direct"}));
    EXPECT_EQ(defaults.writesTo("customStyles"), 1);
    EXPECT_EQ(defaults.writesTo("styleID"), 1);
    // Two of the three rules pointed at the removed style, and each redirected rule causes its own
    // write and its own signal. The "clean" rule adds none.
    EXPECT_EQ(defaults.writesTo("styleRules"), 2);
    EXPECT_EQ(rulesChanged.count(), 2);
}

TEST_F(AppSettingsStylesTest, RemovingAnUnknownStyleRewritesOnlyTheStyles) {
    ASSERT_TRUE(settings->addCustomStyle("Formální", "Piš formálně."));
    settings->setStyleID("email");
    settings->setStyleRules({rule("Pošta", {"thunderbird"}, {}, "email")});
    defaults.clearWrites();

    settings->removeCustomStyle("no-such-style");

    EXPECT_EQ(settings->customStyles().size(), 1u);
    EXPECT_EQ(settings->styleID(), "email");
    // The style list is written back although nothing was taken out of it, while the choice and
    // the rules, which do not name the unknown identifier, cause no write.
    EXPECT_EQ(defaults.writes().size(), 1u);
    EXPECT_EQ(defaults.writesTo("customStyles"), 1);
}

TEST_F(AppSettingsStylesTest, ParseListSplitsAtSeparatorsAndTrimsHorizontalSpace) {
    struct Case {
        const char* text;
        Strings pieces;
    };
    // Comma, semicolon, space and line feed separate; empty pieces are dropped and duplicates
    // kept. Tabs and no-break spaces are only trimmed from the ends of a piece, so "a\tb" stays
    // whole and a lone tab between commas vanishes. A carriage return is neither, so it stays on
    // "a\r".
    for (const Case& c : {
             Case{"", {}},
             Case{" ,;\n", {}},
             Case{"a,b;c d\ne", {"a", "b", "c", "d", "e"}},
             Case{"a,,;  b\n\n", {"a", "b"}},
             Case{"a,\t,b", {"a", "b"}},
             Case{"\ta\t,b\u00a0", {"a", "b"}},
             Case{"a\tb", {"a\tb"}},
             Case{"x,x", {"x", "x"}},
             Case{"a\r\nb", {"a\r", "b"}},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppSettings::parseList(c.text), c.pieces);
    }
}

TEST_F(AppSettingsStylesTest, ANewRuleTakesLowerCasedDomainsAndComesFirst) {
    settings->setStyleRules({rule("Starší", {"kitty"}, {}, "direct")});

    // The domain text splits into "Mail.Google.COM", a tab that trims to nothing, and "ŠKODA.cz".
    // Lower-casing covers "Š" as well. Application identifiers keep their case, and the style
    // identifier is taken without checking that such a style exists.
    ASSERT_TRUE(settings->addStyleRule("  Pošta\n", "org.Mozilla.Thunderbird  Geary", "Mail.Google.COM,,;\t;ŠKODA.cz\n",
                                       "no-such-style"));

    ASSERT_EQ(settings->styleRules().size(), 2u);
    const StyleRule& added = settings->styleRules()[0];
    EXPECT_EQ(added.name, "Pošta");
    EXPECT_EQ(added.bundleIDs, (Strings{"org.Mozilla.Thunderbird", "Geary"}));
    EXPECT_EQ(added.domains, (Strings{"mail.google.com", "škoda.cz"}));
    EXPECT_EQ(added.pathPrefix, "");
    EXPECT_EQ(added.styleID, "no-such-style");
    EXPECT_TRUE(added.enabled);
    EXPECT_EQ(settings->styleRules()[1].name, "Starší");
}

TEST_F(AppSettingsStylesTest, StyleRuleLimits) {
    struct Case {
        const char* name;
        std::string ruleName;
        std::string bundleIDs;
        std::string domains;
        bool added;
    };
    // Applications and domains share one limit of 40 entries: 25 + 15 passes, 25 + 16 does not. At
    // least one entry of either kind is needed, and the name may have 1 to 60 characters after
    // trimming.
    const std::vector<Case> cases{
        {"no entries", "Pravidlo", "", " ,\n", false},
        {"40 entries", "Pravidlo", entries("app", 25), entries("web", 15), true},
        {"41 entries", "Pravidlo", entries("app", 25), entries("web", 16), false},
        {"domains only", "Pravidlo", "", "example.com", true},
        {"name of 60", repeated("ř", 60), "app", "", true},
        {"name of 61", repeated("ř", 61), "app", "", false},
        {"blank name", " \n ", "app", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setStyleRules({});
        defaults.clearWrites();

        EXPECT_EQ(settings->addStyleRule(c.ruleName, c.bundleIDs, c.domains, "clean"), c.added);
        EXPECT_EQ(settings->styleRules().size(), c.added ? 1u : 0u);
        EXPECT_EQ(defaults.writesTo("styleRules"), c.added ? 1 : 0);
    }
}

TEST_F(AppSettingsStylesTest, RemovingARuleRewritesTheListEvenWhenNothingMatches) {
    settings->setStyleRules({rule("A", {"a"}, {}, "clean"), rule("B", {"b"}, {}, "email")});
    // Copied before the list changes, as the reference into it may not outlive a removal.
    const platform::Uuid first = settings->styleRules()[0].id;
    defaults.clearWrites();

    settings->removeStyleRule(platform::Uuid::random());
    EXPECT_EQ(settings->styleRules().size(), 2u);
    settings->removeStyleRule(first);
    ASSERT_EQ(settings->styleRules().size(), 1u);
    EXPECT_EQ(settings->styleRules()[0].name, "B");
    EXPECT_EQ(defaults.writesTo("styleRules"), 2);
}

TEST_F(AppSettingsStylesTest, TheStyleOfADictationComesFromAMatchingRuleOrTheChoice) {
    ASSERT_TRUE(settings->addCustomStyle("Formální", "Piš formálně."));
    ASSERT_TRUE(settings->addCustomStyle("Smazaný", "Zmizí."));
    // Copies again: the style list is replaced during the setup, but the cases still need both
    // identifiers.
    const DictationStyle formal = settings->customStyles()[0];
    const std::string deleted = settings->customStyles()[1].id;
    const StyleRule mail = rule("Pošta", {"thunderbird"}, {}, formal.id);
    const StyleRule chat = rule("Chat", {"slack"}, {}, deleted);
    settings->setStyleRules({mail, chat});
    settings->removeStyleRule(platform::Uuid());  // nothing matches: both rules stay
    // The chat rule's style goes away behind its back.
    settings->setCustomStyles({formal});

    struct Case {
        const char* name;
        bool rulesOn;
        std::string chosen;
        std::string bundleID;
        std::string style;
        std::optional<std::string> rule;
    };
    // A matching rule whose style is missing gives "direct", not the chosen "email", and is still
    // reported as the rule that matched. With rules off, "thunderbird" would match the mail rule
    // but the choice decides. A choice that no longer exists also ends at "direct".
    const std::vector<Case> cases{
        {"rule picks a custom style", true, "email", "thunderbird", formal.id, "Pošta"},
        {"rule's style is gone", true, "email", "slack", "direct", "Chat"},
        {"no rule matches", true, "email", "kitty", "email", {}},
        {"rules off", false, "email", "thunderbird", "email", {}},
        {"chosen custom style", true, formal.id, "kitty", formal.id, {}},
        {"chosen style is gone", false, deleted, "thunderbird", "direct", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setStyleRulesEnabled(c.rulesOn);
        settings->setStyleID(c.chosen);

        // The context carries only the application identifier, so the rules here can match on
        // nothing else.
        const AppSettings::ResolvedStyle resolved = settings->resolveStyle(StyleContext(c.bundleID));

        EXPECT_EQ(resolved.style.id, c.style);
        EXPECT_EQ(resolved.rule ? std::optional<std::string>(resolved.rule->name) : std::nullopt, c.rule);
    }
}

}  // namespace
}  // namespace velmar
