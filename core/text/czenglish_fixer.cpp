/*
 * Rewrites Czech-sounding spellings of English phrases in their English form and counts the
 * changes. The phrase table is turned once per process into ready entries, each with its spellings
 * sorted by length. apply then takes entries and spellings in that fixed order over one running
 * text, so a later spelling sees what earlier ones wrote. For each spelling a cheap test comes
 * first, then a whole-word search, with a cached regular expression as the fallback.
 */
#include "core/text/czenglish_fixer.h"

#include <algorithm>
#include <optional>

#include "core/text/literal_terms.h"
#include "core/text/regex_cache.h"
#include "core/text/word_borders.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

namespace text = platform::text;

// An entry ready to run: its variants longest first, lower-cased and as
// whole-word patterns.
struct PreparedEntry {
    std::u16string english;
    std::u16string capitalized;
    // These three lists run in parallel: index i is the same spelling in each, so they must grow
    // together.
    std::vector<std::string> variants;
    std::vector<std::string> written;
    std::vector<std::string> patterns;
};

const std::vector<PreparedEntry>& preparedEntries() {
    static const std::vector<PreparedEntry> prepared = [] {
        std::vector<PreparedEntry> result;
        for (const auto& entry : CzenglishFixer::entries()) {
            std::vector<std::string> variants = entry.variants;
            // Equal lengths keep their table order: OK runs ‹ou kej›, ‹oukej›, ‹o kej›, ‹okej›,
            // ‹ok›. If ‹sory› ran before ‹sorry›, ‹Sory› would become ‹Sorry›, match again and
            // count twice.
            std::stable_sort(variants.begin(), variants.end(), [](const std::string& a, const std::string& b) {
                return text::graphemeCount(a) > text::graphemeCount(b);
            });
            PreparedEntry ready{platform::toUtf16(entry.english),
                                platform::toUtf16(text::capitalizedFirst(entry.english)), {}, {}, {}};
            for (const auto& variant : variants) {
                ready.variants.push_back(text::lowercased(variant));
                ready.written.push_back(variant);
                // The borders keep ‹kúl› from matching inside ‹kúlový›.
                ready.patterns.push_back(std::string(WordBorders::before) + text::escapedRegexLiteral(variant) +
                                         std::string(WordBorders::after));
            }
            result.push_back(std::move(ready));
        }
        return result;
    }();
    return prepared;
}

}  // namespace

