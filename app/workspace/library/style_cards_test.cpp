/*
 * Checks the card list and the switch rule as plain functions, with no settings or view behind
 * them. Cards are compared whole through StyleCard's defaulted equality, so a wrong symbol,
 * description or AI flag fails as surely as a wrong id.
 */
#include "app/workspace/library/style_cards.h"

#include <gtest/gtest.h>

namespace velmar::library {
namespace {

DictationStyle custom(std::string id, std::string name, std::string instructions) {
    return DictationStyle{std::move(id), std::move(name), std::move(instructions), false};
}

TEST(StyleCardsTest, BuiltinsComeFirstInTheirOrderWithTheirOwnLooks) {
    const auto cards = styleCards({});
    // Fatal on purpose: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], (StyleCard{"direct", "Přímý přepis", "mic.fill", "Vaše slova s rychlými lokálními opravami.",
                                   false}));
    EXPECT_EQ(cards[1], (StyleCard{"clean", "Vyčistit", "sparkles", "Plynulý text bez přeřeknutí a výplňových slov.",
                                   true}));
    // The e-mail style's name carries a non-breaking hyphen.
    EXPECT_EQ(cards[2], (StyleCard{"email", "E\u2011mail", "envelope", "Zdvořilá zpráva připravená k odeslání.", true}));
}

TEST(StyleCardsTest, CustomStylesFollowUnsortedWithTheSlidersAndTheirInstructions) {
    // Neither the ids (c2, c1, c3) nor the names are in sorted order, so sorting by either would
    // move a card and fail here.
    const auto cards = styleCards({custom("c2", "Zápis", "Strukturovaně.\nBody."),
                                         custom("c1", "Bez úprav", " \n\t "),
                                         custom("c3", "Alfa", "")});
    ASSERT_EQ(cards.size(), 6u);
    EXPECT_EQ(cards[3], (StyleCard{"c2", "Zápis", "slider.horizontal.3", "Strukturovaně.\nBody.", true}));
    // Blank instructions need no model and give the blank text as the description.
    EXPECT_EQ(cards[4], (StyleCard{"c1", "Bez úprav", "slider.horizontal.3", " \n\t ", false}));
    // Empty instructions are the third case beside real and whitespace-only text, and they too
    // need no model.
    EXPECT_EQ(cards[5].name, "Alfa");
    EXPECT_FALSE(cards[5].usesAI);
}

TEST(StyleCardsTest, TheWebDomainSwitchNeedsBothSettings) {
    EXPECT_TRUE(webDomainSwitchOn(true, true));
    EXPECT_FALSE(webDomainSwitchOn(false, true));
    EXPECT_FALSE(webDomainSwitchOn(true, false));
    EXPECT_FALSE(webDomainSwitchOn(false, false));
}

}  // namespace
}  // namespace velmar::library
