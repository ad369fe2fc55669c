/*
 * Prepares frames for the log. redactedFrame() parses the text, has redactMembers() replace
 * credential values in place throughout the tree, and writes it out again. The ordered JSON type
 * keeps members in their original order, so the logged frame still reads like the one sent.
 */
#include "core/wire/frame_redaction.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "platform/net/http_headers.h"
#include "platform/net/redaction.h"

namespace velmar {
namespace {

// Not "key": context facts are {"key":…,"value":…}.
constexpr std::array<std::string_view, 8> secretMembers{"api_key", "apikey", "access_token", "token",
                                                        "client_secret", "secret", "password", "authorization"};

bool isSecretMember(std::string_view name) {
    // The same ASCII-case-blind comparison as header names.
    return std::ranges::any_of(secretMembers, [&](std::string_view s) { return platform::sameHeaderName(name, s); });
}

void redactMembers(nlohmann::ordered_json& value) {
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            // The whole value is replaced, even an object or array, without looking inside it.
            // Null stays visible, which shows that no credential was set.
            if (isSecretMember(name) && !member.is_null()) member = platform::kRedacted;
            else redactMembers(member);
        }
    } else if (value.is_array()) {
        for (auto& element : value) redactMembers(element);
    }
}

}  // namespace

std::string redactedFrame(std::string_view text) {
    if (text.empty()) return {};
    // The last argument turns parse exceptions off; a failure comes back as a discarded value
    // instead.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
    if (value.is_discarded()) return "<" + std::to_string(text.size()) + " bytes of text>";
    redactMembers(value);
    return value.dump();
}

std::string describedBinaryFrame(std::size_t byteCount) {
    return "<" + std::to_string(byteCount) + " bytes of binary>";
}

}  // namespace velmar
