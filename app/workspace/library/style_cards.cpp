/*
 * Joins a style to what its card shows. A look is found by exact id in one constant table; an id
 * without a match takes the sliders symbol and the style's own instructions. styleCards() runs the
 * built-in and then the custom styles through the same lambda, without sorting or dropping
 * duplicates.
 */
#include "app/workspace/library/style_cards.h"

#include <array>
#include <utility>

namespace velmar::library {
namespace {

struct BuiltinLook {
    std::string_view id;
    std::string_view symbol;
    std::string_view description;
};

constexpr std::array<BuiltinLook, 3> kLooks{{
    {"direct", "mic.fill", "Vaše slova s rychlými lokálními opravami."},
    {"clean", "sparkles", "Plynulý text bez přeřeknutí a výplňových slov."},
    {"email", "envelope", "Zdvořilá zpráva připravená k odeslání."},
}};

// Null is the normal answer for a custom style, and both callers branch on it. The match is
// case-sensitive: "Direct" finds nothing.
const BuiltinLook* lookFor(std::string_view id) {
    for (const BuiltinLook& look : kLooks)
        if (look.id == id) return &look;
    return nullptr;
}

}  // namespace

std::string_view styleSymbol(std::string_view id) {
    const BuiltinLook* look = lookFor(id);
    return look ? look->symbol : "slider.horizontal.3";
}

std::string styleDescription(const DictationStyle& style) {
    const BuiltinLook* look = lookFor(style.id);
    return look ? std::string(look->description) : style.instructions;
}

std::vector<StyleCard> styleCards(const std::vector<DictationStyle>& custom) {
    std::vector<StyleCard> cards;
    auto add = [&](const DictationStyle& style) {
        cards.push_back({style.id, style.name, std::string(styleSymbol(style.id)), styleDescription(style),
                         style.usesAI()});
    };
    for (const DictationStyle& style : DictationStyle::builtins()) add(style);
    for (const DictationStyle& style : custom) add(style);
    return cards;
}

}  // namespace velmar::library
