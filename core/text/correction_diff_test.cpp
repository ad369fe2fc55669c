#include "core/text/correction_diff.h"

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace velmar {
namespace CorrectionDiff {

// Readable failures.
void PrintTo(const Change& change, std::ostream* out) {
    const char* kinds[] = {"replace", "delete", "insert"};
    *out << kinds[static_cast<int>(change.kind)] << " ‹" << change.original << "› → ‹" << change.edited << "›";
}

}  // namespace CorrectionDiff

namespace {

using Change = CorrectionDiff::Change;
using Kind = CorrectionDiff::Change::Kind;

TEST(CorrectionDiff, WordsKeepDatesAndInnerPunctuationTogether) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"Sejdeme se 16. 10. 2026 v 9:30.", {"Sejdeme", "se", "16. 10. 2026", "v", "9:30."}},
        {"Ahoj, jak se máš?", {"Ahoj", "jak", "se", "máš"}},
        {"přijď 16. října", {"přijď", "16. října"}},
        {"e-mail 5,5 a.m.", {"e-mail", "5,5", "a.m."}},
        {"verze 1.2 je", {"verze", "1.2", "je"}},  // a date needs a period after its second number
        {"16.10.2026 a 16.10. a 16.října", {"16.10.2026", "a", "16.10.", "a", "16.října"}},
        {"1. prosince", {"1. prosince"}},
        // Month names are case-sensitive: a capitalised one is a word of its own.
        {"16. Října", {"16.", "Října"}},
        // One whitespace character of any kind may stand inside a date.
        {"16.\u00a010.\n2026", {"16.\u00a010.\n2026"}},
        {"16.  10.", {"16.", "10."}},  // but not two
        {"123. 10.", {"123.", "10."}},
        {"rock’n’roll it's A/B 9:30, 10:00", {"rock’n’roll", "it's", "A/B", "9:30", "10:00"}},
        {"konec...", {"konec."}},
        {"a -- b — c 👍 #d", {"a", "b", "c", "d"}},
        {"  \n ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CorrectionDiff::words(c.text), c.tokens) << c.text;
    }
}

TEST(CorrectionDiff, ChangesBetweenAlignedTokens) {
    struct Case {
        std::string original;
        std::string edited;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {"", "", {}},
        {"ahoj , světe", "ahoj, světe", {}},  // only the text between tokens differs
        {"", "a b", {{Kind::insert, "", "a b"}}},
        {"a b", "", {{Kind::delete_, "a b", ""}}},
        {"a X c", "a Y c", {{Kind::replace, "X", "Y"}}},
        // A tie goes to the insertion side, so the two ‹a› are the aligned pair.
        {"a b", "b a", {{Kind::insert, "", "b"}, {Kind::delete_, "b", ""}}},
        {"no tak jo pošli to", "tak pošli to", {{Kind::delete_, "no", ""}, {Kind::delete_, "jo", ""}}},
        {"jedu do nového jičína", "jedu do Nového Jičína", {{Kind::replace, "nového jičína", "Nového Jičína"}}},
        {"konec", "konec.", {{Kind::replace, "konec", "konec."}}},
        {"Sejdeme se 16. 10. 2026.", "Sejdeme se 16.10.2026.", {{Kind::replace, "16. 10. 2026", "16.10.2026"}}},
        {"přijď v 9:30 na mítink",
         "přijď v 9.30 na meeting",
         {{Kind::replace, "9:30", "9.30"}, {Kind::replace, "mítink", "meeting"}}},
        {"To je všechno no.", "To je všechno.", {{Kind::replace, "všechno no.", "všechno."}}},
        {"a b c", "x a y c z",
         {{Kind::insert, "", "x"}, {Kind::replace, "b", "y"}, {Kind::insert, "", "z"}}},
        {"pošli to Petrovi", "pošli to prosím hned Petrovi", {{Kind::insert, "", "prosím hned"}}},
        // Canonically equivalent spellings are the same token: the Kelvin and
        // Ångström signs are letters that compose to ‹K› and ‹Å›.
        {"10 K a 5 Å", "10 \u212A a 5 \u212B", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CorrectionDiff::changes(c.original, c.edited), c.changes)
            << "‹" << c.original << "› → ‹" << c.edited << "›";
    }
}

