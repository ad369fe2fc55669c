/*
 * Turns per-window speech decodes into token lists in global 80 ms frames, joins neighbouring
 * lists where their audio overlaps and fills voiced holes in the joined list. A merge looks for
 * tokens both lists agree on near the seam and splices there, falling back to a cut by time when
 * nothing matches. Word-start ids, built from the vocabulary, steer the cuts away from the inside
 * of words. Gap repair runs over an already joined list, decodes audio again around each hole and
 * sends the result through the same decode-to-token conversion. Merging and repair both read lists
 * as ordered by timestamp.
 */
#include "engine/asr/windows/chunk_seam_merging.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "engine/foundation/core/asr_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// The two constants describe one frame and must change together: 1280 samples in 0.08 s means
// 16000 samples per second. Frame timestamps become sample offsets through the first and seconds
// through the second.
constexpr std::int64_t kFrameSamples = 1280;
constexpr double kFrameSeconds = 0.08;
constexpr std::string_view kWordBoundary = "\u2581";

// Letters, digits, marks and whitespace return false, so a piece such as " ," is not
// punctuation-only. The word-boundary character U+2581 is itself an other-symbol, so "▁" and "▁,"
// are.
bool isPunctuationOrSymbol(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

// Narrower than isPunctuationOrSymbol, because u_ispunct leaves out the symbol categories: "$5,"
// is trimmed to "$5", not to "5".
bool isPunctuationOrWhitespace(char32_t c) {
    return u_ispunct(static_cast<UChar32>(c)) || u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool beginsWord(std::string_view piece) {
    return piece.starts_with(kWordBoundary) || piece.starts_with(' ');
}

// The piece without its leading word-boundary marker or space.
std::string_view withoutWordBoundary(std::string_view piece) {
    // The marker takes several bytes in UTF-8, so its own size is cut off; removing one byte would
    // leave a broken character. Only one marker or space is removed.
    if (piece.starts_with(kWordBoundary)) return piece.substr(kWordBoundary.size());
    if (piece.starts_with(' ')) return piece.substr(1);
    return piece;
}

// The pointer refers into the vocabulary and is null for an id it does not hold; callers must
// handle null.
const std::string* pieceOf(const ChunkVocabulary& vocabulary, std::int64_t id) {
    const auto found = vocabulary.find(id);
    return found == vocabulary.end() ? nullptr : &found->second;
}

// A non-empty piece made of punctuation and symbols only.
bool isPunctuationPiece(const std::string* piece) {
    // The empty check is needed because containsNonPunctuation is false for empty text too.
    // Unknown ids and empty pieces therefore do not count as punctuation.
    return piece != nullptr && !piece->empty() && !containsNonPunctuation(*piece);
}

double startSeconds(const ChunkToken& token) { return static_cast<double>(token.timestamp) * kFrameSeconds; }
// A token is taken to last one frame whatever its duration field says: frame 25 covers 2.00 s to
// 2.08 s.
double endSeconds(const ChunkToken& token) { return startSeconds(token) + kFrameSeconds; }

std::string trimmedCore(std::string_view raw) {
    // Trimming works on scalars, not bytes, so a multi-byte character is never split. Text that is
    // punctuation and spaces throughout comes back empty.
    std::u32string scalars = platform::text::scalars(raw);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && isPunctuationOrWhitespace(scalars[begin])) ++begin;
    while (end > begin && isPunctuationOrWhitespace(scalars[end - 1])) --end;
    return platform::text::fromScalars(std::u32string_view(scalars).substr(begin, end - begin));
}

// Copies the half-open range [begin, end). An empty or inverted range adds nothing, which lets the
// splicing code pass neighbouring indexes unchecked; the indexes must otherwise lie within `from`.
void appendRange(std::vector<ChunkToken>& into, const std::vector<ChunkToken>& from, std::int64_t begin,
                 std::int64_t end) {
    if (begin < end) into.insert(into.end(), from.begin() + begin, from.begin() + end);
}

}  // namespace

std::vector<ChunkToken> zipChunkTokens(std::span<const std::int64_t> tokenIds,
                                       std::span<const std::int64_t> timestamps,
                                       std::span<const float> confidences,
                                       std::span<const std::int64_t> durations) {
    const std::size_t count =
        std::min({tokenIds.size(), timestamps.size(), confidences.size(), durations.size()});
    std::vector<ChunkToken> tokens;
    tokens.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        tokens.push_back(ChunkToken{tokenIds[i], timestamps[i], confidences[i], durations[i]});
    }
    return tokens;
}

