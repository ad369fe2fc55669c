/*
 * Turns Mandarin text into a phoneme string in two stages that meet in a list of segments.
 * phonemize normalises and splits the text, MandarinG2pSegmenter cuts the characters into segments
 * and notes single characters with several readings, and the model may replace those segments by
 * index. assemble then collects consecutive readings into a group and, at each verbatim segment
 * and at the end, folds erhua, applies sandhi and encodes. Three lists run side by side there:
 * group and sources must keep one entry per syllable, while context holds the characters read so
 * far in the group.
 */
#include "engine/tts-frontend/mandarin_g2p.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_bopomofo_map.h"
#include "engine/tts-frontend/mandarin_erhua.h"
#include "engine/tts-frontend/mandarin_number_normalizer.h"
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"
#include "engine/tts-frontend/mandarin_tone_sandhi.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

const AppLogger& mandarinG2pLogger() {
    static const AppLogger logger("MandarinG2P");
    return logger;
}

// The first scalar of a UTF-8 character; U+FFFD for a broken lead (the text has been through
// ICU by then, so that does not happen in practice).
char32_t mandarinG2pFirstScalar(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t value = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        value = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    if (s.size() < static_cast<std::size_t>(extra) + 1) return 0xFFFD;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        // Each continuation byte adds six bits: for 儿, bytes E5 84 BF, the value goes from 5 to
        // 0x144 and then to 0x513F.
        value = (value << 6) | (b & 0x3F);
    }
    return value;
}

// Characters accepted here also take the short path in mandarinG2pWordChars, so a range may be
// added only if each of its characters stands alone as a grapheme. U+3007 is 〇, which lies outside
// the ideograph blocks.
bool mandarinG2pIsIdeograph(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F) || c == 0x3007 || (c >= 0x30000 && c <= 0x3134F);
}

// A word's characters. Ideographs never combine with one another, so a word made only of them
// splits per scalar without the grapheme breaker, which the output loop would otherwise run for
// every word.
std::vector<std::string> mandarinG2pWordChars(const std::string& word) {
    std::vector<std::string> chars;
    std::size_t i = 0;
    while (i < word.size()) {
        const auto b0 = static_cast<unsigned char>(word[i]);
        const std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
        // A truncated or non-ideograph piece hands the whole word to the grapheme splitter and
        // drops the pieces gathered so far, so the two ways of splitting do not mix within a word.
        if (i + len > word.size()) return platform::text::graphemes(word);
        const std::string_view piece(word.data() + i, len);
        if (!mandarinG2pIsIdeograph(mandarinG2pFirstScalar(piece))) return platform::text::graphemes(word);
        chars.emplace_back(piece);
        i += len;
    }
    return chars;
}

const char* mandarinG2pMappedPunctuation(std::string_view c) {
    static const std::pair<std::string_view, const char*> table[] = {
        {"，", ","}, {"、", ","}, {"。", "."}, {"！", "!"}, {"？", "?"}, {"；", ";"},
        {"：", ":"}, {"（", "("}, {"）", ")"}, {"／", "/"}, {"「", "“"}, {"『", "“"},
        {"」", "”"}, {"』", "”"},
    };
    for (const auto& [from, to] : table)
        if (c == from) return to;
    return nullptr;
}

// The state of one segmentation pass.
class MandarinG2pSegmenter {
public:
    MandarinG2pSegmenter(const MandarinPinyinDict& dict, const MandarinJiebaHmm* hmm,
                         const MandarinCustomLexicon& lexicon, const std::vector<std::string>& chars)
        : dict_(dict), hmm_(hmm), lexicon_(lexicon), chars_(chars) {
        offsets_.reserve(chars.size() + 1);
        keyOffsets_.reserve(chars.size() + 1);
        std::size_t total = 0;
        for (const auto& c : chars) total += c.size();
        text_.reserve(total);
        keys_.reserve(total);
        for (const auto& c : chars) {
            // Both offsets are taken before the character is appended, so entry i is its start,
            // and the extra entry added after the loop is the end of the text. The two strings
            // need separate offsets because composing may change a character's byte length.
            offsets_.push_back(text_.size());
            keyOffsets_.push_back(keys_.size());
            text_ += c;
            // Phrase keys are held composed.
            keys_ += platform::text::normalizedNFC(c);
        }
        offsets_.push_back(text_.size());
        keyOffsets_.push_back(keys_.size());
    }