TEST(CorrectionDiff, ChangesKeepTheOriginalSpellingOfTokens) {
    // Equality is canonical, but the reported text is the text as written.
    EXPECT_EQ(CorrectionDiff::changes("\u212A jede", "K letí"),
              (std::vector<Change>{{Kind::replace, "jede", "letí"}}));
    EXPECT_EQ(CorrectionDiff::changes("\u212A", "pes"), (std::vector<Change>{{Kind::replace, "\u212A", "pes"}}));
    // Combining marks are no letters: a decomposed word falls apart into its
    // letter runs, so only composed text keeps ‹kůň› one token.
    EXPECT_EQ(CorrectionDiff::words("ku\u030An\u030C"), (std::vector<std::string>{"ku", "n"}));
}

TEST(CorrectionDiff, LongTextsAlignCompletely) {
    std::string original, edited;
    for (int i = 0; i < 400; ++i) {
        original += "slovo" + std::to_string(i) + " ";
        edited += (i == 200 ? std::string("jiné") : "slovo" + std::to_string(i)) + " ";
    }
    EXPECT_EQ(CorrectionDiff::changes(original, edited),
              (std::vector<Change>{{Kind::replace, "slovo200", "jiné"}}));
}

// The alignment as first written: the full table over all tokens, walked from
// the start. Tokens are the space-separated pieces.
std::vector<Change> fullTableChanges(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
        }
    }
    std::vector<Change> out;
    std::vector<std::string> removed, added;
    auto joined = [](const std::vector<std::string>& tokens) {
        std::string text;
        for (const auto& token : tokens) text += (text.empty() ? "" : " ") + token;
        return text;
    };
    auto flush = [&] {
        if (!removed.empty() || !added.empty()) {
            const Kind kind = removed.empty() ? Kind::insert : added.empty() ? Kind::delete_ : Kind::replace;
            out.push_back({kind, joined(removed), joined(added)});
        }
        removed.clear();
        added.clear();
    };
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i == n || (j < m && a[i] != b[j] && L[i][j + 1] >= L[i + 1][j])) {
            added.push_back(b[j++]);
        } else if (j == m || a[i] != b[j]) {
            removed.push_back(a[i++]);
        } else {
            flush();
            ++i;
            ++j;
        }
    }
    flush();
    return out;
}

TEST(CorrectionDiff, TrimmedAlignmentAgreesWithTheFullTable) {
    // Few distinct tokens, so that common starts and ends, ties and repeats abound.
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> a(random() % 10), b(random() % 10);
        for (auto& token : a) token = std::string(1, static_cast<char>('a' + random() % 3));
        for (auto& token : b) token = std::string(1, static_cast<char>('a' + random() % 3));
        std::ostringstream original, edited;
        for (const auto& token : a) original << token << ' ';
        for (const auto& token : b) edited << token << ' ';
        ASSERT_EQ(CorrectionDiff::changes(original.str(), edited.str()), fullTableChanges(a, b))
            << "‹" << original.str() << "› → ‹" << edited.str() << "›";
    }
}

// How far the process's peak resident memory rises while `work` runs.
long peakGrowthKiB(const std::function<void()>& work) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    work();
    getrusage(RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss;
}

std::string numberedWords(const char* stem, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += stem + std::to_string(i) + " ";
    return text;
}

TEST(CorrectionDiff, LongTextsStayWithinASmallTable) {
    const std::string original = numberedWords("slovo", 16000);
    std::string edited = original;
    edited.replace(edited.find("slovo8000 "), 10, "jiné ");
    std::vector<Change> oneWord, unrelated;
    const std::string other = numberedWords("jiné", 16000);
    const long growth = peakGrowthKiB([&] {
        oneWord = CorrectionDiff::changes(original, edited);
        unrelated = CorrectionDiff::changes(original, other);
    });
    EXPECT_EQ(oneWord, (std::vector<Change>{{Kind::replace, "slovo8000", "jiné"}}));
    // Unrelated long texts come out as what they are: one rewrite.
    ASSERT_EQ(unrelated.size(), 1u);
    EXPECT_EQ(unrelated[0].kind, Kind::replace);
    EXPECT_EQ(unrelated[0].original, original.substr(0, original.size() - 1));
    EXPECT_EQ(unrelated[0].edited, other.substr(0, other.size() - 1));
    // A full table of 16 000 × 16 000 tokens would take a gigabyte.
    EXPECT_LT(growth, 64 * 1024);
}

}  // namespace
}  // namespace velmar