bool containsNonPunctuation(std::string_view text) {
    for (char32_t c : platform::text::scalars(text)) {
        if (!isPunctuationOrSymbol(c)) return true;
    }
    return false;
}

std::vector<float> readSourceSamples(const AudioSampleSource& source, std::int64_t offset, std::int64_t count) {
    // A negative count is raised to 0, and the source is not called for an empty buffer.
    std::vector<float> samples(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), 0.0f);
    if (!samples.empty()) source.copySamples(samples, offset, count);
    return samples;
}

double sourceMeanSquare(const AudioSampleSource& source, std::int64_t begin, std::int64_t end) {
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min(end, source.sampleCount());
    if (end <= begin) return 0;
    const std::vector<float> samples = readSourceSamples(source, begin, end - begin);
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    // Divides by the clipped length, so a range that runs past the end of the source is averaged
    // over its real samples only.
    return sum / static_cast<double>(samples.size());
}

std::vector<ChunkToken> chunkTokensFromDecode(const ChunkWindowDecode& decode, MisalignedDecode misaligned) {
    if (decode.tokenIds.empty() || decode.encoderSequenceLength == 0) return {};
    const std::size_t count = decode.tokenIds.size();
    // Has to come before zipping, which would cut the arrays to the shortest one without a sign of
    // the mismatch.
    if (decode.timestamps.size() != count || decode.confidences.size() != count) {
        if (misaligned == MisalignedDecode::fail) {
            throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
        }
        return {};
    }
    if (decode.durations.size() != count) {
        // Missing durations do not cost the tokens. The zeros are harmless to gap repair, which
        // counts a duration of 0 as one frame.
        const std::vector<std::int64_t> zeros(count, 0);
        return zipChunkTokens(decode.tokenIds, decode.timestamps, decode.confidences, zeros);
    }
    return zipChunkTokens(decode.tokenIds, decode.timestamps, decode.confidences, decode.durations);
}

ChunkSeamMerger::ChunkSeamMerger(double overlapSeconds)
    : overlapSeconds_(overlapSeconds), logger_("ChunkProcessor") {}

std::optional<WordStartSet> ChunkSeamMerger::wordStartTokenIds(const ChunkVocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    WordStartSet starts;
    for (const auto& [id, piece] : vocabulary) {
        // An empty piece holds no non-punctuation and would otherwise be taken for a word start by
        // the next test.
        if (piece.empty()) continue;
        if (beginsWord(piece) || !containsNonPunctuation(piece)) starts.insert(id);
    }
    return starts;
}

std::optional<CaseFoldedMap> ChunkSeamMerger::caseFoldedTokenMap(const ChunkVocabulary& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    // Ascending ids, so that the canonical id does not depend on hash order.
    std::map<std::int64_t, const std::string*> ordered;
    // The pointers stay valid because the vocabulary is not changed while they are in use.
    for (const auto& [id, piece] : vocabulary) ordered.emplace(id, &piece);
    std::map<std::string, std::vector<std::int64_t>> groups;
    for (const auto& [id, piece] : ordered) groups[platform::text::lowercased(*piece)].push_back(id);
    CaseFoldedMap map;
    for (const auto& [key, ids] : groups) {
        if (ids.size() < 2) continue;
        // With 5 = "The" and 9 = "the" both ids map to 9, since its piece equals the lowercase
        // key. With only 3 = "The" and 7 = "THE" both map to 3.
        std::int64_t canonical = *std::min_element(ids.begin(), ids.end());
        for (std::int64_t id : ids) {
            if (*ordered.at(id) == key) {
                canonical = id;
                break;
            }
        }
        // The canonical id is mapped to itself as well; overlapTokensMatch needs both ids to be
        // found in the map.
        for (std::int64_t id : ids) map[id] = canonical;
    }
    if (map.empty()) return std::nullopt;
    return map;
}

