#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar {

// How a dictated text should finally read: a name and Czech instructions
// for the language model. A style without instructions never involves it.
struct DictationStyle {
    std::string id;            // what the settings and style rules refer to
    std::string name;          // Czech name shown to the user
    std::string instructions;  // empty for a style that needs no model
    bool builtin = false;      // comes with the application

    bool operator==(const DictationStyle&) const = default;

    // Built-in styles. format and bullets are not offered (not in builtins)
    // but their identifiers are known to paragraph splitting.
    static const DictationStyle& direct();
    static const DictationStyle& clean();
    static const DictationStyle& email();
    static const DictationStyle& format();
    static const DictationStyle& bullets();
    // direct, clean, email: the styles offered and searched first by resolve.
    static const std::vector<DictationStyle>& builtins();

    // True when the instructions hold more than white space and line breaks.
    bool usesAI() const;

    // The built-in style with this identifier (exact match), else the first
    // custom one, else direct.
    static DictationStyle resolve(std::string_view id, const std::vector<DictationStyle>& custom);
};

// {"id","name","instructions","builtin"}: all four written, all four
// required with the right type when reading.
void to_json(nlohmann::json& j, const DictationStyle& style);
void from_json(const nlohmann::json& j, DictationStyle& style);

}  // namespace velmar
