#include <algorithm>
#include <cctype>
#include <iterator>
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

bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> SupabaseAccountClient::parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": the fixed form every server sends today.
    constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text.substr(25) != " GMT") {
        return std::nullopt;
    }
    const std::string_view day = text.substr(5, 2);
    const std::string_view year = text.substr(12, 4);
    const std::string_view time = text.substr(17, 8);
    const auto month = std::find(std::begin(months), std::end(months), text.substr(8, 3));
    if (month == std::end(months) || !digits(day) || !digits(year)) return std::nullopt;
    const int index = static_cast<int>(month - std::begin(months)) + 1;
    const std::string number = {static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10)};
    // The time's own form ("HH:MM:SS") is checked by the strict reader.
    return platform::parseIso8601Strict(std::string(year) + "-" + number + "-" + std::string(day) + "T" +
                                        std::string(time) + "Z");
}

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
