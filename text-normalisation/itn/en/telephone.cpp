/*
 * Writes spoken digit strings as telephone numbers, dotted addresses, labelled social security
 * numbers and codes that mix letters with numbers. parse folds the text to lower case and tries
 * these readings in a fixed order; once a spoken "dot" or an "ssn" label is found, that reader's
 * answer is final, even when it is none. The telephone path turns words into one digit string,
 * then groups it by length. Digits are kept as text throughout, so leading zeros survive.
 */
#include "text-normalisation/itn/en/telephone.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::telephone {

namespace {

using Words = std::vector<std::string_view>;

constexpr std::array<std::string_view, 10> kTeenWords = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                         "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> kTensWords = {"twenty", "thirty",  "forty",  "fifty",
                                                        "sixty",  "seventy", "eighty", "ninety"};
// "double" and "triple" are no digits themselves, but one of them is enough for parse to try a
// telephone reading.
constexpr std::array<std::string_view, 14> kPhoneWordsHead = {"zero", "one", "two",   "three", "four",   "five",  "six",
                                                              "seven", "eight", "nine", "oh", "o", "double", "triple"};
constexpr std::array<std::string_view, 10> kScaleWords = {"hundred", "thousand", "lakh",        "crore",       "million",
                                                          "billion", "trillion", "quadrillion", "quintillion", "sextillion"};
constexpr std::array<std::string_view, 8> kHardwareWords = {"rx", "rtx", "gtx", "amd", "cpu", "gpu", "usb", "hdmi"};

// Compares exactly, so the caller has to pass a lower-case word.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word) {
    return std::find(set.begin(), set.end(), word) != set.end();
}

bool is_phone_word(std::string_view word) {
    const std::string lower = ascii_lowercase(word);
    return contains(kPhoneWordsHead, lower) || contains(kTeenWords, lower) || contains(kTensWords, lower);
}

std::optional<__int128> read_cardinal(std::string_view words) { return cardinal::words_to_number(words); }

// Reads two neighbouring words as one number, "twenty" and "five" as 25; none when they do not
// form one.
std::optional<__int128> read_pair(std::string_view first, std::string_view second) {
    return read_cardinal(std::string(first) + " " + std::string(second));
}

std::string repeated(const std::string& digits, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += digits;
    return out;
}

// Needs at least one digit, because substr(3) on an empty string would throw;
// phone_words_to_digits guarantees that by returning none for an empty result.
std::string group_digits(const std::string& d) {
    const std::size_t n = d.size();
    switch (n) {
        case 1:
        case 2:
        case 3:
            return d;
        case 7:
            return d.substr(0, 3) + "-" + d.substr(3);
        case 10:
            return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
        case 11:
            return d.substr(0, 1) + " " + d.substr(1, 3) + "-" + d.substr(4, 3) + "-" + d.substr(7);
        default:
            break;
    }
    // Lengths 4 to 6, 8 and 9 are split after the third digit, so 12345678 becomes 123-45678.
    if (n < 12) return d.substr(0, 3) + "-" + d.substr(3);
    // From 12 digits on, n - 11 is at least 1, so the unsigned subtraction cannot wrap:
    // 123456789012 becomes "123 4567 8 9012".
    return d.substr(0, 3) + " " + d.substr(3, 4) + " " + d.substr(7, n - 11) + " " + d.substr(n - 4);
}

// The word after "double" written twice ("double five" → "55", "double twenty" → "2020");
// false when it is no number.
bool append_doubled(std::string_view next, std::string& digits) {
    if (const auto digit = digit_word_char(next)) {
        digits += repeated(std::string(1, *digit), 2);
        return true;
    }
    // Reached only when `next` is no single digit, so "double twenty" repeats the whole value.
    if (const auto value = read_cardinal(next)) {
        digits += repeated(int128_to_string(*value), 2);
        return true;
    }
    return false;
}