bool ChunkSeamMerger::overlapTokensMatch(const IndexedToken& a, const IndexedToken& b, double tolerance,
                                         const std::optional<CaseFoldedMap>& caseFolded) const {
    bool sameToken = a.token.token == b.token.token;
    if (!sameToken && caseFolded && !caseFolded->empty()) {
        const auto left = caseFolded->find(a.token.token);
        const auto right = caseFolded->find(b.token.token);
        sameToken = left != caseFolded->end() && right != caseFolded->end() && left->second == right->second;
    }
    // The comparison is strict. With a 2 s overlap the tolerance is 1 s, so equal tokens 12 frames
    // apart (0.96 s) match and those 13 apart (1.04 s) do not.
    return sameToken && std::abs(a.start - b.start) < tolerance;
}

// Tries the strongest evidence first: one long contiguous run of equal tokens, then scattered
// matches in the same order, then a cut at the middle of the overlap. Each stage is used only when
// the one before it gives too little.
std::vector<ChunkToken> ChunkSeamMerger::mergeChunkTokens(const std::vector<ChunkToken>& left,
                                                          const std::vector<ChunkToken>& right,
                                                          const std::optional<WordStartSet>& wordStarts,
                                                          const std::optional<CaseFoldedMap>& caseFolded) const {
    if (left.empty()) return right;
    if (right.empty()) return left;
    const double leftEnd = endSeconds(left.back());
    const double rightStart = startSeconds(right.front());
    // The lists do not overlap in time, so nothing can be repeated. With the last left token at
    // frame 100 (ending at 8.08 s) and the first right token at frame 102 (8.16 s) they are simply
    // concatenated.
    if (rightStart >= leftEnd) {
        std::vector<ChunkToken> joined = left;
        joined.insert(joined.end(), right.begin(), right.end());
        return joined;
    }

    const double tolerance = 0.5 * overlapSeconds_;
    std::vector<IndexedToken> leftOverlap;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The candidate zone reaches one overlap length beyond the shared time on both sides,
        // since the two decodes may place the same token at different frames. The stored index
        // keeps the position in the full list, which the splice needs.
        if (endSeconds(left[i]) > rightStart - overlapSeconds_) {
            leftOverlap.push_back({static_cast<std::int64_t>(i), left[i], startSeconds(left[i]), endSeconds(left[i])});
        }
    }
    std::vector<IndexedToken> rightOverlap;
    for (std::size_t j = 0; j < right.size(); ++j) {
        if (startSeconds(right[j]) < leftEnd + overlapSeconds_) {
            rightOverlap.push_back(
                {static_cast<std::int64_t>(j), right[j], startSeconds(right[j]), endSeconds(right[j])});
        }
    }
    if (leftOverlap.size() < 2 || rightOverlap.size() < 2) {
        return spliceAtMidpoint(left, right, leftEnd, rightStart, wordStarts);
    }

    auto matches = [&](const IndexedToken& a, const IndexedToken& b) {
        return overlapTokensMatch(a, b, tolerance, caseFolded);
    };
    // Tests every pair of starting positions and extends each as far as the tokens agree. Only a
    // strictly longer run replaces the best, so ties keep the earliest left start, then the
    // earliest right start.
    std::size_t bestI = 0;
    std::size_t bestJ = 0;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < leftOverlap.size(); ++i) {
        for (std::size_t j = 0; j < rightOverlap.size(); ++j) {
            std::size_t length = 0;
            while (i + length < leftOverlap.size() && j + length < rightOverlap.size() &&
                   matches(leftOverlap[i + length], rightOverlap[j + length])) {
                ++length;
            }
            if (length > bestLength) {
                bestLength = length;
                bestI = i;
                bestJ = j;
            }
        }
    }

    // The run must cover half of the left candidates, rounded down, and at least one token: 2 or 3
    // candidates need 1, 5 need 2 and 9 need 4. The size of the right zone plays no part.
    const std::size_t required = (leftOverlap.size() >= 4 ? leftOverlap.size() : 3) / 2;
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    if (bestLength > 0 && bestLength >= required) {
        for (std::size_t k = 0; k < bestLength; ++k) {
            pairs.emplace_back(leftOverlap[bestI + k].index, rightOverlap[bestJ + k].index);
        }
        return spliceAtMatches(left, right, pairs, wordStarts);
    }
    // A common subsequence may skip tokens on either side, and spliceAtMatches fills those holes.
    // Its positions refer to the overlap lists, so they are translated to full-list indexes here.
    for (const SequenceMatch& match : SequenceMatch::longestCommonSubsequence(leftOverlap, rightOverlap, matches)) {
        pairs.emplace_back(leftOverlap[static_cast<std::size_t>(match.leftStartIndex)].index,
                           rightOverlap[static_cast<std::size_t>(match.rightStartIndex)].index);
    }
    // spliceAtMatches reads the first and last pair and must not be given an empty list.
    if (pairs.empty()) return spliceAtMidpoint(left, right, leftEnd, rightStart, wordStarts);
    return spliceAtMatches(left, right, pairs, wordStarts);
}

