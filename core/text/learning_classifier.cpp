/*
 * Works out what a user's edit of a dictated text teaches, and how much of the edit is rewriting.
 * The diff of the two texts is cut into small pieces, and each piece takes one path. A replacement
 * is tried as a time or date style, then as a dictionary term. A deletion is tested for filler
 * words, and an insertion teaches nothing. Pieces that teach nothing add to a count of rewritten
 * words, which becomes the ratio in the result. Nothing is kept between calls except the constant
 * filler list and the shared regex cache.
 */
#include "core/text/learning_classifier.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/text/correction_diff.h"
#include "core/text/correction_dictionary.h"
#include "core/text/regex_cache.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using Change = CorrectionDiff::Change;
using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;

// Surrounding punctuation of a word. The style set keeps the full stop, so
// that the period of ‹16.› or ‹9.30.› survives.
constexpr std::u32string_view kWordPunctuation = U".,;:!?\"\u201E\u201C\u2018\u2019()";
// Cuts off the first character of the set above, so the full stop has to stay first there.
constexpr std::u32string_view kStylePunctuation = kWordPunctuation.substr(1);

// Terms longer than this are rewrites, not misheard words.
constexpr std::size_t kMaxTermWords = 4;
constexpr std::size_t kMaxCanonicalLength = 80;
constexpr std::size_t kMaxAliasLength = 120;
constexpr std::size_t kMaxEnglishTermLength = 30;
constexpr int kMaxTermDistance = 4;
// An inflectional ending: a shared stem of at least 4 characters and at most
// 3 differing characters after it on either side.
constexpr std::size_t kMinStemLength = 4;
constexpr std::size_t kMaxEndingLength = 3;

// Takes the half-open range from begin to end; an empty range gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) out += ' ';
        out += parts[i];
    }
    return out;
}

// Pieces between plain spaces; line breaks and other white space stay inside.
std::vector<std::string> spaceWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // The bound includes text.size() so that an empty text or a trailing space ends cleanly: the
    // last round finds no word and moves start past the end.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        // Skips the empty pieces between neighbouring spaces, so the size of the result is a true
        // word count.
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool isOneOf(const std::string& character, std::u32string_view set) {
    const std::u32string scalars = platform::text::scalars(character);
    // A letter or mark built from several scalars is never in the set, even when its first scalar
    // is.
    return scalars.size() == 1 && set.find(scalars[0]) != std::u32string_view::npos;
}

// Works on whole graphemes, so a combining accent is never cut from its base. A text of nothing
// but punctuation comes back empty.
std::string trimmedOf(std::string_view text, std::u32string_view set) {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    std::size_t begin = 0, end = characters.size();
    while (begin < end && isOneOf(characters[begin], set)) ++begin;
    while (end > begin && isOneOf(characters[end - 1], set)) --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) out += characters[i];
    return out;
}

// The form in which fillers are compared and taught: ‹No,› becomes ‹no›.
std::string foldedWord(std::string_view word) {
    return platform::text::lowercased(trimmedOf(word, kWordPunctuation));
}

bool isFiller(std::string_view word) { return LearningClassifier::knownFillers().contains(foldedWord(word)); }

bool containsUppercase(std::string_view text) {
    for (const std::string& character : platform::text::graphemes(text)) {
        if (platform::text::isUppercase(character)) return true;
    }
    return false;
}

bool containsLetter(std::string_view text) {
    for (const std::string& character : platform::text::graphemes(text)) {
        if (platform::text::isLetter(character)) return true;
    }
    return false;
}

bool containsNumber(std::string_view text) {
    for (const std::string& character : platform::text::graphemes(text)) {
        if (platform::text::isNumber(character)) return true;
    }
    return false;
}

bool beginsUppercase(std::string_view word) { return platform::text::isUppercase(platform::text::firstGrapheme(word)); }

