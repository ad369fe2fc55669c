#include "core/text/fast_polish_engine.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/text/correction_dictionary.h"
#include "core/text/czech_normalizer.h"
#include "core/text/czenglish_fixer.h"
#include "core/text/filler_remover.h"
#include "core/text/literal_terms.h"
#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace text = platform::text;

namespace {

// Matched without regard to case.
constexpr std::string_view kLeadingHesitation = "^\\s*(?:hele|ehm|eh)(?:\\s*,\\s*|\\s+)";
constexpr std::string_view kSnippetDigits = "\\d+(?:[/\\-_\\d]+)*";
constexpr int kWeekdayCorrectionPasses = 3;

constexpr std::array<PolishMode, 2> kModes{PolishMode::fast, PolishMode::smart};

// A private-use marker that the normaliser passes through untouched.
std::u16string marker(std::size_t index) { return u"\uE000" + platform::toUtf16(std::to_string(index)) + u"\uE001"; }

// Normalises the text except the digit runs inside snippet insertions, which
// come out exactly as the snippets wrote them (‹12/2025›, ‹2024-05-01›).
std::string normalizeOutsideSnippets(const CzechNormalizer& normalizer, const SnippetResult& snippets) {
    if (snippets.ranges.empty()) return normalizer.normalize(snippets.text);
    auto digits = RegexCache::shared().regex(kSnippetDigits);
    std::vector<platform::Utf16Range> ranges = snippets.ranges;
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.location > b.location; });

    std::u16string masked = platform::toUtf16(snippets.text);
    std::vector<std::u16string> protectedPieces;
    for (const platform::Utf16Range& range : ranges) {
        const bool fits =
            range.location >= 0 && range.length >= 0 && range.end() <= static_cast<int64_t>(masked.size());
        if (!fits) continue;
        std::u16string piece =
            masked.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
        if (digits) {
            const auto matches = digits->matches(std::u16string_view(piece));
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                const platform::Utf16Range m = it->range();
                protectedPieces.emplace_back(
                    piece.substr(static_cast<std::size_t>(m.location), static_cast<std::size_t>(m.length)));
                piece.replace(static_cast<std::size_t>(m.location), static_cast<std::size_t>(m.length),
                              marker(protectedPieces.size() - 1));
            }
        }
        masked.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), piece);
    }

    std::u16string out = platform::toUtf16(normalizer.normalize(platform::toUtf8(masked)));
    for (std::size_t i = 0; i < protectedPieces.size(); ++i) {
        const std::u16string key = marker(i);
        for (std::size_t at = out.find(key); at != std::u16string::npos;
             at = out.find(key, at + protectedPieces[i].size())) {
            out.replace(at, key.size(), protectedPieces[i]);
        }
    }
    return platform::toUtf8(out);
}

// Whether the text, after its leading spaces, begins with a word that a
// comma stands before: one that opens a clause, a correction's cue, or a
// capitalised one, which may be a name called (‹v úterý, Petře›).
bool beginsClause(std::u16string_view rest) {
    static const std::unordered_set<std::string> words{
        "ale",   "že",    "aby",  "protože", "takže",    "když",   "jestli", "jestliže", "pokud", "což",
        "kdyby", "než",   "zatímco", "přestože", "ačkoli", "jenže", "ať",    "jak",      "kde",   "kdy",
        "proč",  "který", "která", "které",  "kteří",    "kterou", "kdo",    "co",
        // the cue words of a further correction, which the comma sets off in turn
        "teda",  "tedy",  "vlastně", "oprava", "pardon", "respektive", "ne", "nebo"};
    const std::string tail = text::trimmingWhitespace(platform::toUtf8(rest.substr(0, std::min<std::size_t>(rest.size(), 24))));
    std::string first;
    for (const std::string& g : text::graphemes(tail)) {
        if (!text::isLetter(g)) break;
        first += g;
    }
    return (!first.empty() && text::isUppercase(text::firstGrapheme(first))) || words.contains(text::lowercased(first));
}

// Every weekday correction replaced by the corrected phrase, which takes the
// capital of the phrase it replaces: a sentence that began with the
// abandoned weekday begins with the corrected one.
std::string replacingWeekdayCorrections(const std::string& s) {
    auto re = RegexCache::shared().regex(FastPolishEngine::weekdayCorrectionPattern);
    if (!re) return s;
    const std::u16string text16 = platform::toUtf16(s);
    const std::u16string_view view(text16);
    const auto matches = re->matches(view);
    if (matches.empty()) return s;
    std::u16string out;
    std::size_t copied = 0;
    for (const platform::RegexMatch& m : matches) {
        const auto start = static_cast<std::size_t>(m.range().location);
        const auto end = static_cast<std::size_t>(m.range().end());
        const auto corrected16 = static_cast<std::size_t>(m.group(1)->location);
        out.append(view.substr(copied, start - copied));
        std::string corrected = m.groupUtf8(view, 1);
        if (text::isUppercase(text::firstGrapheme(m.groupUtf8(view, 0)))) corrected = text::capitalizedFirst(corrected);
        out += platform::toUtf16(corrected);
        copied = end;
        // A comma set the cue off, so the comma closing the corrected phrase
        // goes with it (‹v úterý, teda ve středu, přijdu›), unless a clause
        // that needs it follows.
        const bool setOff = view.substr(start, corrected16 - start).find(u',') != std::u16string_view::npos;
        if (setOff && end < view.size() && view[end] == u',' && !beginsClause(view.substr(end + 1))) copied = end + 1;
    }
    out.append(view.substr(copied));
    return platform::toUtf8(out);
}