std::optional<std::int64_t> ChunkSeamMerger::lastWordStart(const std::vector<ChunkToken>& tokens,
                                                           std::int64_t position, const WordStartSet& wordStarts) {
    // The position is clamped to the last token. For an empty list the start becomes -1, the loop
    // does not run and the result is none.
    for (std::int64_t i = std::min<std::int64_t>(position, static_cast<std::int64_t>(tokens.size()) - 1); i >= 0;
         --i) {
        if (wordStarts.contains(tokens[static_cast<std::size_t>(i)].token)) return i;
    }
    return std::nullopt;
}

// Erases from the last word start to the end: "▁a ▁hel lo" becomes "▁a". Without a word start the
// list stays as it was and false is returned, which spliceAtMatches uses to choose its fallback.
bool ChunkSeamMerger::dropTrailingPartialWord(std::vector<ChunkToken>& tokens, const WordStartSet& wordStarts) {
    const auto start = lastWordStart(tokens, static_cast<std::int64_t>(tokens.size()) - 1, wordStarts);
    if (!start) return false;
    tokens.erase(tokens.begin() + *start, tokens.end());
    return true;
}

// Takes the left list up to the first match, then the matches with whatever lies between them,
// then the right list after the last match. The pairs must be non-empty and ascend on both sides.
// Most of the work goes into keeping the change from left to right out of the middle of a word.
std::vector<ChunkToken> ChunkSeamMerger::spliceAtMatches(
    const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs, const std::optional<WordStartSet>& wordStarts) {
    std::vector<ChunkToken> result;
    appendRange(result, left, 0, pairs.front().first);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [l, r] = pairs[k];
        // A matched token is taken from the left, so where the two differ its spelling, timestamp
        // and confidence win.
        result.push_back(left[static_cast<std::size_t>(l)]);
        if (k + 1 < pairs.size()) {
            // For pairs (4, 1) and (6, 5) the left has one token in between and the right has
            // three; 5 - 1 is greater than 6 - 4, so right tokens 2 to 4 are inserted.
            const auto [nextL, nextR] = pairs[k + 1];
            // The side that heard more between two matches is trusted; a tie keeps the left.
            if (nextR - r > nextL - l) {
                appendRange(result, right, r + 1, nextR);
            } else {
                appendRange(result, left, l + 1, nextL);
            }
        }
    }
    const auto [lastL, lastR] = pairs.back();
    const auto rightCount = static_cast<std::int64_t>(right.size());
    if (lastR + 1 >= rightCount) return result;

    const ChunkToken& tailFirst = right[static_cast<std::size_t>(lastR + 1)];
    // A tail that opens a new word can follow the match directly. Without word-start ids no better
    // cut can be found, so the tail is appended as it is.
    if (!wordStarts || wordStarts->contains(tailFirst.token)) {
        appendRange(result, right, lastR + 1, rightCount);
        return result;
    }
    // The tail begins inside a word: take the straddling word whole from the right chunk.
    if (const auto wordStart = lastWordStart(right, lastR, *wordStarts);
        wordStart && dropTrailingPartialWord(result, *wordStarts)) {
        // If the right list is "▁the ▁rec ord ing" and the last match is "ord", the result loses
        // its "▁rec ord" and takes "▁rec ord ing" from the right. The right list is searched
        // first, so the result is shortened only when a replacement exists.
        appendRange(result, right, *wordStart, rightCount);
        return result;
    }
    // Reached when one side has no word start to go back to. The left then finishes its own word
    // with the continuation tokens that follow the last match.
    const auto leftCount = static_cast<std::int64_t>(left.size());
    for (std::int64_t i = lastL + 1; i < leftCount && !wordStarts->contains(left[static_cast<std::size_t>(i)].token);
         ++i) {
        result.push_back(left[static_cast<std::size_t>(i)]);
    }
    // The right resumes at its next word start, as the left has supplied the rest of the word: a
    // tail "ing ▁to ▁me" is entered at "▁to".
    std::int64_t tailStart = lastR + 1;
    while (tailStart < rightCount && !wordStarts->contains(right[static_cast<std::size_t>(tailStart)].token)) {
        ++tailStart;
    }
    // If the tail holds no word start at all, it is appended from just after the match instead of
    // being lost.
    appendRange(result, right, tailStart == rightCount ? lastR + 1 : tailStart, rightCount);
    return result;
}