bool containsNonASCII(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string digitsOnly(std::string_view text) {
    std::string out;
    for (const std::string& character : platform::text::graphemes(text)) {
        if (platform::text::isNumber(character)) out += character;
    }
    return out;
}

// Swift-style text equality: canonically equivalent texts are equal.
bool sameText(std::string_view a, std::string_view b) {
    return a == b || platform::text::normalizedNFC(a) == platform::text::normalizedNFC(b);
}

// Cuts one replacement into pieces that can each teach something, in text order: leading fillers,
// the replaced words, trailing fillers. Insertions and deletions pass through unchanged.
std::vector<Change> splitReplacement(const Change& change) {
    if (change.kind != Change::Kind::replace) return {change};
    const std::vector<std::string> ow = spaceWords(change.original);
    const std::vector<std::string> ew = spaceWords(change.edited);

    // Fillers at either end of a longer original are deletions of their own,
    // so ‹no mítink› → ‹meeting› teaches both the filler and the term.
    std::size_t begin = 0, end = ow.size();
    std::vector<Change> leading, trailing;
    // Stops as soon as both sides have the same number of words, so a filler that may pair with an
    // edited word is kept. The strict comparison also keeps the index inside the original when
    // every word is a filler.
    while (end - begin > ew.size() && isFiller(ow[begin])) {
        leading.push_back({Change::Kind::delete_, ow[begin], ""});
        ++begin;
    }
    while (end - begin > ew.size() && isFiller(ow[end - 1])) {
        // This scan runs backwards, so each filler goes to the front to restore text order.
        trailing.insert(trailing.begin(), {Change::Kind::delete_, ow[end - 1], ""});
        --end;
    }

    std::vector<Change> result = std::move(leading);
    const std::size_t count = end - begin;
    // Words are paired only when both sides have the same number, at least two, and some edited
    // word is capitalised. Otherwise the whole stretch stays one replacement and is judged as a
    // unit.
    if (count < 2 || count != ew.size() || std::none_of(ew.begin(), ew.end(), beginsUppercase)) {
        result.push_back({Change::Kind::replace, joined(ow, begin, end), joined(ew, 0, ew.size())});
    } else {
        // Pair word with word, but keep a run of capitalised words (a
        // multi-word name) together.
        std::size_t groupStart = 0;
        for (std::size_t p = 1; p <= count; ++p) {
            // The test of p against count comes first: it guards ew[p], and it closes the last
            // group when p reaches count. For ‹jan novák dobrý› → ‹Jan Novák dobrej› the groups
            // are words 0 to 1, then word 2.
            const bool joinsGroup = p < count && beginsUppercase(ew[p]) && beginsUppercase(ew[p - 1]);
            if (joinsGroup) continue;
            result.push_back(
                {Change::Kind::replace, joined(ow, begin + groupStart, begin + p), joined(ew, groupStart, p)});
            groupStart = p;
        }
    }
    result.insert(result.end(), trailing.begin(), trailing.end());
    return result;
}

// Three outcomes, because a rejection is final while notApplicable lets the caller go on to the
// term rules. The candidate is set only for Kind::candidate.
struct StyleAnswer {
    enum class Kind { notApplicable, rejected, candidate };
    Kind kind = Kind::notApplicable;
    std::optional<LearningCandidate> candidate;
};

// A pattern that yields no regex counts as no match.
bool matches(std::string_view pattern, const std::u16string& text) {
    auto regex = RegexCache::shared().regex(pattern);
    return regex && regex->matchesWhole(text);
}

// The value of a run of decimal digits of any script.
int digitValue(std::u16string_view digits) {
    int value = 0;
    for (const char32_t c : platform::text::scalars(platform::toUtf8(digits))) {
        // u_charDigitValue returns -1 for a character that is no decimal digit; the maximum turns
        // that into 0. The caller passes at most two digits, so the value cannot overflow.
        value = value * 10 + std::max(0, static_cast<int>(u_charDigitValue(static_cast<UChar32>(c))));
    }
    return value;
}

// Times are tried before dates. Both sides must be of the same sort, and both must name the same
// moment or day, or else the edit corrected a fact and not a style.
StyleAnswer styleCandidate(std::string_view original, std::string_view edited) {
    const std::string o = trimmedOf(original, kStylePunctuation);
    const std::string e = trimmedOf(edited, kStylePunctuation);
    const std::u16string o16 = platform::toUtf16(o);
    const std::u16string e16 = platform::toUtf16(e);

    if (auto time = RegexCache::shared().regex("^(\\d{1,2})[:.](\\d{2})$")) {
        auto om = time->firstMatch(std::u16string_view(o16));
        auto em = time->firstMatch(std::u16string_view(e16));
        // With a time on one side only, the date test below fails as well and the answer is
        // notApplicable.
        if (om && em) {
            const std::u16string_view eHour = em->groupText(e16, 1);
            // Hours are compared by value, so ‹09:30› and ‹9:30› agree. Minutes always have two
            // digits and are compared as text.
            if (digitValue(om->groupText(o16, 1)) != digitValue(eHour) ||
                om->groupText(o16, 2) != em->groupText(e16, 2)) {
                return {StyleAnswer::Kind::rejected, std::nullopt};
            }
            TimeStyle style = TimeStyle::colon;
            // The dot wins over a leading zero: ‹09.30› teaches dot and ‹09:30› padded. ‹0:15›
            // stays colon, because its hour is a single digit.
            if (e.find('.') != std::string::npos) {
                style = TimeStyle::dot;
            } else if (eHour.front() == u'0' && platform::text::graphemeCount(platform::toUtf8(eHour)) == 2) {
                style = TimeStyle::padded;
            }
            return {StyleAnswer::Kind::candidate, LearningCandidate::timeStyle(style)};
        }
    }

    // None of the three forms allows a year, and no text fits two of them, so the order of the
    // tests does not matter.
    constexpr std::string_view spaced = "^\\d{1,2}\\. \\d{1,2}\\.$";
    constexpr std::string_view compact = "^\\d{1,2}\\.\\d{1,2}\\.$";
    constexpr std::string_view monthWord = "^\\d{1,2}\\. \\p{L}+$";
    auto isDate = [&](const std::u16string& text) {
        return matches(spaced, text) || matches(compact, text) || matches(monthWord, text);
    };
    if (!isDate(o16) || !isDate(e16)) return {};

    // Only the day is compared: a changed month is still a lesson in style.
    auto day = [](const std::string& text) { return digitsOnly(std::string_view(text).substr(0, text.find('.'))); };
    // Each date form contains a full stop, so the day is what stands before the first one. Days
    // are compared as text, unlike hours: ‹06.› and ‹6.› count as different days.
    if (day(o) != day(e)) return {StyleAnswer::Kind::rejected, std::nullopt};
    // Stands when neither test below matches, as isDate has already shown that one of the three
    // forms fits.
    DateStyle style = DateStyle::spaced;
    if (matches(compact, e16)) {
        style = DateStyle::compact;
    } else if (matches(monthWord, e16)) {
        style = DateStyle::monthWord;
    }
    return {StyleAnswer::Kind::candidate, LearningCandidate::dateStyle(style)};
}

// A shared stem of at least 4 characters with short endings after it:
// ‹dobrý› → ‹dobrá› changes a Czech ending, not a term.
bool onlyEndingDiffers(std::string_view o, std::string_view e) {
    const std::vector<std::string> a = platform::text::graphemes(o);
    const std::vector<std::string> b = platform::text::graphemes(e);
    std::size_t stem = 0;
    while (stem < a.size() && stem < b.size() && sameText(a[stem], b[stem])) ++stem;
    // For ‹dobrý› → ‹dobrá› the stem is 4 and one character is left on each side, so the result is
    // true. The stem never exceeds either length, so the subtractions cannot wrap around.
    return stem >= kMinStemLength && a.size() - stem <= kMaxEndingLength && b.size() - stem <= kMaxEndingLength;
}

// The rules run from strict to lenient and their order matters: size limits, ending guard, equal
// keys, then the tests on the edited side. No result means that the caller counts the words as
// rewritten.
std::optional<LearningCandidate> termCandidate(std::string_view original, std::string_view edited) {
    const std::string o = trimmedOf(original, kWordPunctuation);
    const std::string e = trimmedOf(edited, kWordPunctuation);
    // The comparison follows the trimming, so ‹konec› → ‹konec.› teaches no term.
    if (o.empty() || e.empty() || sameText(o, e)) return std::nullopt;
    const std::size_t oWords = spaceWords(o).size();
    const std::size_t eWords = spaceWords(e).size();
    // Lengths count graphemes, not bytes, and the limits themselves are still allowed: 80
    // characters pass, 81 do not.
    if (platform::text::graphemeCount(e) > kMaxCanonicalLength || platform::text::graphemeCount(o) > kMaxAliasLength ||
        eWords > kMaxTermWords || oWords > kMaxTermWords) {
        return std::nullopt;
    }

    const std::vector<std::string> ko = CorrectionDictionary::compactKey(o);
    const std::vector<std::string> ke = CorrectionDictionary::compactKey(e);
    const bool eUppercase = containsUppercase(e);
    // Has to come before the key comparison: ‹dobry› → ‹dobrý› has equal keys and would otherwise
    // become a term. An uppercase letter on either side, or a second word, lifts this guard.
    if (!eUppercase && !containsUppercase(o) && oWords == 1 && eWords == 1 && onlyEndingDiffers(o, e)) {
        return std::nullopt;
    }
    // Case, diacritics, spacing or hyphens only.
    if (ko == ke) return LearningCandidate::term(e, o);

    const int distance = CorrectionDictionary::editDistance(ko, ke, kMaxTermDistance);
    // Follows the key comparison on purpose, so ‹16. 10. 2026› → ‹16.10.2026› can still be a term
    // without any letter.
    if (!containsLetter(e)) return std::nullopt;
    if (eUppercase || containsNumber(e)) {
        // Either condition is enough. ‹ajfoun› → ‹iPhone› passes as one word for one, ‹kuber
        // netis› → ‹Kubernetes› by its small distance. ‹cé plus plus› → ‹C++› fails both.
        if (distance <= kMaxTermDistance || oWords == eWords) return LearningCandidate::term(e, o);
        return std::nullopt;
    }
    // An English word that dictation wrote the Czech way (‹mítink› → ‹meeting›);
    // a lower-case change between two Czech or two ASCII words teaches nothing.
    if (!containsNonASCII(e) && containsNonASCII(o) && oWords == eWords &&
        platform::text::graphemeCount(e) <= kMaxEnglishTermLength) {
        return LearningCandidate::term(e, o);
    }
    // ‹mail› → ‹email› ends here, since the original has no character outside ASCII.
    return std::nullopt;
}

// Pieces of a text split at every "\n\n", empty pieces counted.
std::int64_t paragraphCount(std::string_view text) {
    std::int64_t pieces = 1;
    // The search resumes after both line breaks, so breaks are not counted twice: four in a row
    // make three pieces, three make two.
    for (std::size_t at = text.find("\n\n"); at != std::string_view::npos; at = text.find("\n\n", at + 2)) ++pieces;
    return pieces;
}

}  // namespace

