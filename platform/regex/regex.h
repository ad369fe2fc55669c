#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf16_range.h"

namespace platform {

// Options with the raw values the stored cache keys use.
enum class RegexOptions : uint32_t {
    none = 0,
    caseInsensitive = 1,
    allowCommentsAndWhitespace = 2,
    ignoreMetacharacters = 4,
    dotMatchesLineSeparators = 8,
    anchorsMatchLines = 16,
    useUnixLineSeparators = 32,
    useUnicodeWordBoundaries = 64,
};
constexpr RegexOptions operator|(RegexOptions a, RegexOptions b) {
    return static_cast<RegexOptions>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr uint32_t rawValue(RegexOptions o) { return static_cast<uint32_t>(o); }

// One match: group 0 is the whole match; a group that did not take part is
// empty.
struct RegexMatch {
    std::vector<std::optional<Utf16Range>> groups;

    Utf16Range range() const { return *groups.at(0); }
    std::optional<Utf16Range> group(std::size_t i) const {
        return i < groups.size() ? groups[i] : std::nullopt;
    }
    // Text of a group in the searched text, empty when it did not take part.
    std::u16string_view groupText(std::u16string_view text, std::size_t i) const;
    std::string groupUtf8(std::u16string_view text, std::size_t i) const;
};

// A compiled ICU regular expression. Immutable, so one instance may be used
// from several threads at once; each search makes its own matcher.
class Regex {
public:
    // Null when the pattern does not compile; `error` receives the reason.
    // The pattern is compiled exactly as given.
    static std::shared_ptr<const Regex> compile(std::string_view pattern,
                                                RegexOptions options = RegexOptions::none,
                                                std::string* error = nullptr);
    // A pattern that is part of the program: one that does not compile is a fault of the
    // build, not of any input, so it throws std::logic_error with the pattern and the reason.
    static std::shared_ptr<const Regex> compileFixed(std::string_view pattern,
                                                     RegexOptions options = RegexOptions::none);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The pattern text as the engine compiled it.
    const std::string& pattern() const { return pattern_; }
    RegexOptions options() const { return options_; }
    std::size_t groupCount() const;

    std::vector<RegexMatch> matches(std::u16string_view text) const;
    std::optional<RegexMatch> firstMatch(std::u16string_view text) const;
    bool found(std::u16string_view text) const;
    // Whether the whole text matches.
    bool matchesWhole(std::u16string_view text) const;

    // Every match replaced by the template ("$1" names group 1, "\\$" a dollar).
    std::u16string replacing(std::u16string_view text, std::u16string_view templ) const;
    std::string replacing(std::string_view utf8, std::string_view templ) const;

    // UTF-8 conveniences.
    std::vector<RegexMatch> matches(std::string_view utf8) const;
    bool found(std::string_view utf8) const;

private:
    struct Impl;
    Regex(std::string pattern, RegexOptions options, std::unique_ptr<Impl> impl);
    std::string pattern_;
    RegexOptions options_;
    std::unique_ptr<Impl> impl_;
};

// The template with "$n" references filled from one match.
std::u16string expandTemplate(const RegexMatch& match, std::u16string_view text,
                              std::u16string_view templ);

// Replaces the given stretches, last to first so earlier ranges stay valid.
// The ranges must not overlap.
struct Replacement {
    Utf16Range range;
    std::u16string text;
};
std::u16string replacingRanges(std::u16string_view text, std::vector<Replacement> replacements);

// Replaces each match with what `make` returns for it, last to first.
std::u16string replacingMatches(std::u16string_view text, const std::vector<RegexMatch>& matches,
                                const std::function<std::u16string(const RegexMatch&)>& make);

}  // namespace platform
