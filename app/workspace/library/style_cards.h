#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/policies/dictation_style.h"

namespace velmar::library {

// One card of the styles page's grid.
struct StyleCard {
    std::string id;
    std::string name;
    std::string symbol;
    std::string description;
    bool usesAI = false;

    bool operator==(const StyleCard&) const = default;
};

// The symbol of a style's card: the built-in ones have their own, every other the sliders.
std::string_view styleSymbol(std::string_view id);
// The card's one-line description: fixed for the built-in styles, else the style's own
// instructions.
std::string styleDescription(const DictationStyle& style);

// The built-in styles in their order, then the custom ones in the settings' order.
std::vector<StyleCard> styleCards(const std::vector<DictationStyle>& custom);

// The web-domain switch reads as on only while the style rules apply too.
inline bool webDomainSwitchOn(bool styleRulesEnabled, bool readWebDomain) {
    return styleRulesEnabled && readWebDomain;
}

}  // namespace velmar::library