std::optional<NormalizationOptions::TimeStyle> LearningCandidate::asTimeStyle() const {
    const auto* style = std::get_if<TimeStyle>(&value_);
    return style ? std::optional(*style) : std::nullopt;
}

std::optional<NormalizationOptions::DateStyle> LearningCandidate::asDateStyle() const {
    const auto* style = std::get_if<DateStyle>(&value_);
    return style ? std::optional(*style) : std::nullopt;
}

// Besides display, classify uses this text as its key for duplicates, so candidates with the same
// title count as the same lesson.
std::string LearningCandidate::title() const {
    switch (kind()) {
        case Kind::term: return asTerm()->canonical + " ← " + asTerm()->alias;
        case Kind::filler: return "výplňové: " + *asFiller();
        case Kind::timeStyle: return "čas: " + std::string(sample(*asTimeStyle()));
        case Kind::dateStyle: return "datum: " + std::string(sample(*asDateStyle()));
    }
    return {};
}

const std::set<std::string, std::less<>>& LearningClassifier::knownFillers() {
    // Lookups compare bytes with the output of foldedWord, so an entry has to be lower case and
    // without surrounding punctuation to be found.
    static const std::set<std::string, std::less<>> fillers{
        "jakoby", "jako", "prostě", "vlastně", "hele", "ehm", "eh", "hm", "no", "teda",
        "takže", "víš", "víte", "jo", "vole", "ňák", "nějak", "v podstatě", "podstatě",
    };
    return fillers;
}

