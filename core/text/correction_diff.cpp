#include "core/text/correction_diff.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/text/normalization_options.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar::CorrectionDiff {
namespace {

// A date is tried before a word at each position, so ‹16. 10. 2026› stays one
// token instead of three.
std::string tokenPattern() {
    std::string pattern = "\\d{1,2}\\.\\s?(?:\\d{1,2}\\.(?:\\s?\\d{4})?|(?:";
    bool first = true;
    for (std::string_view month : NormalizationOptions::genitiveMonthNames()) {
        if (!first) pattern += "|";
        pattern += month;
        first = false;
    }
    pattern += "))|[\\p{L}\\p{N}]+(?:[-'’.:,/][\\p{L}\\p{N}]+)*\\.?";
    return pattern;
}

const platform::Regex* tokenRegex() {
    static const std::shared_ptr<const platform::Regex> regex = platform::Regex::compile(tokenPattern());
    return regex.get();
}

std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& token : tokens) {
        if (!out.empty()) out += ' ';
        out += token;
    }
    return out;
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> tokens;
    const platform::Regex* regex = tokenRegex();
    if (!regex || text.empty()) return tokens;
    const std::u16string utf16 = platform::toUtf16(text);
    for (const platform::RegexMatch& match : regex->matches(std::u16string_view(utf16))) {
        tokens.push_back(match.groupUtf8(utf16, 0));
    }
    return tokens;
}

std::vector<Change> changes(std::string_view original, std::string_view edited) {
    const std::vector<std::string> a = words(original);
    const std::vector<std::string> b = words(edited);
    // Tokens compare under canonical equivalence, so compare composed forms.
    std::vector<std::string> ka, kb;
    ka.reserve(a.size());
    kb.reserve(b.size());
    for (const std::string& token : a) ka.push_back(platform::text::normalizedNFC(token));
    for (const std::string& token : b) kb.push_back(platform::text::normalizedNFC(token));

    const std::size_t n = a.size();
    const std::size_t m = b.size();
    const std::size_t width = m + 1;
    // lcs[i * width + j]: length of the longest common subsequence of a[i...] and b[j...].
    std::vector<std::uint32_t> lcs((n + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * width + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = ka[i] == kb[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }

    std::vector<Change> result;
    std::vector<std::string> removed, added;
    auto flush = [&] {
        if (!removed.empty() && !added.empty()) {
            result.push_back({Change::Kind::replace, joined(removed), joined(added)});
        } else if (!removed.empty()) {
            result.push_back({Change::Kind::delete_, joined(removed), ""});
        } else if (!added.empty()) {
            result.push_back({Change::Kind::insert, "", joined(added)});
        }
        removed.clear();
        added.clear();
    };

    std::size_t i = 0, j = 0;
    while (true) {
        if (i == n && j == m) {
            flush();
            break;
        }
        if (i == n) {
            added.push_back(b[j++]);
        } else if (j == m) {
            removed.push_back(a[i++]);
        } else if (ka[i] == kb[j]) {
            flush();
            ++i;
            ++j;
        } else if (at(i, j + 1) >= at(i + 1, j)) {
            // A tie goes to the insertion side.
            added.push_back(b[j++]);
        } else {
            removed.push_back(a[i++]);
        }
    }
    return result;
}

}  // namespace velmar::CorrectionDiff
