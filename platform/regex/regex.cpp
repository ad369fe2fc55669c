/*
 * Compiles UTF-8 patterns with ICU and searches UTF-16 text, making a new matcher for each search
 * so that the shared pattern holds no search state. Replacing takes three steps: matches collects
 * the ranges, expandTemplate builds a text for each from the untouched input, and replacingRanges
 * splices them into a copy from the back. The UTF-8 overloads convert on the way in and, where
 * they return text, on the way out. An ICU error during a search is not thrown; the search ends
 * with what it has, which may be nothing.
 */
#include "platform/regex/regex.h"

#include <algorithm>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace platform {
namespace {

// Translates bit by bit because the stored values differ from ICU's: caseInsensitive is 1 here,
// while 1 in ICU is UREGEX_UNIX_LINES. Bits without a line below are dropped.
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
    // The false says that the text need not end in a NUL, which a string_view does not promise.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string pattern, RegexOptions options, std::unique_ptr<Impl> impl)
    : pattern_(std::move(pattern)), options_(options), impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr cannot destroy an incomplete type.
Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compileFixed(std::string_view pattern, RegexOptions options) {
    std::string error;
    auto compiled = compile(pattern, options, &error);
    if (!compiled) throw std::logic_error("Fixed pattern " + std::string(pattern) + " does not compile: " + error);
    return compiled;
}

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, RegexOptions options, std::string* error) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, icuFlags(options), parseError, status));
    // ICU reports failure through status rather than by throwing, so both it and the pointer are
    // checked before the pattern is used.
    if (U_FAILURE(status) || !compiled) {
        if (error) {
            *error = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
        }
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->pattern = std::move(compiled);
    // The text as ICU holds it, so that what is reported is what was compiled.
    std::string compiledText;
    impl->pattern->pattern().toUTF8String(compiledText);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const Regex>(new Regex(std::move(compiledText), options, std::move(impl)));
}

std::size_t Regex::groupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    // The group count is read through a matcher made without input; a failure to make one reads as
    // 0 groups.
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(m->groupCount()) : 0;
}

std::vector<RegexMatch> Regex::matches(std::u16string_view text) const {
    std::vector<RegexMatch> out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = alias(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    // The caller cannot tell this failure from a text without matches: both give an empty vector.
    if (U_FAILURE(status)) return out;
    const int32_t groups = m->groupCount();
    // Each find goes on after the previous match, and ICU steps forward after an empty one, so
    // patterns such as x* still come to an end.
    while (m->find(status) && U_SUCCESS(status)) {
        RegexMatch match;
        // One slot more than the capturing groups, because group 0 is the whole match.
        match.groups.reserve(static_cast<std::size_t>(groups) + 1);
        for (int32_t g = 0; g <= groups; ++g) {
            int32_t start = m->start(g, status);
            int32_t end = m->end(g, status);
            // ICU gives -1 as the start of a group that took no part. Status is cleared because
            // ICU calls do nothing once it holds an error, so one bad group would otherwise spoil
            // the later groups and end the search.
            if (U_FAILURE(status) || start < 0) {
                status = U_ZERO_ERROR;
                match.groups.emplace_back(std::nullopt);
            } else {
                // ICU's end is exclusive, so start 3 and end 7 become location 3, length 4.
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
    // Unlike find, ICU's matches must cover the input from start to end: \d+ accepts "123" but not
    // "123a".
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

std::u16string Regex::replacing(std::u16string_view text, std::u16string_view templ) const {
    return replacingMatches(text, matches(text),
                            [&](const RegexMatch& m) { return expandTemplate(m, text, templ); });
}

std::string Regex::replacing(std::string_view utf8, std::string_view templ) const {
    // The converted strings are temporaries that live until the end of this statement, long enough
    // for the views to be read and the result to be converted.
    return toUtf8(replacing(std::u16string_view(toUtf16(utf8)), std::u16string_view(toUtf16(templ))));
}

std::vector<RegexMatch> Regex::matches(std::string_view utf8) const {
    // The ranges count UTF-16 units of the converted text, not bytes of utf8: "ů" is one unit but
    // two bytes. To cut text out by them, use the UTF-16 form.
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
        // A backslash makes the next unit literal, so "\$" gives a dollar. A backslash at the very
        // end has nothing to escape and is copied as it is.
        if (c == u'\\' && i + 1 < templ.size()) {
            out.push_back(templ[++i]);
        } else if (c == u'$' && i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
            // Take digits while they still name an existing group.
            std::size_t n = static_cast<std::size_t>(templ[++i] - u'0');
            // With two groups, "$12" starts with n = 1; next would be 12, above 2, so the loop
            // stops and the "2" is later copied as plain text. With twelve groups the same
            // template names group 12.
            while (i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
                std::size_t next = n * 10 + static_cast<std::size_t>(templ[i + 1] - u'0');
                if (next > groupCount) break;
                n = next;
                ++i;
            }
            // The first digit is taken without a check, so "$7" with two groups is consumed and
            // adds nothing.
            if (n <= groupCount) out.append(match.groupText(text, n));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string replacingRanges(std::u16string_view text, std::vector<Replacement> replacements) {
    // Sorting by falling location lets callers pass the ranges in any order. An edit moves only
    // the text behind it, so the ranges still to come keep their positions.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.range.location > b.range.location; });
    std::u16string out(text);
    for (const auto& r : replacements) {
        const auto size = static_cast<int64_t>(out.size());
        // Ranges reaching outside the text are cut to it. The end is clamped from start upwards,
        // so the length passed to replace cannot be negative.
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
    // All replacement texts are made before the first splice, and make is called in the order of
    // matches, although the splicing runs backwards. A match without groups makes range() throw
    // std::out_of_range.
    for (const auto& m : matches) replacements.push_back({m.range(), make(m)});
    return replacingRanges(text, std::move(replacements));
}

}  // namespace platform
