/*
 * Turns a written clock time into words by working from the end of the text inwards. parse
 * lower-cases the text, takes off a zone and then a day period, and passes what is left to
 * body_words, which needs to know whether a period was found. The period and zone are then put
 * back in their spoken form. A text with neither suffix that is no clock time gets a last try as a
 * ratio.
 */
#include "text-normalisation/tn/en/time.h"

#include <array>
#include <utility>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::time {
namespace {

// Written suffix (lower case) → spoken zone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> TIME_ZONES = {{
    {"e.s.t", "EST"}, {"est", "EST"},
    {"p.s.t", "PST"}, {"pst", "PST"},
    {"c.s.t", "CST"}, {"cst", "CST"},
    {"m.s.t", "MST"}, {"mst", "MST"},
    {"g.m.t", "GMT"}, {"gmt", "GMT"},
    {"u.t.c", "UTC"}, {"utc", "UTC"},
}};

// Longest first, so that "a.m." is not read as "a.m" plus a stray ".".
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> DAY_PERIODS = {{
    {"a.m.", "AM"}, {"p.m.", "PM"},
    {"a.m", "AM"}, {"p.m", "PM"},
    {"am", "AM"}, {"pm", "PM"},
}};

// Only 1 takes the singular, so zero is plural: "zero minutes".
std::string unit_words(std::uint32_t value, std::string_view unit) {
    std::string words = number_to_words(value);
    words += ' ';
    words += unit;
    if (value != 1) words += 's';
    return words;
}

// Every part between the colons as a number, or nothing when one is no plain digit run. Minutes
// and seconds are written with two digits: "1:1" is a ratio, not a time.
std::optional<std::vector<std::uint32_t>> colon_fields(std::string_view body) {
    std::vector<std::uint32_t> fields;
    for (std::string_view part : split_and_trim(body, U':')) {
        // The first field is exempt from the two-digit rule because nothing has been collected
        // yet: "9:05" passes, "9:5" does not.
        if (!fields.empty() && trim(part).size() != 2) return std::nullopt;
        auto value = parse_time_number(part);
        if (!value) return std::nullopt;
        fields.push_back(*value);
    }
    return fields;
}

std::optional<std::string> body_words(std::string_view body, bool has_period) {
    if (body.find(':') != std::string_view::npos) {
        const auto fields = colon_fields(body);
        if (!fields) return std::nullopt;
        const auto& f = *fields;
        if (f.size() == 2) {
            if (f[0] > 23 || f[1] > 59) return std::nullopt;
            // A day period rules out "o'clock": "3:00" is "three o'clock", but "3:00 pm" is "three
            // PM".
            return time_words(f[0], f[1], !has_period);
        }
        if (f.size() == 3) {
            if (f[0] > 23 || f[1] > 59 || f[2] > 59) return std::nullopt;
            // Units of zero are spoken too: "1:00:00" is "one hour zero minutes and zero seconds".
            return unit_words(f[0], "hour") + ' ' + unit_words(f[1], "minute") + " and " +
                   unit_words(f[2], "second");
        }
        return std::nullopt;
    }
    // Without a colon a bare number is only a time when a day period says so.
    if (!has_period) return std::nullopt;
    // Only the first dot splits. In "9.30.15 am" the minute part would be "30.15", which is no
    // digit run, so the text is refused.
    if (const auto dot = body.find('.'); dot != std::string_view::npos) {
        const auto hour = parse_time_number(body.substr(0, dot));
        const auto minute = parse_time_number(body.substr(dot + 1));
        if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
        return time_words(*hour, *minute, false);
    }
    const auto hour = parse_time_number(body);
    if (!hour || *hour > 23) return std::nullopt;
    return number_to_words(*hour);
}

// Two numbers around one colon whose right side is not written as minutes are a ratio: "a 1:1
// match", "16:9". "24:00" and "3:60" are clock-shaped and stay unread.
std::optional<std::string> ratio_words(std::string_view body) {
    const std::size_t colon = body.find(':');
    if (colon == std::string_view::npos || body.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view left = body.substr(0, colon);
    const std::string_view right = body.substr(colon + 1);
    if (right.size() == 2 || !all_ascii_digits(left) || !all_ascii_digits(right)) return std::nullopt;
    // This also refuses an empty side, as in ":5", and a number beyond 32 bits.
    const auto a = parse_time_number(left);
    const auto b = parse_time_number(right);
    if (!a || !b) return std::nullopt;
    return number_to_words(*a) + " to " + number_to_words(*b);
}

}  // namespace

// The ranges are not checked here; body_words does so before it calls. Minutes below ten get "oh",
// so 9 and 5 give "nine oh five".
std::string time_words(std::uint32_t hour, std::uint32_t minute, bool allow_oclock) {
    std::string words = number_to_words(hour);
    if (minute >= 10) {
        words += ' ';
        words += number_to_words(minute);
    } else if (minute >= 1) {
        words += " oh ";
        words += number_to_words(minute);
    } else if (allow_oclock) {
        words += " o'clock";
    }
    return words;
}

std::optional<std::uint32_t> parse_time_number(std::string_view text) {
    text = trim(text);
    if (text.empty() || !all_ascii_digits(text)) return std::nullopt;
    // Wider than the result so that the limit can be tested after each digit: the value is at most
    // UINT32_MAX before a step, and ten times that plus nine still fits 64 bits. 4294967296 is
    // refused, and leading zeros are harmless.
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string> parse(std::string_view text) {
    // Owns the characters that `rest` points into, so it must live as long as `rest`. Lower case
    // is needed because both suffix tables are written that way.
    const std::string lowered = unicode_lowercase(trim(text));
    std::string_view rest = lowered;

    std::string_view zone;
    for (const auto& [suffix, spoken] : TIME_ZONES) {
        if (rest.ends_with(suffix)) {
            zone = spoken;
            rest.remove_suffix(suffix.size());
            break;
        }
    }

    // The zone stands last and has to go first: "9am est" becomes "9am ", and only once the space
    // is trimmed does the text end in "am".
    rest = trim_end(rest);
    std::string_view period;
    for (const auto& [form, spoken] : DAY_PERIODS) {
        if (rest.ends_with(form)) {
            period = spoken;
            rest.remove_suffix(form.size());
            break;
        }
    }

    auto words = body_words(trim(rest), !period.empty());
    // A suffix marks the text as a time, so "1:1 pm" is refused, not read as a ratio. A zone alone
    // does not make a bare number a time either: "9 est" yields nothing.
    if (!words && period.empty() && zone.empty()) return ratio_words(trim(rest));
    if (!words) return std::nullopt;
    if (!period.empty()) {
        *words += ' ';
        *words += period;
    }
    if (!zone.empty()) {
        *words += ' ';
        *words += zone;
    }
    return words;
}

}  // namespace textproc::tn::en::time