std::vector<ChunkToken> ChunkSeamMerger::spliceAtMidpoint(const std::vector<ChunkToken>& left,
                                                          const std::vector<ChunkToken>& right, double leftEnd,
                                                          double rightStart,
                                                          const std::optional<WordStartSet>& wordStarts) {
    // With the left ending at 10.08 s and the right starting at 8.00 s the cut is at 9.04 s: a
    // left token at frame 112 (8.96 s) stays, and a right token at frame 114 (9.12 s) is taken.
    const double mid = (leftEnd + rightStart) / 2;
    auto firstAtOrAfterMid = [mid](const std::vector<ChunkToken>& tokens) {
        const auto found = std::find_if(tokens.begin(), tokens.end(),
                                        [mid](const ChunkToken& t) { return startSeconds(t) >= mid; });
        return static_cast<std::size_t>(found - tokens.begin());
    };
    // Reads the optional without a check, so it may only be called when wordStarts is set. Returns
    // the list size when no word start follows.
    auto nextWordStart = [&wordStarts](const std::vector<ChunkToken>& tokens, std::size_t from) {
        while (from < tokens.size() && !wordStarts->contains(tokens[from].token)) ++from;
        return from;
    };
    std::size_t leftCut = firstAtOrAfterMid(left);
    std::size_t rightCut = firstAtOrAfterMid(right);
    if (wordStarts) {
        // Moves the left cut forward so that a word begun before the middle is completed. A cut at
        // 0 stays, as no left word has begun; if no word start follows, the whole left list is
        // kept.
        if (leftCut > 0 && leftCut < left.size()) leftCut = nextWordStart(left, leftCut);
        if (rightCut < right.size()) {
            const std::size_t moved = nextWordStart(right, rightCut);
            // The right cut also moves to a word start, but not to the end of the list: without
            // one the cut by time stands, and the remaining tokens are kept.
            if (moved < right.size()) rightCut = moved;
        }
    }
    std::vector<ChunkToken> result(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(leftCut));
    result.insert(result.end(), right.begin() + static_cast<std::ptrdiff_t>(rightCut), right.end());
    return result;
}

std::vector<ChunkToken> ChunkSeamMerger::enforceMonotonicTimestamps(std::vector<ChunkToken> tokens) {
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        // Compares with the predecessor after it was raised, so one high value carries on: 10, 8,
        // 9, 12 becomes 10, 10, 10, 12.
        tokens[i].timestamp = std::max(tokens[i].timestamp, tokens[i - 1].timestamp);
    }
    return tokens;
}

