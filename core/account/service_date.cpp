#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"

namespace velmar {
namespace {

using Date = std::chrono::system_clock::time_point;

// The internet date-time with a fraction of the seconds: the whole seconds end at a fixed
// place, the fraction sits between them and the zone. Digits past the clock's resolution
// are dropped.
std::optional<Date> parseWithFraction(std::string_view text) {
    constexpr std::size_t secondsEnd = 19;  // "YYYY-MM-DDTHH:MM:SS"
    if (text.size() <= secondsEnd || text[secondsEnd] != '.') {
        return std::nullopt;
    }
    std::size_t end = secondsEnd + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    const std::string_view fraction = text.substr(secondsEnd + 1, end - secondsEnd - 1);
    if (fraction.empty()) {
        return std::nullopt;
    }
    std::string whole(text.substr(0, secondsEnd));
    whole += text.substr(end);
    const std::optional<Date> date = platform::parseIso8601Strict(whole);
    if (!date) {
        return std::nullopt;
    }
    std::int64_t nanoseconds = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        nanoseconds = nanoseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    return platform::clampedDate(
        *date + std::chrono::floor<Date::duration>(std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace

std::chrono::system_clock::time_point SupabaseAccountClient::parseServiceDate(const nlohmann::json& value) {
    // Not a string: the JSON library's own type error.
    const std::string text = value.get<std::string>();
    if (const std::optional<Date> date = parseWithFraction(text)) {
        return *date;
    }
    if (const std::optional<Date> date = platform::parseIso8601Strict(text)) {
        return *date;
    }
    throw TavrinError::message("Neplatné datum: " + text);
}

}  // namespace velmar