// A new spelling must not stand as a whole word in an earlier entry's English phrase: ‹know› added
// at the end would reach into a finished ‹let me know›.
const std::vector<CzenglishFixer::Entry>& CzenglishFixer::entries() {
    static const std::vector<Entry> table{
        {"how are you", {"hau ár jů", "hau ar ju", "hau ár ju", "hau ar jů", "hauárjů", "how are jů", "hau ár jú", "hau a jů"}},
        {"thank you", {"senk jů", "senk ju", "tenk jů", "tenk ju", "fenk jů", "thank jů", "senkjů", "senk jú", "sank jů"}},
        {"thanks", {"senks", "fenks", "tenks", "sanks"}},
        {"sorry", {"sory", "sorry"}},
        {"OK", {"oukej", "okej", "ou kej", "o kej", "ok"}},
        {"see you", {"sí jů", "sí ju", "síjů", "sí jú", "si jů"}},
        {"please", {"plís", "plíz"}},
        {"nice to meet you", {"najs tu mít jů", "nice tu mít jů", "najs tu míť jů", "najs tu mýt jů"}},
        {"let's go", {"lets gou", "lecgou", "let's gou", "lec gou", "lets go"}},
        {"good job", {"gud džob", "gud job", "gut džob"}},
        {"good morning", {"gud mornink", "gud morning", "gut mornink"}},
        {"good luck", {"gud lak", "gut lak"}},
        {"no way", {"nou vej", "nou wej"}},
        {"by the way", {"baj d vej", "báj d vej", "baj de vej", "báj de vej", "baj d wej"}},
        {"what's up", {"vots ap", "vac ap", "wats ap", "vots up"}},
        {"no problem", {"nou problem", "nou problém"}},
        {"of course", {"of kórs", "of kors", "ov kórs"}},
        {"let me know", {"let mí nou", "let mi nou"}},
        {"you know", {"jů nou", "ju nou"}},
        {"I mean", {"aj mín"}},
        {"I love you", {"aj lav jů", "aj lav ju"}},
        {"happy birthday", {"hepy brzdej", "hepi brzdej", "hepy brsdej"}},
        {"have a nice day", {"hev a najs dej", "hev e najs dej"}},
        {"cool", {"kúl"}},
        {"meeting", {"mítink", "míting", "mýtink"}},
        {"call", {"kól"}},
        {"feedback", {"fídbek", "fídbeck", "fídbak"}},
        {"deadline", {"dedlajn", "dedlajna"}},
        {"briefing", {"brífink", "brífing"}},
        {"brainstorming", {"brejnstorming", "brainstormink", "brejnstormink"}},
        {"onboarding", {"onbórding", "onbording"}},
        {"workshop", {"vorkšop", "workšop"}},
        {"update", {"apdejt", "updejt"}},
        {"email", {"ímejl", "imejl", "í mejl"}},
        {"sales", {"sejls"}},
        {"ASAP", {"ejsap", "asap"}},
        {"whatever", {"vatevr", "votevr"}},
        {"anyway", {"enyvej", "enivej"}},
        {"basically", {"bejsikly", "bejzikli"}},
        {"yes", {"jes"}},
        {"no", {"nou"}},
    };
    return table;
}

CzenglishFixer::Result CzenglishFixer::apply(std::string_view input) const {
    if (input.empty()) return {};
    int count = 0;
    // A cheap test of the current text keeps the patterns of the spellings it
    // cannot hold from scanning it; it is made again after each change.
    std::optional<LiteralTerms::Text> current(std::in_place, input);
    // Holds the running text only while current is empty; while current is set, that is the valid
    // copy.
    std::u16string changed;
    for (const auto& entry : preparedEntries()) {
        for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
            // Rebuilt only when another spelling is to be tried, so a change made by the last one
            // needs no new Text.
            if (!current) current.emplace(platform::toUtf8(changed));
            if (!current->mayContainLowered(entry.variants[i])) continue;
            const std::u16string& text = current->utf16();
            std::vector<platform::RegexMatch> matches;
            // An answer from wholeWords is final, even an empty one; the pattern runs only when
            // there is no answer. If the cache yields no expression either, the spelling is
            // skipped.
            if (auto found = current->wholeWords(entry.written[i], false)) {
                for (const platform::Utf16Range& range : *found) matches.push_back({{range}});
            } else if (auto re = RegexCache::shared().regex(entry.patterns[i], platform::RegexOptions::caseInsensitive)) {
                matches = re->matches(text);
            }
            if (matches.empty()) continue;
            changed = platform::replacingMatches(text, matches, [&](const platform::RegexMatch& match) {
                const std::u16string_view matched = match.groupText(text, 0);
                // Letter case counts here: ‹sorry› is left alone, but ‹Sorry› is replaced by an
                // equal ‹Sorry› and counted.
                if (matched == entry.english) return std::u16string(matched);
                ++count;
                // Only the first grapheme decides, so ‹SENK JŮ› gives ‹Thank you›.
                const std::string first = text::firstGrapheme(platform::toUtf8(matched));
                const bool capital = text::isLetter(first) && text::isUppercase(first);
                return capital ? entry.capitalized : entry.english;
            });
            // The reference text was taken from current, so this must follow its last use. From
            // here on changed is the running text.
            current.reset();
        }
    }
    return {current ? platform::toUtf8(current->utf16()) : platform::toUtf8(changed), count};
}

}  // namespace velmar