// "one nine two dot one six eight dot zero dot one" → "192.168.0.1".
std::optional<std::string> ip_address(std::string_view t) {
    std::vector<std::string> octets;
    for (std::string_view piece : split_at(t, " dot ")) {
        const Words words = split_whitespace(piece);
        if (words.empty()) return std::nullopt;
        std::string digits;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string_view word = words[i];
            const bool has_next = i + 1 < words.size();
            if (word == "double" && has_next && append_doubled(words[i + 1], digits)) {
                ++i;
                continue;
            }
            // Single digits go first so that "one six eight" is appended digit by digit. A pair is
            // tried only for other words, where "twenty five" must give 25 and not 205.
            if (const auto digit = digit_word_char(word)) {
                digits.push_back(*digit);
            } else if (const auto pair = has_next ? read_pair(word, words[i + 1]) : std::nullopt) {
                digits += int128_to_string(*pair);
                ++i;
            } else if (const auto value = read_cardinal(word)) {
                digits += int128_to_string(*value);
            }
        }
        if (digits.empty()) return std::nullopt;
        octets.push_back(std::move(digits));
    }
    // Two parts are enough, so "one dot two" gives "1.2".
    if (octets.size() < 2) return std::nullopt;
    return join(octets, ".");
}

// "ssn one two three four five six seven eight nine" → "ssn is 123-45-6789".
std::optional<std::string> social_security_number(std::string_view written, std::string_view t, std::size_t at) {
    // `t` is an ASCII-folded copy of `written`, so the label can be cut from the text as written.
    const std::string_view label = written.substr(at, 3);
    std::string_view after = trim_start(t.substr(at + 3));
    // The output adds its own "is", so a spoken one is removed to avoid writing it twice.
    if (after.starts_with("is ")) after.remove_prefix(3);
    const auto digits = phone_words_to_digits(after);
    if (!digits || digits->size() < 9) return std::nullopt;
    // Groups of 3, 2 and 4 digits; the size check above makes all three substr calls valid.
    const std::string number = digits->substr(0, 3) + "-" + digits->substr(3, 2) + "-" + digits->substr(5, 4);
    std::string out;
    if (at > 0) out = std::string(trim(t.substr(0, at))) + " ";
    return out + std::string(label) + " is " + number;
}

// "o" is left out because it is said for zero, so it has to count as a number word and not as a
// letter.
bool is_single_letter(std::string_view word) {
    return word.size() == 1 && is_ascii_letter(word[0]) && word != "o" && word != "O";
}

bool is_number_word(std::string_view lower) {
    return digit_word_char(lower).has_value() || is_teen_word(lower) || is_tens_word(lower);
}

