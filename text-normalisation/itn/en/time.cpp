#include "text-normalisation/itn/en/time.h"

#include <limits>
#include <vector>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::time {

namespace {

// Spoken and lettered forms; both may end the text, with or without a space before them.
constexpr std::string_view kZones[] = {"g m t", "gmt", "e s t", "est", "p s t",
                                       "pst",   "c s t", "cst", "m s t", "mst"};

struct PeriodSuffix {
    std::string_view suffix;
    std::string_view period;
    // Empty for the phrases: only spelled-out letters can be spoken in capitals.
    std::string_view capitals;
};

constexpr PeriodSuffix kPeriods[] = {
    {" a m", "a.m.", "A.M."},
    {" am", "a.m.", "A.M."},
    {" p m", "p.m.", "P.M."},
    {" pm", "p.m.", "P.M."},
    {" in the morning", "a.m.", ""},
    {" in the afternoon", "p.m.", ""},
    {" in the evening", "p.m.", ""},
};

constexpr std::string_view kHourWords[] = {"one", "two",   "three", "four",   "five",  "six",
                                           "seven", "eight", "nine", "ten", "eleven", "twelve"};

constexpr std::string_view kTensWords[] = {"twenty", "thirty", "forty", "fifty"};

constexpr std::string_view kOnesWords[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

template <std::size_t N>
bool is_one_of(const std::string_view (&words)[N], std::string_view word) {
    for (std::string_view w : words) {
        if (w == word) return true;
    }
    return false;
}

std::optional<std::int64_t> hour_word(std::string_view word) {
    for (std::size_t i = 0; i < std::size(kHourWords); ++i) {
        if (kHourWords[i] == word) return static_cast<std::int64_t>(i + 1);
    }
    return std::nullopt;
}

// Hours and minutes are 64-bit; a reading past that range is no clock number.
std::optional<std::int64_t> read(std::string_view words) {
    const auto n = cardinal::words_to_number(words);
    if (!n || *n > std::numeric_limits<std::int64_t>::max() || *n < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*n);
}

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

std::string_view strip_trailing(std::string_view text, std::string_view suffix) {
    while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return text;
}

bool all_letters_upper(std::string_view text) {
    for (char c : text) {
        if (c >= 'a' && c <= 'z') return false;
    }
    return true;
}

// The hour that "to" counts towards, less one on a twelve-hour dial. Hour zero has no
// such hour: it would be written "-1:45".
std::optional<std::int64_t> hour_before(std::int64_t hour) {
    if (hour < 1) return std::nullopt;
    return hour == 1 ? 12 : hour - 1;
}

// Minutes always take two digits; the hour is written as said ("5:30", "10:05").
std::string pad2(std::int64_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() < 2) digits.insert(0, "0");
    return digits;
}

struct Suffixes {
    std::string period;
    std::string zone;

    bool present() const { return !period.empty() || !zone.empty(); }
    std::string format(std::int64_t hour, std::int64_t minutes) const {
        return format_time(hour, minutes, period, zone);
    }
};

// "ten to five", "twenty minutes to six", and with a period or zone "meet ten to five p m".
std::optional<std::string> minutes_to_hour(std::string_view clock, std::string_view original,
                                           const Suffixes& suffixes, bool keep_leading_words) {
    const std::vector<std::string_view> pieces = split_at(clock, " to ");
    if (pieces.size() != 2) return std::nullopt;
    const auto hour = read(pieces[1]);
    if (!hour) return std::nullopt;
    std::string_view left = pieces[0];
    for (std::string_view unit : {" min", " mins", " minute", " minutes"}) left = strip_trailing(left, unit);
    const bool said_minutes = left.size() != pieces[0].size();
    if (const auto minutes = read(left)) {
        // Counts outside 1..59 ("seventy to six", "zero to five") would write "05:-10" or "04:60".
        const auto before = hour_before(*hour);
        if (!before || *minutes < 1 || *minutes > 59) return std::nullopt;
        // Without "minutes", a period or a zone, only the clock's usual counts before an hour of
        // the dial make a time: "ten to five", but "one to five", "three to two" and "ten to
        // twenty" are ranges and scores.
        const bool usual = *minutes == 5 || *minutes == 10 || *minutes == 20 || *minutes == 25;
        if (!said_minutes && !suffixes.present() && (!usual || *hour > 12)) return std::nullopt;
        return suffixes.format(*before, 60 - *minutes);
    }
    if (!suffixes.present() || !keep_leading_words) return std::nullopt;
    const std::vector<std::string_view> left_words = split_whitespace(left);
    if (left_words.size() < 2) return std::nullopt;
    const auto minutes = read(left_words.back());
    if (!minutes || *hour < 1 || *hour > 24 || *minutes < 1 || *minutes > 59) return std::nullopt;
    // The leading words are kept as spoken, in the input's casing.
    const std::vector<std::string_view> original_words = split_whitespace(original);
    const std::size_t kept = std::min(left_words.size() - 1, original_words.size());
    const std::vector<std::string_view> lead(original_words.begin(), original_words.begin() + kept);
    return join(lead, " ") + " " + suffixes.format(*hour_before(*hour), 60 - *minutes);
}

// "five thirty", "ten oh five", and a lone hour with a period or zone: "five p m".
std::optional<std::string> hour_and_minutes(std::string_view clock, const Suffixes& suffixes) {
    const std::vector<std::string_view> words = split_whitespace(clock);
    if (words.empty()) return std::nullopt;
    if (words.size() == 1) {
        if (!suffixes.present()) return std::nullopt;
        const auto hour = read(words[0]);
        if (!hour || *hour < 1 || *hour > 24) return std::nullopt;
        return suffixes.format(*hour, 0);
    }
    const auto hour = hour_word(words[0]);
    if (!hour) return std::nullopt;
    const std::vector<std::string_view> phrase(words.begin() + 1, words.end());
    std::optional<std::int64_t> minutes;
    if (phrase.size() == 1) {
        minutes = read(phrase[0]);
        if (minutes && *minutes >= 60) return std::nullopt;
        // Minutes below ten are said with "oh" ("five oh five"); "one five" and "three four"
        // are digits or two numbers, not 1:05 and 3:04.
        if (minutes && *minutes < 10) return std::nullopt;
    } else if (phrase.size() == 2 && (phrase[0] == "o" || phrase[0] == "oh")) {
        minutes = read(phrase[1]);
        if (minutes && *minutes >= 10) return std::nullopt;
    } else if (phrase.size() == 2 && is_one_of(kTensWords, phrase[0]) && is_one_of(kOnesWords, phrase[1])) {
        minutes = read(join(phrase, " "));
        if (minutes && *minutes > 59) return std::nullopt;
    }
    if (!minutes) return std::nullopt;
    // "ten thirty" alone is more often a number than a time.
    if (!suffixes.present() && *hour >= 10 && *minutes > 9) return std::nullopt;
    return suffixes.format(*hour, *minutes);
}

}  // namespace

