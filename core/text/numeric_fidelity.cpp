/*
 * Compares two texts by their numbers: a regular expression finds the tokens, each is reduced to
 * digits with a decimal point, and the two lists have to be equal.
 */
#include "core/text/numeric_fidelity.h"

#include "core/text/regex_cache.h"

namespace velmar::NumericFidelity {
namespace {

// The grouped form is tried first, so "1 000" is one token; digits right after a letter, as in
// "A4", do not count.
constexpr std::string_view kNumberPattern =
    "(?<![\\p{L}\\p{N}])(?:\\d{1,3}(?:\\p{Zs}\\d{3})+|\\d+)(?:[,.]\\d+)?";

}  // namespace

std::vector<std::string> numbers(std::string_view text) {
    std::vector<std::string> out;
    auto re = RegexCache::shared().regex(kNumberPattern);
    if (!re) return out;
    const std::u16string u = platform::toUtf16(text);
    for (const auto& m : re->matches(std::u16string_view(u))) {
        std::u16string token;
        for (char16_t c : m.groupText(u, 0)) {
            if (c == u' ' || c == u'\u00A0' || c == u'\u202F') continue;
            token.push_back(c == u',' ? u'.' : c);
        }
        out.push_back(platform::toUtf8(token));
    }
    return out;
}

bool preservesNumbers(std::string_view from, std::string_view to) { return numbers(from) == numbers(to); }

}  // namespace velmar::NumericFidelity