// "r t x forty ninety" → "RTX 4090", "seven two seven b" → "727b".
std::optional<std::string> letter_number_code(std::string_view text) {
    const Words words = split_whitespace(text);
    if (words.size() < 2) return std::nullopt;
    // `lower` runs parallel to `words`: the folded copy is for matching, the original for words
    // written back unchanged.
    std::vector<std::string> lower;
    lower.reserve(words.size());
    for (std::string_view word : words) lower.push_back(ascii_lowercase(word));
    const bool has_letter = std::any_of(words.begin(), words.end(), is_single_letter);
    const bool has_number = std::any_of(lower.begin(), lower.end(), [](const std::string& w) { return is_number_word(w); });
    if (!has_letter || !has_number) return std::nullopt;
    // A code that starts with a digit word and holds nothing but letters and numbers is written
    // without spaces: "seven two seven b" → "727b". "r t x forty ninety" starts with a letter, so
    // its parts are spaced.
    bool run_together = digit_word_char(lower[0]).has_value();
    for (std::size_t i = 0; i < words.size() && run_together; ++i) {
        run_together = is_single_letter(words[i]) || is_number_word(lower[i]);
    }

    std::string out;
    std::string run;
    bool last_was_number = false;
    const auto ends_in_space = [&out] { return !out.empty() && out.back() == ' '; };
    // Writes the letters collected so far. A run right after a number joins it, so "r t x forty
    // ninety t i" gives "RTX 4090ti".
    const auto flush_run = [&] {
        if (run.empty()) return;
        const bool spaced = !run_together && !last_was_number;
        if (spaced && !out.empty() && !ends_in_space()) out += ' ';
        out += is_hardware_word(run) ? ascii_uppercase(run) : run;
        // A lone "x" takes no space after it, so "x one" becomes "x1".
        if (spaced && run != "x") out += ' ';
        run.clear();
        last_was_number = false;
    };
    const auto add_number = [&](__int128 value) {
        out += int128_to_string(value);
        last_was_number = true;
    };

    for (std::size_t i = 0; i < words.size(); ++i) {
        if (is_single_letter(words[i])) {
            run += lower[i];
            continue;
        }
        // The letters must be written before the number or word that follows them, or the order
        // would be reversed.
        flush_run();
        const std::string& word = lower[i];
        if (i + 1 < words.size()) {
            const std::string& next = lower[i + 1];
            const auto first = read_cardinal(word);
            const auto second = read_cardinal(next);
            if (is_tens_word(word) && is_tens_word(next)) {
                // Two tens words form a four-digit model number: 40 / 10 * 1000 + 90 = 4090. The
                // dereferences here and below rely on the cardinal reader knowing every word of
                // the tens and teen tables.
                add_number(*first / 10 * 1000 + *second);
                ++i;
                continue;
            }
            if (is_teen_word(word) && is_tens_word(next)) {
                // "nineteen eighty" is 19 * 100 + 80 = 1980.
                add_number(*first * 100 + *second);
                ++i;
                continue;
            }
            if (is_tens_word(word)) {
                // The pair is taken only when the second word raises the value, as in "forty five"
                // → 45. Otherwise the tens word stands alone and the next word gets its own turn.
                if (const auto both = read_pair(word, next); both && *both > *first) {
                    add_number(*both);
                    ++i;
                    continue;
                }
            }
        }
        if (const auto digit = digit_word_char(word)) {
            // No space is added between numbers, so successive digit words run together as 727.
            add_number(*digit - '0');
        } else if (const auto value = read_cardinal(word); value && *value >= 10 && *value <= 99) {
            add_number(*value);
        } else {
            if (!out.empty() && !ends_in_space()) out += ' ';
            out += words[i];
            last_was_number = false;
        }
    }
    // Letters at the end of the text have no later word to trigger the write, as with the "b" of
    // "727b".
    flush_run();
    // The space after a run of letters separates it from what follows; at the end it separates nothing.
    if (ends_in_space()) out.pop_back();
    // Output equal to the input counts as no match, which lets parse go on to the telephone
    // reading.
    if (out.empty() || out == text) return std::nullopt;
    return out;
}

}  // namespace

bool is_teen_word(std::string_view word) { return contains(kTeenWords, ascii_lowercase(word)); }

bool is_tens_word(std::string_view word) { return contains(kTensWords, ascii_lowercase(word)); }

bool is_hardware_word(std::string_view word) { return contains(kHardwareWords, ascii_lowercase(word)); }

std::optional<char> digit_word_char(std::string_view word) {
    // The word is folded here, so callers may pass any casing. The cast gives a digit character
    // only for values 0 to 9.
    const auto digit = cardinal::digit_word(ascii_lowercase(word));
    if (!digit) return std::nullopt;
    return static_cast<char>('0' + *digit);
}

bool has_scale_word(std::string_view text) {
    for (std::string_view word : split_whitespace(text)) {
        if (contains(kScaleWords, ascii_lowercase(word))) return true;
    }
    return false;
}