    MandarinG2P::Segmentation run() {
        const std::size_t n = chars_.size();
        const std::size_t maxLen = std::max<std::size_t>(static_cast<std::size_t>(std::max<long long>(
                                                             static_cast<long long>(dict_.maxPhraseCharCount()), 0)),
                                                         2);
        std::size_t i = 0;
        while (i < n) {
            const std::string& c = chars_[i];
            // Punctuation and ASCII are settled before the lexicon is asked, so a lexicon match
            // cannot start at one of them.
            const bool allowed = MandarinBopomofoMap::isAllowedPunctuation(c);
            if (allowed || mandarinG2pFirstScalar(c) < 0x80) {
                flushRun();
                if (allowed) {
                    // Needed even after flushRun, which returns early when no run is pending and
                    // then leaves the collected literal where it is.
                    flushLiteral();
                    out_.segments.push_back(MandarinG2P::Segment::punctuation(c));
                } else {
                    literal_ += c;
                }
                ++i;
                continue;
            }
            // A match of length 0 must not be taken, because i would not advance and the loop
            // would not end.
            if (auto match = lexicon_.longestMatch(chars_, i); match && match->length > 0) {
                flushRun();
                flushLiteral();
                appendCustomTokens(match->tokens);
                i += match->length;
                continue;
            }
            const std::size_t remaining = n - i;
            bool matched = false;
            if (remaining >= 2) {
                // Trying the longest length first makes the match greedy: with 5 characters left
                // and maxLen 4, lengths 4, 3 and 2 are tried in turn.
                for (std::size_t len = std::min(remaining, maxLen); len >= 2; --len) {
                    const auto* readings = phraseReadings(i, i + len);
                    if (!readings) continue;
                    flushRun();
                    flushLiteral();
                    out_.segments.push_back(MandarinG2P::Segment::pinyin(*readings, rawText(i, i + len)));
                    i += len;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
            // An unmatched character is only counted here; its reading waits for flushRun, so that
            // the HMM gets the whole run at once.
            if (runLength_ == 0) runStart_ = i;
            ++runLength_;
            ++i;
        }
        flushRun();
        flushLiteral();
        return std::move(out_);
    }

private:
    // The phrase readings of characters [begin, end), null when that is no phrase.
    const std::vector<std::string>* phraseReadings(std::size_t begin, std::size_t end) const {
        const auto& phrases = dict_.phrases();
        const auto found =
            phrases.find(std::string(keys_.data() + keyOffsets_[begin], keyOffsets_[end] - keyOffsets_[begin]));
        return found == phrases.end() ? nullptr : &found->second;
    }

    // Cuts from text_, not keys_, so a segment carries the characters as given even though the
    // lookup used their composed form.
    std::string rawText(std::size_t begin, std::size_t end) const {
        return std::string(text_.data() + offsets_[begin], offsets_[end] - offsets_[begin]);
    }

    void flushLiteral() {
        if (literal_.empty()) return;
        out_.segments.push_back(MandarinG2P::Segment::literal(std::move(literal_)));
        literal_.clear();
    }

    void flushRun() {
        if (runLength_ == 0) return;
        // A literal still pending here was collected before the run started, so it has to come
        // first to keep the text order.
        flushLiteral();
        const std::size_t runEnd = runStart_ + runLength_;
        if (hmm_) {
            const auto words = hmm_->segment(
                std::string_view(text_.data() + offsets_[runStart_], offsets_[runEnd] - offsets_[runStart_]));
            // Words join back to the run, so each one covers the next characters whose bytes it
            // spans; a word that does not line up with the characters is read character by
            // character up to where it ends.
            std::size_t pos = runStart_;
            for (const auto& word : words) {
                if (pos >= runEnd) break;
                // With three-byte characters at offsets 0, 3, 6 and 9, a six-byte word at pos 0
                // ends at byte 6, so end stops at 2 and the word covers two characters.
                const std::size_t wordEndByte = offsets_[pos] + word.size();
                std::size_t end = pos;
                while (end < runEnd && offsets_[end + 1] <= wordEndByte) ++end;
                // A word that ends inside its first character would cover none, so one is taken to
                // keep pos moving.
                if (end == pos) end = pos + 1;
                readWord(pos, end);
                pos = end;
            }
            if (pos < runEnd) readWord(pos, runEnd);
        } else {
            for (std::size_t p = runStart_; p < runEnd; ++p) readWord(p, p + 1);
        }
        runLength_ = 0;
    }

    // Reads characters [begin, end) as one phrase if the dictionary has it, otherwise as one
    // segment per character. The separate segments let phonemize override one character's reading
    // without touching its neighbours.
    void readWord(std::size_t begin, std::size_t end) {
        if (end - begin >= 2) {
            if (const auto* readings = phraseReadings(begin, end)) {
                out_.segments.push_back(MandarinG2P::Segment::pinyin(*readings, rawText(begin, end)));
                return;
            }
        }
        for (std::size_t p = begin; p < end; ++p) {
            const std::string& c = chars_[p];
            const auto& singles = dict_.singles();
            const auto found = singles.find(static_cast<std::uint32_t>(mandarinG2pFirstScalar(c)));
            // A character without a reading passes into the output verbatim, and as a literal it
            // also ends the syllable group in assemble.
            if (found == singles.end() || found->second.empty()) {
                literal_ += c;
                flushLiteral();
                continue;
            }
            if (found->second.size() > 1) {
                // segments.size() is the index of the segment pushed just below, so the target
                // must be recorded before that push.
                out_.targets.push_back(
                    {static_cast<int>(out_.segments.size()), static_cast<int>(p)});
            }
            out_.segments.push_back(MandarinG2P::Segment::pinyin({found->second.front()}, c));
        }
    }

    // Gathers neighbouring tokens of the same sort: syllable, syllable, symbols, syllable become a
    // group of two, a literal and a group of one. close() runs at each change of sort, so at most
    // one of the two buffers is in use when it is called.
    void appendCustomTokens(const std::vector<MandarinCustomLexicon::Token>& tokens) {
        std::vector<MandarinPinyinNormalizer::Syllable> syllables;
        std::string symbols;
        // A flag rather than a test for empty text: a symbol token with empty text also yields a
        // literal, which ends the syllable group.
        bool symbolsOpen = false;
        const auto close = [&] {
            if (!syllables.empty()) {
                out_.segments.push_back(MandarinG2P::Segment::syllableGroup(std::move(syllables)));
                syllables.clear();
            }
            if (symbolsOpen) {
                out_.segments.push_back(MandarinG2P::Segment::literal(std::move(symbols)));
                symbols.clear();
                symbolsOpen = false;
            }
        };
        for (const auto& token : tokens) {
            if (const auto* syllable = token.syllableValue()) {
                if (symbolsOpen) close();
                syllables.push_back(*syllable);
            } else if (const auto* text = token.bopomofoSymbols()) {
                if (!syllables.empty()) close();
                symbols += *text;
                symbolsOpen = true;
            }
        }
        close();
    }

    const MandarinPinyinDict& dict_;
    const MandarinJiebaHmm* hmm_;
    const MandarinCustomLexicon& lexicon_;
    const std::vector<std::string>& chars_;
    std::string text_;
    std::vector<std::size_t> offsets_;  // byte offset of each character in text_, and the end
    std::string keys_;                  // the characters in composed form, for phrase lookups
    std::vector<std::size_t> keyOffsets_;
    MandarinG2P::Segmentation out_;
    std::string literal_;
    std::size_t runStart_ = 0;
    std::size_t runLength_ = 0;
};

// The order of the steps matters. Merging comes before sandhi so that folded suffixes no longer
// count as syllables, and sources must lose the same entries before apply pairs it with the group.
void mandarinG2pFlushSyllables(std::vector<MandarinPinyinNormalizer::Syllable>& group,
                               std::vector<MandarinToneSandhi::Source>& sources,
                               std::vector<std::string>& context, std::string& output) {
    if (!group.empty()) {
        const std::vector<std::size_t> removed = MandarinErhua::merge(group);
        // Goes from the back, so that erasing position 4 leaves position 1 where it was.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
            if (*it < sources.size()) sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(*it));
        MandarinToneSandhi::apply(group, sources);
        for (const auto& syllable : group) {
            // A syllable without an encoding is skipped with a warning, and the rest of the group
            // still goes out.
            if (auto symbols = MandarinBopomofoMap::encode(syllable.base, syllable.tone, syllable.erhua)) {
                output += *symbols;
            } else {
                mandarinG2pLogger().warning("Mandarin G2P dropped untranslatable syllable '" + syllable.base +
                                            std::to_string(syllable.tone) + "'");
            }
        }
        group.clear();
    }
    // Cleared outside the condition because a pinyin segment without readings adds to context
    // while leaving group empty.
    sources.clear();
    context.clear();
}

}  // namespace