// Without any of these words the self-correction cue pattern finds nothing.
bool mayHaveSelfCorrectionCue(std::string_view text) {
    const LiteralTerms::Text prepared(text);
    for (std::string_view word : {"teda", "počkej", "vlastně", "oprava", "pardon", "respektive", "myslel jsem",
                                  "nebo spíš"}) {
        if (prepared.mayContainLowered(word)) return true;
    }
    return false;
}

}  // namespace

std::string_view rawValue(PolishMode mode) { return mode == PolishMode::smart ? "smart" : "fast"; }
std::string_view id(PolishMode mode) { return rawValue(mode); }
std::string_view title(PolishMode mode) { return mode == PolishMode::smart ? "SMART" : "FAST"; }

template <>
std::optional<PolishMode> fromRaw<PolishMode>(std::string_view raw) {
    return caseWithRawValue<PolishMode>(kModes, raw);
}

template <>
std::span<const PolishMode> allCases<PolishMode>() {
    return kModes;
}

void to_json(nlohmann::json& j, PolishMode mode) { j = std::string(rawValue(mode)); }

void from_json(const nlohmann::json& j, PolishMode& mode) {
    std::optional<PolishMode> parsed;
    if (j.is_string()) parsed = fromRaw<PolishMode>(j.get_ref<const std::string&>());
    if (!parsed) throw nlohmann::json::type_error::create(302, "not a polish mode: " + j.dump(), &j);
    mode = *parsed;
}

FastPolishEngine::FastPolishEngine(NormalizationOptions options, std::vector<Snippet> snippets, bool fuzzyDictionary,
                                   bool czenglish, std::vector<std::string> fillers,
                                   std::chrono::system_clock::time_point now, SnippetExpander::Clipboard clipboard,
                                   std::string timeZone)
    : options(options),
      snippets(std::move(snippets)),
      fuzzyDictionary(fuzzyDictionary),
      czenglish(czenglish),
      fillers(std::move(fillers)),
      now(now),
      clipboard(std::move(clipboard)),
      timeZone(std::move(timeZone)) {}

FastPolishResult FastPolishEngine::polish(std::string_view raw, std::span<const DictionaryEntry> entries) const {
    FastPolishResult result;
    // Repaired once here, so that no stage cuts a text by lengths it measured on another.
    const std::string input = text::wellFormedUtf8(raw);

    const CorrectionResult corrected = CorrectionDictionary(fuzzyDictionary).apply(input, entries);
    result.dictionaryCorrections = corrected.count;
    std::string s = text::trimmingWhitespaceAndNewlines(corrected.text);

    if (czenglish) s = CzenglishFixer().apply(s).text;
    s = FillerRemover::remove(fillers, s);
    if (auto hesitation = RegexCache::shared().regex(kLeadingHesitation, platform::RegexOptions::caseInsensitive)) {
        s = hesitation->replacing(std::string_view(s), "");
    }
    // One link of a chain of corrections per pass. Every correction holds a
    // cue word, and a pass that changed nothing leaves nothing for the next.
    for (int pass = 0; pass < kWeekdayCorrectionPasses && mayHaveSelfCorrectionCue(s); ++pass) {
        std::string corrected = replacingWeekdayCorrections(s);
        if (corrected == s) break;
        s = std::move(corrected);
    }

    const SnippetResult expanded = SnippetExpander(options, now, clipboard, timeZone).expand(s, snippets);
    result.snippetCount = expanded.count;
    result.snippetIDs = expanded.fired;

    s = normalizeOutsideSnippets(CzechNormalizer(options), expanded);
    if (FillerRemover::mayHaveBlankRun(s)) s = replacingRegex(s, "[\\t ]{2,}", " ");

    // A removed ‹hele› took the capital with it.
    if (text::isLowercase(text::firstGrapheme(s)) && s != input && text::lowercased(input).starts_with("hele")) {
        s = text::capitalizedFirst(s);
    }

    if (mayHaveSelfCorrectionCue(s)) {
        auto cue = RegexCache::shared().regex(selfCorrectionCuePattern);
        result.unresolvedSelfCorrection = cue && cue->found(std::string_view(s));
    }
    result.text = std::move(s);
    return result;
}

}  // namespace velmar