std::optional<std::string> phone_words_to_digits(std::string_view words_text) {
    const std::string lower = ascii_lowercase(words_text);
    const Words words = split_whitespace(lower);
    if (words.empty()) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool has_next = i + 1 < words.size();
        if (word == "double" && has_next && append_doubled(words[i + 1], digits)) {
            ++i;
            continue;
        }
        if (word == "triple" && has_next) {
            // "triple" works with single digit words only. Before any other word this branch is
            // skipped and "triple" is handled like an ordinary word.
            if (const auto digit = digit_word_char(words[i + 1])) {
                digits += repeated(std::string(1, *digit), 3);
                ++i;
                continue;
            }
        }
        if (const auto digit = digit_word_char(word)) {
            digits.push_back(*digit);
        } else if (const auto n = read_cardinal(word)) {
            const auto m = has_next ? read_pair(word, words[i + 1]) : std::nullopt;
            // "twenty five" reads as 25, which differs from 20, so both words are used up. If the
            // pair is worth no more than its first word, only that word is consumed.
            if (m && *m != *n) {
                digits += int128_to_string(*m);
                ++i;
            } else {
                digits += int128_to_string(*n);
            }
        }
    }
    // Words that read as no number add nothing to the string, so text without any digits ends here
    // as none.
    if (digits.empty()) return std::nullopt;
    return digits;
}

std::optional<std::string> format_phone_number(std::string_view text) {
    const std::string lower = ascii_lowercase(trim(text));
    std::string_view number = lower;
    std::string code;
    const bool plus = number.starts_with("plus ");
    if (plus) {
        const Words words = split_whitespace(number.substr(5));
        std::size_t used = 0;
        // Tried before the single words, because "plus forty four" would otherwise give code 40
        // and push the four into the number.
        if (words.size() >= 2 && is_tens_word(words[0])) {
            if (const auto value = read_pair(words[0], words[1]); value && *value >= 10 && *value <= 999) {
                code = int128_to_string(*value);
                used = 2;
            }
        }
        if (used == 0 && !words.empty()) {
            if (const auto digit = digit_word_char(words[0])) {
                code.push_back(*digit);
                used = 1;
                // A second digit word also belongs to the code: "plus four four" followed by the
                // number gives "+44".
                if (words.size() >= 2) {
                    if (const auto second = digit_word_char(words[1])) {
                        code.push_back(*second);
                        used = 2;
                    }
                }
            } else if (is_tens_word(words[0])) {
                if (const auto value = read_cardinal(words[0]); value && *value >= 10 && *value <= 99) {
                    code = int128_to_string(*value);
                    used = 1;
                }
            }
        }
        std::string rest;
        if (used > 0) {
            const Words remaining(words.begin() + static_cast<std::ptrdiff_t>(used), words.end());
            rest = join(remaining, " ");
        }
        if (used > 0) {
            const auto digits = phone_words_to_digits(rest);
            // A code with nothing after it leaves `rest` empty, and the whole text is declined.
            if (!digits) return std::nullopt;
            return "+" + code + " " + group_digits(*digits);
        }
    }
    const auto digits = phone_words_to_digits(number);
    if (!digits) return std::nullopt;
    // Without a "plus", one or two digits are an ordinary number: "twenty five" is declined here.
    if (!plus && digits->size() <= 2) return std::nullopt;
    return group_digits(*digits);
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view written = trim(text);
    // ASCII folding keeps byte positions, so a cut found in `t` is a cut in `written` too.
    const std::string lower = ascii_lowercase(written);
    const std::string_view t = lower;
    // A comma or a spoken decimal point rules out all the readings below, so "one point five" is
    // not run together as 15.
    if (t.find(',') != std::string_view::npos || t.find(" point ") != std::string_view::npos) return std::nullopt;
    if (t.find(" dot ") != std::string_view::npos) return ip_address(t);
    if (const std::size_t at = t.find("ssn"); at != std::string_view::npos) {
        return social_security_number(written, t, at);
    }
    // Has to come before the telephone reading, which keeps digits only and would drop the "b" of
    // "seven two seven b". It gets the text in its own casing, since unmatched words are copied
    // from it.
    if (auto code = letter_number_code(text)) return code;
    const Words words = split_whitespace(t);
    if (std::any_of(words.begin(), words.end(), is_phone_word)) {
        // "and" joins two numbers; no telephone number is said with it ("five and ten" is no 510).
        if (has_scale_word(t) || std::find(words.begin(), words.end(), "and") != words.end()) return std::nullopt;
        // `t` is already trimmed and folded; format_phone_number repeats both steps because it can
        // be called on its own.
        return format_phone_number(t);
    }
    return std::nullopt;
}

}  // namespace textproc::itn::en::telephone