MandarinG2P::Segment MandarinG2P::Segment::pinyin(std::vector<std::string> readings, std::string word) {
    Segment s;
    s.kind = Kind::pinyin;
    s.readings = std::move(readings);
    s.word = std::move(word);
    return s;
}

MandarinG2P::Segment MandarinG2P::Segment::syllableGroup(std::vector<Syllable> syllables) {
    Segment s;
    s.kind = Kind::syllables;
    s.syllables = std::move(syllables);
    return s;
}

MandarinG2P::Segment MandarinG2P::Segment::punctuation(std::string character) {
    Segment s;
    s.kind = Kind::punctuation;
    s.text = std::move(character);
    return s;
}

MandarinG2P::Segment MandarinG2P::Segment::literal(std::string text) {
    Segment s;
    s.kind = Kind::literal;
    s.text = std::move(text);
    return s;
}

MandarinG2P::Segment MandarinG2P::Segment::bopomofoOverride(std::string text) {
    Segment s;
    s.kind = Kind::bopomofoOverride;
    s.text = std::move(text);
    return s;
}

// An absent HMM or model becomes a null pointer, which later switches its step off: runs are then
// read character by character, and polyphones keep their first dictionary reading.
MandarinG2P::MandarinG2P(MandarinPinyinDict dict, std::optional<MandarinJiebaHmm> jiebaHmm,
                         std::optional<MandarinG2pwModel> g2pw)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))),
      jiebaHmm_(jiebaHmm ? std::make_shared<const MandarinJiebaHmm>(std::move(*jiebaHmm)) : nullptr),
      g2pw_(g2pw ? std::make_shared<const MandarinG2pwModel>(std::move(*g2pw)) : nullptr) {}

