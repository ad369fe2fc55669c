/*
 * Defines the built-in dictation styles, looks a style up by its identifier and converts styles to
 * and from JSON. The instructions decide whether a style involves the language model, so usesAI
 * looks at their text and not at a flag. Lookup goes through the offered built-ins, then the
 * caller's custom styles, and ends at direct, so resolve yields a style for an unknown identifier
 * too.
 */
#include "core/policies/dictation_style.h"

#include "platform/text/text.h"

namespace velmar {

// The static local is built once on first call and lives until the program ends, so the returned
// reference may be kept. The other built-in styles work the same way.
const DictationStyle& DictationStyle::direct() {
    static const DictationStyle style{"direct", "Přímý přepis", "", true};
    return style;
}

const DictationStyle& DictationStyle::clean() {
    static const DictationStyle style{
        "clean", "Vyčistit",
        "Oprav pravopis, interpunkci a gramatiku. Odstraň výplňová slova (hele, jakoby, ehm, prostě, "
        "vlastně bez významu) a opakování. Vyřeš jednoznačné mluvené samoopravy (\"ve středu, teda ne, "
        "ve čtvrtek\" \u2192 \"ve čtvrtek\"). Zachovej členění na věty; nepřidávej odstavce ani nadpisy.",
        true};
    return style;
}

const DictationStyle& DictationStyle::email() {
    // The hyphen of the name is U+2011 so that the name never breaks.
    static const DictationStyle style{
        "email", "E\u2011mail",
        "Uprav pravopis, interpunkci a členění českého e-mailu. Oslovení a podpis použij jen tehdy, když "
        "byly nadiktovány; vyslovené jméno v podpisu zachovej. Zachovej tón i význam mluvčího, včetně "
        "expresivních slov. Nepřidávej informace, termíny, jména ani zdvořilostní fráze, které v diktátu "
        "nejsou.",
        true};
    return style;
}

const DictationStyle& DictationStyle::format() {
    static const DictationStyle style{
        "format", "Formátovat",
        "Proveď vše jako u čištění a navíc text rozděl do krátkých odstavců podle témat. Výčty převeď na "
        "odrážky, pokud je mluvčí zřetelně vyjmenovává. Žádné nadpisy, pokud je mluvčí sám neuvedl.",
        true};
    return style;
}

const DictationStyle& DictationStyle::bullets() {
    static const DictationStyle style{
        "bullets", "Odrážky",
        "Shrň obsah do stručných odrážek (jedna myšlenka na řádek, začínající pomlčkou). Zachovej všechna "
        "fakta, čísla, termíny a jména; nic nedomýšlej.",
        true};
    return style;
}

const std::vector<DictationStyle>& DictationStyle::builtins() {
    // The vector holds copies, so its elements equal direct(), clean() and email() but have other
    // addresses. Compare styles by value or identifier, not by pointer.
    static const std::vector<DictationStyle> styles{direct(), clean(), email()};
    return styles;
}

bool DictationStyle::usesAI() const {
    return !platform::text::trimmingWhitespaceAndNewlines(instructions).empty();
}

DictationStyle DictationStyle::resolve(std::string_view id, const std::vector<DictationStyle>& custom) {
    // Built-ins come first, so a custom style with the identifier "clean" is never returned.
    // "format" and "bullets" are not in this list, so a custom style may use those identifiers.
    for (const auto& style : builtins()) {
        if (style.id == id) return style;
    }
    // With duplicate identifiers the earlier entry wins.
    for (const auto& style : custom) {
        if (style.id == id) return style;
    }
    return direct();
}

void to_json(nlohmann::json& j, const DictationStyle& style) {
    j = nlohmann::json{
        {"id", style.id}, {"name", style.name}, {"instructions", style.instructions}, {"builtin", style.builtin}};
}

// at throws on a missing key and get on a wrong type. The fields are assigned one by one, so after
// an exception the style may be partly overwritten and should not be used.
void from_json(const nlohmann::json& j, DictationStyle& style) {
    style.id = j.at("id").get<std::string>();
    style.name = j.at("name").get<std::string>();
    style.instructions = j.at("instructions").get<std::string>();
    style.builtin = j.at("builtin").get<bool>();
}

}  // namespace velmar
