#include "app/workspace/library/style_cards.h"

#include <gtest/gtest.h>

namespace velmar::library {
namespace {

DictationStyle custom(std::string id, std::string name, std::string instructions) {
    return DictationStyle{std::move(id), std::move(name), std::move(instructions), false};
}

TEST(StyleCardsTest, BuiltinsComeFirstInTheirOrderWithTheirOwnLooks) {
    const auto cards = styleCards("direct", {});
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], (StyleCard{"direct", "Přímý přepis", "mic.fill", "Vaše slova s rychlými lokálními opravami.",
                                   false, true}));
    EXPECT_EQ(cards[1], (StyleCard{"clean", "Vyčistit", "sparkles", "Plynulý text bez přeřeknutí a výplňových slov.",
                                   true, false}));
    // The e-mail style's name carries a non-breaking hyphen.
    EXPECT_EQ(cards[2], (StyleCard{"email", "E\u2011mail", "envelope", "Zdvořilá zpráva připravená k odeslání.", true,
                                   false}));
}

TEST(StyleCardsTest, CustomStylesFollowUnsortedWithTheSlidersAndTheirInstructions) {
    const auto cards = styleCards("c2", {custom("c2", "Zápis", "Strukturovaně.\nBody."),
                                         custom("c1", "Bez úprav", " \n\t "),
                                         custom("c3", "Alfa", "")});
    ASSERT_EQ(cards.size(), 6u);
    EXPECT_EQ(cards[3], (StyleCard{"c2", "Zápis", "slider.horizontal.3", "Strukturovaně.\nBody.", true, true}));
    // Blank instructions need no model and give the blank text as the description.
    EXPECT_EQ(cards[4], (StyleCard{"c1", "Bez úprav", "slider.horizontal.3", " \n\t ", false, false}));
    EXPECT_EQ(cards[5].name, "Alfa");
    EXPECT_FALSE(cards[5].usesAI);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(cards[i].selected);
}

TEST(StyleCardsTest, OnlyAnExactIdSelects) {
    struct Case {
        std::string chosen;
        int selected;  // index of the selected card, -1 for none
    };
    const std::vector<DictationStyle> customs{custom("mine", "Můj", "x")};
    for (const Case& c : {Case{"direct", 0}, Case{"email", 2}, Case{"mine", 3}, Case{"Direct", -1},
                          Case{"format", -1}, Case{"", -1}, Case{"mine ", -1}}) {
        const auto cards = styleCards(c.chosen, customs);
        for (int i = 0; i < static_cast<int>(cards.size()); ++i)
            EXPECT_EQ(cards[i].selected, i == c.selected) << "chosen \"" << c.chosen << "\", card " << i;
    }
}

TEST(StyleCardsTest, TheWebDomainSwitchNeedsBothSettings) {
    EXPECT_TRUE(webDomainSwitchOn(true, true));
    EXPECT_FALSE(webDomainSwitchOn(false, true));
    EXPECT_FALSE(webDomainSwitchOn(true, false));
    EXPECT_FALSE(webDomainSwitchOn(false, false));
}

}  // namespace
}  // namespace velmar::library
