#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar {

// What is sent with a recognition session besides the audio: ordered facts
// about the dictation and the text around the cursor.
struct SessionContext {
    struct Field {
        std::string key;
        std::string value;

        bool operator==(const Field&) const = default;
    };

    // Longer surrounding texts are cut to this many characters.
    static constexpr std::size_t maxTextLength = 400;

    std::vector<Field> general;
    std::string text;

    SessionContext() = default;
    // Keeps only the first `maxTextLength` grapheme clusters of `text`.
    SessionContext(std::vector<Field> general, std::string_view text);

    bool operator==(const SessionContext&) const = default;
};

// {"general":[{"key":…,"value":…}],"text":…}; every key is required when
// decoding, and decoding goes through the cutting initialiser.
void to_json(nlohmann::json& j, const SessionContext::Field& field);
void from_json(const nlohmann::json& j, SessionContext::Field& field);
void to_json(nlohmann::json& j, const SessionContext& context);
void from_json(const nlohmann::json& j, SessionContext& context);

}  // namespace velmar
