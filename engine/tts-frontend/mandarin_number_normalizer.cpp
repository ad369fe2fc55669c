#include "engine/tts-frontend/mandarin_number_normalizer.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include <unicode/uchar.h>

#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox::MandarinNumberNormalizer {
namespace {

using platform::Regex;

constexpr std::array<std::string_view, 10> hanziDigits = {
    "零", "一", "二", "三", "四", "五", "六", "七", "八", "九",
};
constexpr std::array<std::string_view, 4> groupUnits = {"", "万", "亿", "兆"};

using Transform = std::string (*)(const std::vector<std::string>& captures);

struct NumberRule {
    std::shared_ptr<const Regex> pattern;
    Transform transform;
};

// The patterns are part of the program, so a bad one is a fault of the build: stop at once
// rather than let a half-working normaliser speak.
std::shared_ptr<const Regex> compileRulePattern(std::string_view pattern) {
    try {
        return Regex::compileFixed(pattern);
    } catch (const std::logic_error&) {
        std::fprintf(stderr, "MandarinNumberNormalizer: invalid regex %.*s\n",
                     static_cast<int>(pattern.size()), pattern.data());
        std::abort();
    }
}

// Optional sign, then ASCII digits only, within the signed 64-bit range.
std::optional<int64_t> parseSignedInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<int64_t>(magnitude);
    // −2^63 has no positive counterpart, so build it without negating a signed value.
    return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

std::string hanziForMagnitude(uint64_t value) {
    if (value == 0) return std::string(hanziDigits[0]);
    std::vector<int> groups;  // lowest first
    groups.push_back(static_cast<int>(value % 10000));
    for (uint64_t rest = value / 10000; rest > 0; rest /= 10000) {
        groups.push_back(static_cast<int>(rest % 10000));
    }
    if (groups.size() > groupUnits.size()) return hanziForDigits(std::to_string(value));
    std::string out;
    bool gapBefore = false;
    for (std::size_t i = groups.size(); i-- > 0;) {
        const int group = groups[i];
        if (group == 0) {
            gapBefore = !out.empty();
            continue;
        }
        // A run of zeros inside the number is spoken once as 零, also when a whole group of
        // zeros stands before a group that itself starts with its thousands digit.
        if (!out.empty() && (group < 1000 || gapBefore)) out += hanziDigits[0];
        out += hanziForGroup(group, out.empty());
        out += groupUnits[i];
        gapBefore = false;
    }
    return out;
}

std::string applyRule(const NumberRule& rule, const std::u16string& text) {
    const std::vector<platform::RegexMatch> found =
        rule.pattern->matches(std::u16string_view(text));
    if (found.empty()) return platform::toUtf8(text);
    std::u16string out;
    out.reserve(text.size());
    int64_t cursor = 0;
    std::vector<std::string> captures;
    for (const platform::RegexMatch& match : found) {
        const platform::Utf16Range range = match.range();
        out.append(text, static_cast<std::size_t>(cursor),
                   static_cast<std::size_t>(range.location - cursor));
        captures.clear();
        for (std::size_t slot = 0; slot < match.groups.size(); ++slot) {
            captures.push_back(match.groupUtf8(text, slot));
        }
        platform::appendUtf16(out, rule.transform(captures));
        cursor = range.end();
    }
    out.append(text, static_cast<std::size_t>(cursor), std::u16string::npos);
    return platform::toUtf8(out);
}

// The digits of a telephone number one by one; the dashes between its groups are not said.
std::string telephoneDigits(const std::string& number) {
    std::string digits;
    for (const char c : number) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return hanziForDigits(digits);
}

// Capture slots a rule names always exist (the pattern has them), so indexing is safe.
std::string dateReading(const std::vector<std::string>& g) {
    return hanziForDigits(g[1]) + "年" + hanziForIntegerText(g[2]) + "月" +
           hanziForIntegerText(g[3]) + "日";
}

// A pattern that opens on a digit run is tried only where a run starts ("(?<!\d)"): tried inside
// the run it would scan the rest of it again at every digit, and it matches there only where it
// also matches from the run's start.
const std::vector<NumberRule>& numberRules() {
    static const std::vector<NumberRule> rules = [] {
        std::vector<NumberRule> r;
        auto add = [&r](std::string_view pattern, Transform transform) {
            r.push_back({compileRulePattern(pattern), transform});
        };
        // Telephone numbers are said digit by digit: after a word that names one, and an
        // eleven-digit mobile number (13812345678) wherever it stands.
        add(R"(((?:电话|手机|号码|热线|拨打|致电|联系方式)(?:号码)?[是为：:]?\s*)(\d[\d-]{4,}\d)(?!\d))",
            [](const std::vector<std::string>& g) { return g[1] + telephoneDigits(g[2]); });
        add(R"((?<!\d)(1[3-9]\d{9})(?!\d))", [](const std::vector<std::string>& g) { return telephoneDigits(g[1]); });
        add(R"((\d{4})年(\d{1,2})月(\d{1,2})[日号])", dateReading);
        add(R"((\d{4})年(\d{1,2})月)", [](const std::vector<std::string>& g) {
            return hanziForDigits(g[1]) + "年" + hanziForIntegerText(g[2]) + "月";
        });
        add(R"((\d{4})[-/](\d{1,2})[-/](\d{1,2})\b)", dateReading);
        add(R"((\d{4})年)",
            [](const std::vector<std::string>& g) { return hanziForDigits(g[1]) + "年"; });
        add(R"((\d{1,2}):(\d{2}):(\d{2}))", [](const std::vector<std::string>& g) {
            return hanziForIntegerText(g[1]) + "点" + hanziForIntegerText(g[2]) + "分" +
                   hanziForIntegerText(g[3]) + "秒";
        });
        add(R"((\d{1,2}):(\d{2}))", [](const std::vector<std::string>& g) {
            return hanziForIntegerText(g[1]) + "点" + hanziForIntegerText(g[2]) + "分";
        });
        add(R"([¥￥](\d+(?:\.\d+)?))",
            [](const std::vector<std::string>& g) { return hanziForDecimal(g[1]) + "元"; });
        add(R"(\$(\d+(?:\.\d+)?))",
            [](const std::vector<std::string>& g) { return hanziForDecimal(g[1]) + "美元"; });
        add(R"(€(\d+(?:\.\d+)?))",
            [](const std::vector<std::string>& g) { return hanziForDecimal(g[1]) + "欧元"; });
        add(R"(£(\d+(?:\.\d+)?))",
            [](const std::vector<std::string>& g) { return hanziForDecimal(g[1]) + "英镑"; });
        add(R"((?<!\d)(\d+(?:\.\d+)?)%)", [](const std::vector<std::string>& g) {
            return "百分之" + hanziForDecimal(g[1]);
        });
        add(R"((?<!\d)(\d+)/(\d+))", [](const std::vector<std::string>& g) {
            return hanziForIntegerText(g[2]) + "分之" + hanziForIntegerText(g[1]);
        });
        add(R"((?<!\d)\d+\.\d+)", [](const std::vector<std::string>& g) { return hanziForDecimal(g[0]); });
        add(R"(\d+)", [](const std::vector<std::string>& g) { return hanziForIntegerText(g[0]); });
        return r;
    }();
    return rules;
}

}  // namespace