std::string format_time(std::int64_t hour, std::int64_t minutes, std::string_view period, std::string_view zone) {
    std::string out = std::to_string(hour) + ":" + pad2(minutes);
    if (!period.empty()) {
        out += ' ';
        out += period;
    }
    if (!zone.empty()) {
        out += ' ';
        out += zone;
    }
    return out;
}

namespace {

std::optional<std::string> parse_time(std::string_view text, bool keep_leading_words) {
    const std::string_view t = trim(text);
    // ASCII lower-casing keeps every byte where it was, so suffix lengths apply to `t` as well.
    const std::string lower = ascii_lowercase(t);
    Suffixes suffixes;

    std::string_view rest = lower;
    for (std::string_view zone : kZones) {
        if (!rest.ends_with(zone)) continue;
        for (char c : t.substr(t.size() - zone.size())) {
            if (c != ' ') suffixes.zone.push_back(c);
        }
        rest = trim(rest.substr(0, rest.size() - zone.size()));
        break;
    }
    // `rest` starts where `t` does, so this is the same span as written.
    const std::string_view written = t.substr(0, rest.size());

    std::string_view clock = rest;
    if (rest.size() >= 4) {
        for (const PeriodSuffix& p : kPeriods) {
            if (!rest.ends_with(p.suffix)) continue;
            const bool capitals =
                !p.capitals.empty() && all_letters_upper(written.substr(written.size() - p.suffix.size()));
            suffixes.period = std::string(capitals ? p.capitals : p.period);
            clock = trim(rest.substr(0, rest.size() - p.suffix.size()));
            break;
        }
    }

    if (clock.starts_with("quarter past ")) {
        if (const auto hour = read(strip_leading(clock, "quarter past "))) return suffixes.format(*hour, 15);
    } else if (clock.starts_with("half past ")) {
        if (const auto hour = read(strip_leading(clock, "half past "))) return suffixes.format(*hour, 30);
    }
    if (clock.ends_with(" o'clock") || clock.ends_with(" oclock")) {
        if (const auto hour = read(strip_trailing(strip_trailing(clock, " o'clock"), " oclock"))) {
            return suffixes.format(*hour, 0);
        }
    }
    if (clock.starts_with("quarter to ")) {
        const auto hour = read(strip_leading(clock, "quarter to "));
        if (const auto before = hour ? hour_before(*hour) : std::nullopt) return suffixes.format(*before, 45);
    }
    if (clock.find(" to ") != std::string_view::npos) {
        if (auto time = minutes_to_hour(clock, t, suffixes, keep_leading_words)) return time;
    }
    return hour_and_minutes(clock, suffixes);
}

}  // namespace

std::optional<std::string> parse(std::string_view text) { return parse_time(text, true); }

std::optional<std::string> parse_clock(std::string_view text) { return parse_time(text, false); }

}  // namespace textproc::itn::en::time