// Groups tokens into words, compares each with the last word not dropped, and returns the tokens
// of the survivors unchanged. Identical repeats such as "very very" stay; only a difference in
// case leads to a drop.
std::vector<ChunkToken> ChunkSeamMerger::wordLevelSeamMerge(const std::vector<ChunkToken>& tokens,
                                                            const ChunkVocabulary& vocabulary) const {
    if (vocabulary.empty() || tokens.size() < 2) return tokens;
    // The overlap in frames: 2 s gives 25.
    const auto window = static_cast<std::int64_t>(std::lround(overlapSeconds_ / kFrameSeconds));

    std::vector<Word> words;
    std::vector<std::string> raws;
    for (const ChunkToken& token : tokens) {
        const std::string* found = pieceOf(vocabulary, token.token);
        const std::string_view piece = found ? std::string_view(*found) : std::string_view();
        // The first token opens a word even without a boundary marker, so words.back() is valid
        // below. A token with an unknown id has an empty piece and stays with the current word,
        // adding no text.
        if (words.empty() || beginsWord(piece)) {
            words.push_back(Word{{}, {}, token.timestamp, false});
            raws.emplace_back();
        }
        words.back().tokens.push_back(token);
        raws.back() += withoutWordBoundary(piece);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i].core = trimmedCore(raws[i]);
        const std::string& raw = raws[i];
        // Looks at the raw text because the core has already lost its punctuation: "End." has the
        // core "End" and ends a sentence.
        words[i].endsSentence = !raw.empty() && std::string_view(".?!:").find(raw.back()) != std::string_view::npos;
    }

    std::vector<bool> keep(words.size(), true);
    // Index of the last surviving word. It stays put when a repeat is dropped, so a third form is
    // compared with the one that was kept.
    std::optional<std::size_t> reference;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        bool compared = false;
        if (reference) {
            const Word& ref = words[*reference];
            const std::string lower = platform::text::lowercased(word.core);
            const std::string refLower = platform::text::lowercased(ref.core);
            // "stop. Stop" is left alone, because a capital after a sentence end is expected. The
            // time limit applies to the distance between word starts, in frames.
            compared = !word.core.empty() && !ref.core.empty() && word.core != ref.core && lower == refLower &&
                       platform::text::isLetter(word.core) && !ref.endsSentence &&
                       word.startTimestamp - ref.startTimestamp <= window;
            if (compared) {
                // The lowercase form is the one that continues the sentence.
                if (word.core == lower && ref.core != refLower) {
                    keep[*reference] = false;
                    reference = i;
                } else {
                    keep[i] = false;
                }
            }
        }
        // A word with an empty core becomes the reference too, so a separate dash between two
        // words prevents their comparison.
        if (!compared) reference = i;
    }

    std::vector<ChunkToken> result;
    result.reserve(tokens.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (keep[i]) result.insert(result.end(), words[i].tokens.begin(), words[i].tokens.end());
    }
    return result;
}

float ChunkSeamMerger::estimateSilenceThreshold(const AudioSampleSource& source) {
    // Only whole blocks are measured; a shorter remainder at the end is ignored.
    const std::int64_t blocks = source.sampleCount() / kFrameSamples;
    std::vector<float> rmsValues;
    // Read a few seconds at a time rather than one block per call.
    constexpr std::int64_t blocksPerRead = 64;
    for (std::int64_t first = 0; first < blocks; first += blocksPerRead) {
        const std::int64_t count = std::min(blocksPerRead, blocks - first);
        const std::vector<float> samples = readSourceSamples(source, first * kFrameSamples, count * kFrameSamples);
        for (std::int64_t b = 0; b < count; ++b) {
            double sum = 0;
            for (std::int64_t k = 0; k < kFrameSamples; ++k) {
                const double s = samples[static_cast<std::size_t>(b * kFrameSamples + k)];
                sum += s * s;
            }
            // Blocks of pure zeros are left out, since long digital silence would pull the
            // percentile down.
            if (sum == 0) continue;
            rmsValues.push_back(static_cast<float>(std::sqrt(sum / kFrameSamples)));
        }
    }
    if (rmsValues.empty()) return 0.008f;
    std::sort(rmsValues.begin(), rmsValues.end());
    // Takes the value three quarters up the sorted list, index 7 of 10, and 0.3 of it becomes the
    // threshold. A value of 0.02 gives 0.006; 0.1 would give 0.03 and is capped at 0.008; 0.001 is
    // raised to 0.0005.
    const std::size_t position =
        std::min(rmsValues.size() - 1, static_cast<std::size_t>(static_cast<double>(rmsValues.size()) * 0.75));
    return std::min(std::max(0.3f * rmsValues[position], 0.0005f), 0.008f);
}

double ChunkSeamMerger::voicedSeconds(const AudioSampleSource& source, float threshold, std::int64_t begin,
                                      std::int64_t end) {
    std::int64_t voiced = 0;
    // Blocks are counted from `begin`, and a partial last block is skipped: a range of 3000
    // samples holds two blocks, and its last 440 samples are not examined.
    for (std::int64_t block = begin; block + kFrameSamples <= end; block += kFrameSamples) {
        if (std::sqrt(sourceMeanSquare(source, block, block + kFrameSamples)) > threshold) ++voiced;
    }
    return static_cast<double>(voiced) * kFrameSeconds;
}

