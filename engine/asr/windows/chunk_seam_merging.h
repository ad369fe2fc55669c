#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/text/sequence_match.h"

namespace coravox {

// One decoded token of a chunk: vocabulary id, global encoder frame, its
// confidence and its duration in frames.
struct ChunkToken {
    std::int64_t token = 0;
    std::int64_t timestamp = 0;
    float confidence = 0;
    std::int64_t duration = 0;

    friend bool operator==(const ChunkToken&, const ChunkToken&) = default;
};

// Token id → piece, as the model's vocabulary holds it.
using ChunkVocabulary = std::unordered_map<std::int64_t, std::string>;
using WordStartSet = std::set<std::int64_t>;
using CaseFoldedMap = std::unordered_map<std::int64_t, std::int64_t>;

// As many tokens as the shortest of the four arrays holds.
std::vector<ChunkToken> zipChunkTokens(std::span<const std::int64_t> tokenIds,
                                       std::span<const std::int64_t> timestamps,
                                       std::span<const float> confidences,
                                       std::span<const std::int64_t> durations);

// True when the text holds a scalar that is neither punctuation nor a symbol.
bool containsNonPunctuation(std::string_view text);

// `count` samples from `offset` in a zeroed buffer; samples past the end of
// the source stay 0.
std::vector<float> readSourceSamples(const AudioSampleSource& source, std::int64_t offset, std::int64_t count);

// Mean of the squared samples of [begin, end) clipped to the source; 0 for an
// empty range.
double sourceMeanSquare(const AudioSampleSource& source, std::int64_t begin, std::int64_t end);

// One window of audio handed to a model decode.
struct ChunkWindow {
    std::vector<float> samples;          // unpadded
    std::int64_t melContextSamples = 0;  // leading samples that only give the mel context
    bool isFinalChunk = false;
    std::int64_t frameOffset = 0;  // global frame of the first sample
    std::optional<std::int64_t> emissionStartFrame;
    std::optional<std::int64_t> startFrame;
    std::stop_token stop;  // set when the decode is no longer wanted
};

// The parallel arrays of a window's hypothesis.
struct ChunkWindowDecode {
    std::vector<std::int64_t> tokenIds;
    std::vector<std::int64_t> timestamps;
    std::vector<float> confidences;
    std::vector<std::int64_t> durations;
    std::int64_t encoderSequenceLength = 0;
};

// Decodes one window on a worker, each call from a fresh decoder state.
using ChunkWindowDecoder = std::function<ChunkWindowDecode(const ChunkWindow&)>;

// What a decode with ids, timestamps and confidences of different counts gives.
enum class MisalignedDecode { fail, yieldsNothing };

// The tokens of a decode: none for an empty hypothesis or an empty encoder
// output; durations of another count become zeros. Misaligned arrays throw
// ASRError.processingFailed under `fail`.
std::vector<ChunkToken> chunkTokensFromDecode(const ChunkWindowDecode& decode, MisalignedDecode misaligned);

// Joins the token lists of overlapping chunks at their seams, drops words
// repeated across a seam with other capitals and re-decodes voiced gaps the
// joined list leaves without tokens.
class ChunkSeamMerger {
public:
    struct IndexedToken {
        std::int64_t index = 0;  // position in its own chunk list
        ChunkToken token;
        double start = 0;  // seconds
        double end = 0;
    };

    struct Word {
        std::vector<ChunkToken> tokens;
        std::string core;
        std::int64_t startTimestamp = 0;
        bool endsSentence = false;
    };

    struct Anchor {
        std::int64_t token = 0;
        std::int64_t timestamp = 0;
    };

    // `overlapSeconds` is the overlap of neighbouring chunks and the seam window.
    explicit ChunkSeamMerger(double overlapSeconds);

    double overlapSeconds() const { return overlapSeconds_; }

    // Ids of pieces that begin a word ("▁" or a space first) or are made of
    // punctuation and symbols only; none for an empty vocabulary.
    static std::optional<WordStartSet> wordStartTokenIds(const ChunkVocabulary& vocabulary);
    // Ids whose pieces differ only in case, mapped to one canonical id (the
    // all-lowercase piece, else the smallest id); none when no such pair exists.
    static std::optional<CaseFoldedMap> caseFoldedTokenMap(const ChunkVocabulary& vocabulary);

    // `left` is everything merged so far, `right` the next chunk.
    std::vector<ChunkToken> mergeChunkTokens(const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                             const std::optional<WordStartSet>& wordStarts,
                                             const std::optional<CaseFoldedMap>& caseFolded) const;

    // Raises every timestamp below its predecessor's to it.
    static std::vector<ChunkToken> enforceMonotonicTimestamps(std::vector<ChunkToken> tokens);

    // Drops one of two neighbouring words that differ only in case.
    std::vector<ChunkToken> wordLevelSeamMerge(const std::vector<ChunkToken>& tokens,
                                               const ChunkVocabulary& vocabulary) const;

    // RMS below which an 80 ms block counts as silent, from the source's
    // non-zero blocks; 0.0005 to 0.008.
    static float estimateSilenceThreshold(const AudioSampleSource& source);

    // Seconds of 80 ms blocks of [begin, end) louder than the threshold.
    static double voicedSeconds(const AudioSampleSource& source, float threshold, std::int64_t begin,
                                std::int64_t end);

    // Re-decodes voiced gaps between tokens with `decoder`; bounded to 3
    // passes and 32 attempted gaps.
    std::vector<ChunkToken> repairSeamGaps(std::vector<ChunkToken> tokens, const AudioSampleSource& source,
                                           const ChunkWindowDecoder& decoder, std::int64_t maxModelSamples,
                                           const std::optional<WordStartSet>& wordStarts,
                                           const ChunkVocabulary& vocabulary, double minGapSeconds,
                                           float silenceThreshold) const;

    // The steps of the merge and the repair, open for their own tests.
    static std::optional<std::int64_t> lastWordStart(const std::vector<ChunkToken>& tokens, std::int64_t position,
                                                     const WordStartSet& wordStarts);
    static bool dropTrailingPartialWord(std::vector<ChunkToken>& tokens, const WordStartSet& wordStarts);
    static Anchor nearestWordToken(const std::vector<ChunkToken>& tokens, std::int64_t from, bool forwards,
                                   const ChunkVocabulary& vocabulary);
    static std::vector<ChunkToken> filterGapTokens(const std::vector<ChunkToken>& decoded, std::int64_t gapStart,
                                                   std::int64_t gapEnd, Anchor left, Anchor right,
                                                   const std::optional<WordStartSet>& wordStarts,
                                                   const ChunkVocabulary& vocabulary);

private:
    bool overlapTokensMatch(const IndexedToken& a, const IndexedToken& b, double tolerance,
                            const std::optional<CaseFoldedMap>& caseFolded) const;
    static std::vector<ChunkToken> spliceAtMatches(const std::vector<ChunkToken>& left,
                                                   const std::vector<ChunkToken>& right,
                                                   const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs,
                                                   const std::optional<WordStartSet>& wordStarts);
    static std::vector<ChunkToken> spliceAtMidpoint(const std::vector<ChunkToken>& left,
                                                    const std::vector<ChunkToken>& right, double leftEnd,
                                                    double rightStart, const std::optional<WordStartSet>& wordStarts);

    double overlapSeconds_;
    AppLogger logger_;
};

}  // namespace coravox