std::string normalize(std::string_view text) {
    std::string current(text);
    for (const NumberRule& rule : numberRules()) {
        current = applyRule(rule, platform::toUtf16(current));
    }
    return current;
}

std::string hanziForIntegerText(std::string_view text) {
    if (text.empty()) return std::string();
    const std::optional<int64_t> value = parseSignedInteger(text);
    if (!value) return std::string(text);
    return hanziForInteger(*value);
}

std::string hanziForInteger(int64_t value) {
    if (value >= 0) return hanziForMagnitude(static_cast<uint64_t>(value));
    // Negating in unsigned arithmetic keeps −2^63 defined: its magnitude only fits unsigned.
    return "负" + hanziForMagnitude(uint64_t{0} - static_cast<uint64_t>(value));
}

std::string hanziForGroup(int group, bool leading) {
    if (group <= 0 || group > 9999) return std::string();
    const int a = group / 1000;
    const int b = group / 100 % 10;
    const int c = group / 10 % 10;
    const int d = group % 10;
    auto D = [](int x) { return hanziDigits[static_cast<std::size_t>(x)]; };
    std::string out;
    auto afterTens = [&] {
        if (d > 0) out += D(d);
    };
    auto afterHundreds = [&] {
        if (c > 0) {
            out += D(c);
            out += "十";
            afterTens();
        } else if (d > 0) {
            out += "零";
            out += D(d);
        }
    };
    if (a > 0) {
        out += D(a);
        out += "千";
        if (b > 0) {
            out += D(b);
            out += "百";
        } else if (c > 0) {
            // The missing hundreds are read as one zero before the tens.
            out += "零";
        }
        afterHundreds();
    } else if (b > 0) {
        out += D(b);
        out += "百";
        afterHundreds();
    } else if (c > 0) {
        if (!(leading && c == 1)) out += D(c);
        out += "十";
        afterTens();
    } else {
        out += D(d);
    }
    return out;
}

std::string hanziForDigits(std::string_view text) {
    std::string out;
    for (char32_t scalar : platform::text::scalars(text)) {
        if (scalar == U'-') {
            out += "负";
        } else if (scalar == U'.') {
            out += "点";
        } else {
            const double numeric = u_getNumericValue(static_cast<UChar32>(scalar));
            const bool wholeDigit = numeric >= 0 && numeric <= 9 &&
                                    numeric == static_cast<double>(static_cast<int>(numeric));
            if (wholeDigit) {
                out += hanziDigits[static_cast<std::size_t>(numeric)];
            }
        }
    }
    return out;
}

std::string hanziForDecimal(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view integerPart = text.substr(0, dot);
    const std::optional<int64_t> value = parseSignedInteger(integerPart);
    const std::string integerReading =
        value ? hanziForInteger(*value) : hanziForDigits(integerPart);
    if (dot == std::string_view::npos) return integerReading;
    std::string_view fraction = text.substr(dot + 1);
    while (fraction.size() >= 2 && fraction.back() == '0') fraction.remove_suffix(1);
    if (fraction.empty() || fraction == "0") return integerReading;
    return integerReading + "点" + hanziForDigits(fraction);
}

}  // namespace coravox::MandarinNumberNormalizer