// Steps over punctuation to find the word beside a gap; `from` must be a valid index. From the
// final "." of "▁yes , ." backwards it returns "▁yes". If the list ends first, the outermost token
// is returned even when it is punctuation.
ChunkSeamMerger::Anchor ChunkSeamMerger::nearestWordToken(const std::vector<ChunkToken>& tokens, std::int64_t from,
                                                          bool forwards, const ChunkVocabulary& vocabulary) {
    const auto count = static_cast<std::int64_t>(tokens.size());
    std::int64_t position = from;
    while (true) {
        const std::int64_t next = forwards ? position + 1 : position - 1;
        const std::string* piece = pieceOf(vocabulary, tokens[static_cast<std::size_t>(position)].token);
        if (!isPunctuationPiece(piece) || next < 0 || next >= count) break;
        position = next;
    }
    const ChunkToken& token = tokens[static_cast<std::size_t>(position)];
    return Anchor{token.token, token.timestamp};
}

// Keeps the decoded tokens strictly inside the gap, then trims both ends: partial words, repeats
// of the neighbouring words and leading punctuation. The order matters, because removing a repeat
// can expose the rest of its word at the front.
std::vector<ChunkToken> ChunkSeamMerger::filterGapTokens(const std::vector<ChunkToken>& decoded,
                                                         std::int64_t gapStart, std::int64_t gapEnd, Anchor left,
                                                         Anchor right, const std::optional<WordStartSet>& wordStarts,
                                                         const ChunkVocabulary& vocabulary) {
    std::vector<ChunkToken> kept;
    for (const ChunkToken& token : decoded) {
        // Leaves a margin at both edges: for a gap from frame 100 to 110 only frames 101 to 108
        // pass.
        if (token.timestamp > gapStart && token.timestamp < gapEnd - 1) kept.push_back(token);
    }
    auto isWordStart = [&](const ChunkToken& t) { return wordStarts->contains(t.token); };
    auto repeats = [&](const ChunkToken& t, Anchor anchor) {
        bool same = t.token == anchor.token;
        if (!same) {
            const std::string* piece = pieceOf(vocabulary, t.token);
            const std::string* anchorPiece = pieceOf(vocabulary, anchor.token);
            same = piece && anchorPiece &&
                   platform::text::lowercased(*piece) == platform::text::lowercased(*anchorPiece);
        }
        // A repeat must also lie within 6 frames (0.48 s) of the anchor, so the same word spoken
        // later in a long gap survives.
        return same && std::abs(t.timestamp - anchor.timestamp) <= 6;
    };

    auto begin = kept.begin();
    auto end = kept.end();
    // The window may have started in the middle of a word, so tokens before the first word start
    // are dropped.
    if (wordStarts) begin = std::find_if(begin, end, isWordStart);
    while (begin != end && repeats(*begin, left)) ++begin;
    while (end != begin && repeats(*(end - 1), right)) --end;
    // Searches for a real word again after the repeats are gone: if "▁so" was removed from "▁so on
    // ▁we", this drops "on". Punctuation counts as a word start, hence the second test. An unknown
    // or empty piece ends the search and is kept.
    if (wordStarts) {
        while (begin != end) {
            const std::string* piece = pieceOf(vocabulary, begin->token);
            if (piece == nullptr || piece->empty()) break;
            if (isWordStart(*begin) && containsNonPunctuation(*piece)) break;
            ++begin;
        }
    }
    return std::vector<ChunkToken>(begin, end);
}

