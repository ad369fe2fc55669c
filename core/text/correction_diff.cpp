#include "core/text/correction_diff.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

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

// About 2000 × 2000 tokens (8 MB): far more than a dictation and its
// correction differ by.
constexpr std::size_t kMaxTableCells = 4'000'000;

std::string joined(std::span<const std::string> tokens) {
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

    // Only the stretch between the common start and the common end needs the
    // table: the walk aligns equal tokens at the start anyway, and a common end
    // adds the same to every cell of the stretch, so no choice inside changes.
    std::size_t start = 0;
    while (start < n && start < m && ka[start] == kb[start]) ++start;
    std::size_t endA = n, endB = m;
    while (endA > start && endB > start && ka[endA - 1] == kb[endB - 1]) {
        --endA;
        --endB;
    }
    // lcs[(i - start) * width + (j - start)]: length of the longest common
    // subsequence of a[i..endA) and b[j..endB); within the budget it stays below
    // 2^16. When one side of the stretch is empty, the walk needs no table.
    const std::size_t width = endB - start + 1;
    std::vector<std::uint16_t> lcs;
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return lcs[(i - start) * width + (j - start)]; };
    if (endA > start && endB > start) {
        if ((endA - start + 1) * width > kMaxTableCells) {
            // Too long to align word by word: a rewrite of this size is one change.
            return {{Change::Kind::replace, joined(std::span(a).subspan(start, endA - start)),
                     joined(std::span(b).subspan(start, endB - start))}};
        }
        lcs.assign((endA - start + 1) * width, 0);
        for (std::size_t i = endA; i-- > start;) {
            for (std::size_t j = endB; j-- > start;) {
                at(i, j) = ka[i] == kb[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                          : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
    }
    // Whether an unaligned pair takes the edited token first (a tie goes to
    // the insertion side). Once one side has reached the common end, the rest
    // of that side is a tail of the other's rest: the walk then aligns where it
    // can and otherwise takes from the longer rest.
    auto insertionFirst = [&](std::size_t i, std::size_t j) {
        if (i < endA && j < endB) return at(i, j + 1) >= at(i + 1, j);
        return m - j > n - i;
    };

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

    std::size_t i = start, j = start;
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
        } else if (insertionFirst(i, j)) {
            added.push_back(b[j++]);
        } else {
            removed.push_back(a[i++]);
        }
    }
    return result;
}

}  // namespace velmar::CorrectionDiff
