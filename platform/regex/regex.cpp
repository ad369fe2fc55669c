#include "platform/regex/regex.h"

#include <algorithm>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace platform {
namespace {

uint32_t icuFlags(RegexOptions options) {
    const uint32_t raw = rawValue(options);
    uint32_t flags = 0;
    if (raw & rawValue(RegexOptions::caseInsensitive)) flags |= UREGEX_CASE_INSENSITIVE;
    if (raw & rawValue(RegexOptions::allowCommentsAndWhitespace)) flags |= UREGEX_COMMENTS;
    if (raw & rawValue(RegexOptions::ignoreMetacharacters)) flags |= UREGEX_LITERAL;
    if (raw & rawValue(RegexOptions::dotMatchesLineSeparators)) flags |= UREGEX_DOTALL;
    if (raw & rawValue(RegexOptions::anchorsMatchLines)) flags |= UREGEX_MULTILINE;
    if (raw & rawValue(RegexOptions::useUnixLineSeparators)) flags |= UREGEX_UNIX_LINES;
    if (raw & rawValue(RegexOptions::useUnicodeWordBoundaries)) flags |= UREGEX_UWORD;
    return flags;
}

// A read-only alias: the text must outlive the matcher that reads it.
icu::UnicodeString alias(std::u16string_view text) {
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

// Letter and number classes are closed under case already, but ICU computes
// their case closure on every case-insensitive compile, which costs ~5 ms per
// word border. Such classes are always compiled case-sensitively: they match the same
// characters (up to a few combining marks whose case mapping is a letter).
bool isCaseClosedItem(std::string_view item) {
    static constexpr std::string_view kItems[] = {"\\p{L}", "\\p{N}", "\\p{Nd}", "\\p{Zs}", "\\d", "\\s", "_"};
    for (auto k : kItems) {
        if (item == k) return true;
    }
    return false;
}

// Splits a class body into items; false when it holds anything but the
// case-closed items above (an optional leading "^" allowed).
bool isCaseClosedClass(std::string_view body) {
    if (!body.empty() && body.front() == '^') body.remove_prefix(1);
    if (body.empty()) return false;
    while (!body.empty()) {
        std::size_t len = 0;
        if (body[0] == '_') {
            len = 1;
        } else if (body[0] == '\\' && body.size() >= 2) {
            if (body[1] == 'p') {
                auto close = body.find('}');
                if (close == std::string_view::npos) return false;
                len = close + 1;
            } else {
                len = 2;
            }
        } else {
            return false;
        }
        if (!isCaseClosedItem(body.substr(0, len))) return false;
        body.remove_prefix(len);
    }
    return true;
}

std::string withCaseClosedClassesScoped(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            if ((pattern.compare(i, 5, "\\p{L}") == 0) || (pattern.compare(i, 5, "\\p{N}") == 0)) {
                out += "(?-i:";
                out.append(pattern.substr(i, 5));
                out += ")";
                i += 5;
            } else {
                out.append(pattern.substr(i, 2));
                i += 2;
            }
            continue;
        }
        if (c == '[') {
            // Find the end of this (possibly nested) class.
            std::size_t j = i + 1;
            int depth = 1;
            bool simple = true;
            while (j < pattern.size() && depth > 0) {
                if (pattern[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (pattern[j] == '[') {
                    ++depth;
                    simple = false;
                } else if (pattern[j] == ']') {
                    --depth;
                }
                ++j;
            }
            if (depth != 0) {  // unbalanced: let ICU report it
                out.append(pattern.substr(i));
                break;
            }
            std::string_view whole = pattern.substr(i, j - i);
            if (simple && isCaseClosedClass(whole.substr(1, whole.size() - 2))) {
                out += "(?-i:";
                out.append(whole);
                out += ")";
            } else {
                out.append(whole);
            }
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string pattern, RegexOptions options, std::unique_ptr<Impl> impl)
    : pattern_(std::move(pattern)), options_(options), impl_(std::move(impl)) {}

Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, RegexOptions options, std::string* error) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // Applied whatever the flags, since "(?i)" may also sit inside the pattern.
    const bool rewritable = (rawValue(options) & (rawValue(RegexOptions::ignoreMetacharacters) |
                                                  rawValue(RegexOptions::allowCommentsAndWhitespace))) == 0;
    const std::string effective = rewritable ? withCaseClosedClassesScoped(pattern) : std::string(pattern);
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(effective.data(), static_cast<int32_t>(effective.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        if (error) {
            *error = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
        }
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pattern = std::move(compiled);
    return std::shared_ptr<const Regex>(new Regex(std::string(pattern), options, std::move(impl)));
}

std::size_t Regex::groupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(m->groupCount()) : 0;
}

std::vector<RegexMatch> Regex::matches(std::u16string_view text) const {
    std::vector<RegexMatch> out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return out;
    const int32_t groups = m->groupCount();
    while (m->find(status) && U_SUCCESS(status)) {
        RegexMatch match;
        match.groups.reserve(static_cast<std::size_t>(groups) + 1);
        for (int32_t g = 0; g <= groups; ++g) {
            int32_t start = m->start(g, status);
            int32_t end = m->end(g, status);
            if (U_FAILURE(status) || start < 0) {
                status = U_ZERO_ERROR;
                match.groups.emplace_back(std::nullopt);
            } else {
                match.groups.emplace_back(Utf16Range{start, end - start});
            }
        }
        out.push_back(std::move(match));
    }
    return out;
}

std::optional<RegexMatch> Regex::firstMatch(std::u16string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    RegexMatch match;
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        int32_t start = m->start(g, status);
        int32_t end = m->end(g, status);
        if (U_FAILURE(status) || start < 0) {
            status = U_ZERO_ERROR;
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(Utf16Range{start, end - start});
        }
    }
    return match;
}

bool Regex::found(std::u16string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

bool Regex::matchesWhole(std::u16string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

std::u16string Regex::replacing(std::u16string_view text, std::u16string_view templ) const {
    return replacingMatches(text, matches(text),
                            [&](const RegexMatch& m) { return expandTemplate(m, text, templ); });
}

std::string Regex::replacing(std::string_view utf8, std::string_view templ) const {
    return toUtf8(replacing(std::u16string_view(toUtf16(utf8)), std::u16string_view(toUtf16(templ))));
}

std::vector<RegexMatch> Regex::matches(std::string_view utf8) const {
    return matches(std::u16string_view(toUtf16(utf8)));
}

bool Regex::found(std::string_view utf8) const { return found(std::u16string_view(toUtf16(utf8))); }

std::u16string_view RegexMatch::groupText(std::u16string_view text, std::size_t i) const {
    auto g = group(i);
    return g ? slice(text, *g) : std::u16string_view{};
}

std::string RegexMatch::groupUtf8(std::u16string_view text, std::size_t i) const {
    return toUtf8(groupText(text, i));
}

std::u16string expandTemplate(const RegexMatch& match, std::u16string_view text, std::u16string_view templ) {
    std::u16string out;
    const std::size_t groupCount = match.groups.empty() ? 0 : match.groups.size() - 1;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char16_t c = templ[i];
        if (c == u'\\' && i + 1 < templ.size()) {
            out.push_back(templ[++i]);
        } else if (c == u'$' && i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
            // Take digits while they still name an existing group.
            std::size_t n = static_cast<std::size_t>(templ[++i] - u'0');
            while (i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
                std::size_t next = n * 10 + static_cast<std::size_t>(templ[i + 1] - u'0');
                if (next > groupCount) break;
                n = next;
                ++i;
            }
            if (n <= groupCount) out.append(match.groupText(text, n));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string replacingRanges(std::u16string_view text, std::vector<Replacement> replacements) {
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.range.location > b.range.location; });
    std::u16string out(text);
    for (const auto& r : replacements) {
        const auto size = static_cast<int64_t>(out.size());
        int64_t start = std::clamp<int64_t>(r.range.location, 0, size);
        int64_t end = std::clamp<int64_t>(r.range.end(), start, size);
        out.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), r.text);
    }
    return out;
}

std::u16string replacingMatches(std::u16string_view text, const std::vector<RegexMatch>& matches,
                                const std::function<std::u16string(const RegexMatch&)>& make) {
    std::vector<Replacement> replacements;
    replacements.reserve(matches.size());
    for (const auto& m : matches) replacements.push_back({m.range(), make(m)});
    return replacingRanges(text, std::move(replacements));
}

}  // namespace platform