// Leaves both the HMM and the polyphone model unset, so only the dictionary and the given lexicon
// decide the readings.
MandarinG2P::MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon lexicon)
    : customLexicon(std::move(lexicon)), dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))) {}

bool MandarinG2P::looksLikeHanzi(std::string_view text) {
    for (const char32_t c : platform::text::scalars(text))
        if (mandarinG2pIsIdeograph(c)) return true;
    return false;
}

std::string MandarinG2P::normalizePunctuation(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inWhitespace = false;
    for (const auto& c : platform::text::graphemes(text)) {
        if (platform::text::isWhitespace(c)) {
            // Leading white space is dropped here, while a trailing space is left to the final
            // trim: " 你好，  世界 " becomes "你好, 世界".
            if (out.empty() || inWhitespace) continue;
            out += ' ';
            inWhitespace = true;
            continue;
        }
        inWhitespace = false;
        if (const char* mapped = mandarinG2pMappedPunctuation(c))
            out += mapped;
        else
            out += c;
    }
    return platform::text::trimmingWhitespaceAndNewlines(out);
}

MandarinG2P::Segmentation MandarinG2P::buildSegments(const std::vector<std::string>& chars) const {
    return MandarinG2pSegmenter(*dict_, jiebaHmm_.get(), customLexicon, chars).run();
}