// Splits all changes first, then sorts the pieces into candidates and rewritten words, and finally
// drops duplicates and computes the figures.
LearningResult LearningClassifier::classify(std::string_view original, std::string_view edited) {
    std::vector<Change> pieces;
    for (const Change& change : CorrectionDiff::changes(original, edited)) {
        for (Change& piece : splitReplacement(change)) pieces.push_back(std::move(piece));
    }

    std::vector<LearningCandidate> candidates;
    std::int64_t rewritten = 0;
    for (const Change& change : pieces) {
        switch (change.kind) {
            case Change::Kind::replace: {
                // Style goes before term, because two spellings of a date that differ only in
                // spacing would otherwise pass as a term.
                StyleAnswer style = styleCandidate(change.original, change.edited);
                if (style.kind == StyleAnswer::Kind::candidate) {
                    candidates.push_back(std::move(*style.candidate));
                } else if (style.kind == StyleAnswer::Kind::rejected) {
                    // Counts one, however many spaces the date holds, because
                    // CorrectionDiff::words takes a date as one token: ‹přijď 16. 10.› → ‹přijď
                    // 17. 10.› gives 1/2.
                    rewritten += 1;
                } else if (auto term = termCandidate(change.original, change.edited)) {
                    candidates.push_back(std::move(*term));
                } else {
                    // The longer side counts, so replacing one word by four adds four.
                    rewritten += static_cast<std::int64_t>(
                        std::max(spaceWords(change.original).size(), spaceWords(change.edited).size()));
                }
                break;
            }
            case Change::Kind::delete_: {
                const std::vector<std::string> words = spaceWords(change.original);
                // A single other word spoils the whole deletion: removing ‹no a› teaches nothing
                // and adds two rewritten words.
                if (std::all_of(words.begin(), words.end(), [](const std::string& w) { return isFiller(w); })) {
                    for (const std::string& word : words) candidates.push_back(LearningCandidate::filler(foldedWord(word)));
                } else {
                    rewritten += static_cast<std::int64_t>(words.size());
                }
                break;
            }
            case Change::Kind::insert:
                rewritten += static_cast<std::int64_t>(spaceWords(change.edited).size());
                break;
        }
    }

    LearningResult result;
    std::set<std::string, std::less<>> titles;
    for (LearningCandidate& candidate : candidates) {
        // The first candidate with a title stays and later ones are dropped. The title is built
        // before the candidate is moved from.
        if (titles.insert(candidate.title()).second) result.candidates.push_back(std::move(candidate));
    }
    const std::size_t tokens = CorrectionDiff::words(original).size();
    // An empty first text divides by 1, so ‹› → ‹ahoj› gives 1. The cap is needed because
    // insertions can outnumber the tokens of the first text.
    result.rewriteRatio =
        std::min(1.0, static_cast<double>(rewritten) / static_cast<double>(tokens == 0 ? 1 : tokens));
    result.addedParagraphs = std::max<std::int64_t>(0, paragraphCount(edited) - paragraphCount(original));
    return result;
}

}  // namespace velmar