std::vector<ChunkToken> ChunkSeamMerger::repairSeamGaps(std::vector<ChunkToken> tokens,
                                                        const AudioSampleSource& source,
                                                        const ChunkWindowDecoder& decoder,
                                                        std::int64_t maxModelSamples,
                                                        const std::optional<WordStartSet>& wordStarts,
                                                        const ChunkVocabulary& vocabulary, double minGapSeconds,
                                                        float silenceThreshold) const {
    constexpr int kMaxPasses = 3;
    constexpr std::int64_t kMaxAttempts = 32;
    const std::int64_t totalSamples = source.sampleCount();
    // Rounded down to whole frames: 1 s gives 12. Results below 3 become 2, so even a minimum of 0
    // s asks for two empty frames.
    std::int64_t minGap = static_cast<std::int64_t>(minGapSeconds / kFrameSeconds);
    if (minGap < 3) minGap = 2;
    // Rounded down to whole frames and at least one frame: a limit of 240000 samples gives 187
    // frames, or 239360 samples.
    const std::int64_t window = std::max((maxModelSamples - 160) / kFrameSamples * kFrameSamples, kFrameSamples);

    auto decodeFrom = [&](std::int64_t start) -> std::vector<ChunkToken> {
        // Pulls the start back so that a full window fits, or to 0 for a short source. Rounding
        // down to a frame keeps the division for frameOffset exact, on which the global timestamps
        // depend.
        start = std::max<std::int64_t>(std::min(start, totalSamples - window), 0) / kFrameSamples * kFrameSamples;
        const std::int64_t end = std::min(start + window, totalSamples);
        if (end <= start) return {};
        ChunkWindow request;
        request.samples = readSourceSamples(source, start, end - start);
        request.isFinalChunk = start + window >= totalSamples;
        request.frameOffset = start / kFrameSamples;
        // Misaligned arrays count as an empty decode here, so one bad window does not abort the
        // whole repair.
        return chunkTokensFromDecode(decoder(request), MisalignedDecode::yieldsNothing);
    };

    // Gaps are remembered by their first frame across passes. When tokens are recovered, the
    // stretch after them has a new first frame and can be tried in a later pass.
    std::set<std::int64_t> attempted;
    std::int64_t attempts = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const std::vector<ChunkToken> current = tokens;
        std::vector<ChunkToken> additions;
        for (std::size_t i = 0; i + 1 < current.size(); ++i) {
            if (attempts >= kMaxAttempts) break;
            // A token at frame 50 with duration 0 still occupies one frame, so the gap starts at
            // 51; with the next token at 70 it is 19 frames long.
            const std::int64_t gapStart = current[i].timestamp + std::max<std::int64_t>(current[i].duration, 1);
            const std::int64_t gapEnd = current[i + 1].timestamp;
            if (gapEnd - gapStart < minGap || attempted.contains(gapStart)) continue;
            const std::int64_t first = gapStart * kFrameSamples;
            const std::int64_t last = std::min(gapEnd * kFrameSamples, totalSamples);
            if (first >= last) continue;
            // Six loud blocks make 0.48 s and are not enough; seven make 0.56 s. Gaps shorter than
            // seven frames are therefore never decoded, however small minGap is.
            if (voicedSeconds(source, silenceThreshold, first, last) < 0.5) continue;

            attempted.insert(gapStart);
            std::vector<ChunkToken> decoded = decodeFrom(first);
            // The second try centres the window on the gap, giving the decoder audio from before
            // it. It runs only when the first decode has no tokens at all, and both tries count as
            // one attempt.
            if (decoded.empty()) decoded = decodeFrom((first + last) / 2 - window / 2);
            ++attempts;

            // The anchors are searched outwards from the gap, to the left of token i and to the
            // right of token i + 1.
            const Anchor leftAnchor = nearestWordToken(current, static_cast<std::int64_t>(i), false, vocabulary);
            const Anchor rightAnchor =
                nearestWordToken(current, static_cast<std::int64_t>(i + 1), true, vocabulary);
            std::vector<ChunkToken> recovered =
                filterGapTokens(decoded, gapStart, gapEnd, leftAnchor, rightAnchor, wordStarts, vocabulary);
            if (recovered.empty()) continue;
            char span[64];
            std::snprintf(span, sizeof span, "%.2fs\u2013%.2fs", static_cast<double>(gapStart) * kFrameSeconds,
                          static_cast<double>(gapEnd) * kFrameSeconds);
            logger_.info("Seam-gap repair: recovered " + std::to_string(recovered.size()) + " tokens in " + span +
                         " gap");
            additions.insert(additions.end(), recovered.begin(), recovered.end());
        }
        // Without additions the list is unchanged, and another pass would meet the same gaps.
        if (additions.empty()) return tokens;
        tokens.insert(tokens.end(), additions.begin(), additions.end());
        // The sort must be stable: pieces of one word can share a frame and would otherwise change
        // order. For equal timestamps existing tokens stay before recovered ones.
        std::stable_sort(tokens.begin(), tokens.end(),
                         [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    }
    return tokens;
}

}  // namespace coravox