// Consecutive pinyin and syllables segments share one group, so sandhi can work across word
// borders. A verbatim segment ends the group, and a bopomofoOverride counts as verbatim, so
// neither sandhi nor the erhua check sees past it.
std::string MandarinG2P::assemble(const std::vector<Segment>& segments) {
    std::string output;
    std::vector<Syllable> group;
    std::vector<MandarinToneSandhi::Source> sources;  // one per syllable of the group
    std::vector<std::string> context;
    for (const auto& segment : segments) {
        switch (segment.kind) {
        case Segment::Kind::pinyin: {
            std::vector<Syllable> syllables;
            syllables.reserve(segment.readings.size());
            for (const auto& reading : segment.readings) syllables.push_back(MandarinPinyinNormalizer::normalize(reading));
            auto wordChars = mandarinG2pWordChars(segment.word);
            // Equal counts ensure that the last reading belongs to the last character. context
            // must not hold this word yet, since isSuffix takes it as what came before.
            if (!syllables.empty() && syllables.size() == wordChars.size() && syllables.back().base == "er" &&
                MandarinErhua::isSuffix(wordChars, context)) {
                syllables.back().isErhuaSuffix = true;
            }
            // When the counts differ, no syllable can be tied to a character; default sources are
            // still added so that sources stays as long as group.
            const bool aligned = syllables.size() == wordChars.size();
            for (std::size_t k = 0; k < syllables.size(); ++k) {
                MandarinToneSandhi::Source source;
                if (aligned) {
                    source.character = mandarinG2pFirstScalar(wordChars[k]);
                    // Set only on the last syllable of a word of two or more characters: k = 2 in
                    // a three-character word, and nowhere in a single-character one.
                    source.endsPhrase = wordChars.size() >= 2 && k + 1 == wordChars.size();
                }
                sources.push_back(source);
            }
            group.insert(group.end(), std::make_move_iterator(syllables.begin()),
                         std::make_move_iterator(syllables.end()));
            context.insert(context.end(), std::make_move_iterator(wordChars.begin()),
                           std::make_move_iterator(wordChars.end()));
            break;
        }
        case Segment::Kind::syllables:
            group.insert(group.end(), segment.syllables.begin(), segment.syllables.end());
            // Syllables from the lexicon come without characters, so their sources are filled with
            // defaults.
            sources.resize(group.size());
            // With nothing before it, a lone 儿 that follows is judged no suffix and stays a
            // syllable of its own.
            context.clear();
            break;
        case Segment::Kind::punctuation:
        case Segment::Kind::literal:
        case Segment::Kind::bopomofoOverride:
            mandarinG2pFlushSyllables(group, sources, context, output);
            output += segment.text;
            break;
        }
    }
    mandarinG2pFlushSyllables(group, sources, context, output);
    return output;
}

std::string MandarinG2P::phonemize(const std::string& text) const {
    const std::string cleaned = normalizePunctuation(MandarinNumberNormalizer::normalize(text));
    if (cleaned.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    // The segmenter and the model both get this list, so a target's charPos means the same
    // character in both.
    const std::vector<std::string> chars = platform::text::graphemes(cleaned);
    Segmentation segmentation = buildSegments(chars);

    if (g2pw_ && !segmentation.targets.empty()) {
        std::vector<std::int64_t> positions;
        positions.reserve(segmentation.targets.size());
        for (const auto& target : segmentation.targets) positions.push_back(target.charPos);
        try {
            const auto chosen = g2pw_->disambiguate(chars, positions);
            for (const auto& target : segmentation.targets) {
                const auto found = chosen.find(target.charPos);
                // A position for which the model gives no answer keeps its first dictionary
                // reading.
                if (found == chosen.end()) continue;
                // Replacing the segment in place keeps the segment count, so the indexes in the
                // remaining targets stay valid.
                segmentation.segments[static_cast<std::size_t>(target.segmentIdx)] =
                    Segment::bopomofoOverride(MandarinPolyphoneCatalog::toneDigitForm(found->second));
            }
        } catch (const std::exception& error) {
            mandarinG2pLogger().warning(std::string("g2pW disambiguation failed (") + error.what() + ") — " +
                                        "falling back to dict pick");
        }
    }

    std::string output = assemble(segmentation.segments);
    // Cleaned text can still end up here, for instance when each of its syllables was dropped for
    // want of an encoding.
    if (output.empty())
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P produced no phonemes for input '" + text + "'");
    return output;
}

}  // namespace coravox
