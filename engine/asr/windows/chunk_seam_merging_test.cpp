/*
 * Checks how the token lists of overlapping audio chunks become one transcript: joining two lists
 * at their seam, raising backward timestamps, dropping repeated words, and decoding long voiced
 * gaps again. The larger tests are tables of hand-written tokens placed on 80 ms frames and fed to
 * a parameterised test. Gap repair runs against a scripted decoder that hands out prepared answers
 * in order and records every window it is asked for, so the requests are compared as well as the
 * resulting tokens. The remaining tests cover the helpers: word-start sets, case maps, anchors,
 * gap filtering, the silence threshold and the step from decoder arrays to tokens.
 */
#include "engine/asr/windows/chunk_seam_merging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "engine/foundation/core/asr_error.h"

namespace coravox {
namespace {

// Pieces: word starts carry "▁"; 6 and 7 continue a word.
const ChunkVocabulary kVocabulary{
    {1, "\u2581the"}, {2, "\u2581cat"}, {3, "\u2581sat"}, {4, "\u2581on"},  {5, "\u2581mat"},
    {6, "s"},         {7, "ing"},       {8, "."},         {9, "\u2581Hello"}, {10, "\u2581hello"},
    {11, "\u2581Cat"}, {12, ","},       {13, "\u2581" "4G"}, {14, "\u2581" "4g"}, {15, "\u2581dog"},
};

// With the default duration of 1 a token ends where the next frame begins, so tok(2, 4) ends at
// frame 5. The seam cases count on this when a right list starts exactly at the left list's end.
ChunkToken tok(std::int64_t id, std::int64_t frame, float confidence = 1.0f, std::int64_t duration = 1) {
    return ChunkToken{id, frame, confidence, duration};
}

// Comparing ids is enough to see which spelling survived, because case variants have ids of their
// own: "cat" is 2 and "Cat" is 11. Timestamps and confidences are not compared where this is used.
std::vector<std::int64_t> ids(const std::vector<ChunkToken>& tokens) {
    std::vector<std::int64_t> out;
    for (const auto& t : tokens) out.push_back(t.token);
    return out;
}

TEST(ChunkSeamMergingTest, WordStartIdsCountWordMarkersSpacesAndPurePunctuation) {
    const ChunkVocabulary vocabulary{{1, "\u2581the"}, {2, "s"}, {3, "."}, {4, " x"}, {5, ""}, {6, "a,"}, {7, "$"}};
    // Ids 3 and 7 count although they carry no marker, because they consist of punctuation or a
    // symbol alone. "a," contains a letter and the empty piece contains nothing, so 6 and 5 stay
    // out.
    EXPECT_EQ(ChunkSeamMerger::wordStartTokenIds(vocabulary), (WordStartSet{1, 3, 4, 7}));
    // No set at all is a different answer from an empty set. Without a set the merger cuts purely
    // by time, while the gap filter given an empty set keeps nothing.
    EXPECT_EQ(ChunkSeamMerger::wordStartTokenIds({}), std::nullopt);
}

TEST(ChunkSeamMergingTest, CaseFoldedMapPrefersTheLowercasePieceElseTheSmallestId) {
    const ChunkVocabulary vocabulary{{3, "\u2581THE"}, {2, "\u2581The"}, {7, "\u2581the"}, {4, "\u2581cat"},
                                     {9, "\u2581Ab"},  {5, "\u2581AB"}};
    // The three spellings of "the" map to 7, the all-lowercase piece, although 2 is smaller. "Ab"
    // and "AB" have no lowercase piece, so both map to the smaller id 5. The chosen piece also
    // maps to itself, and "cat", which has no variant, gets no entry.
    EXPECT_EQ(ChunkSeamMerger::caseFoldedTokenMap(vocabulary),
              (CaseFoldedMap{{2, 7}, {3, 7}, {7, 7}, {5, 5}, {9, 5}}));
    // When no two pieces differ only in case there is nothing to fold, and the caller gets no map
    // instead of an empty one.
    EXPECT_EQ(ChunkSeamMerger::caseFoldedTokenMap({{1, "\u2581a"}, {2, "\u2581b"}}), std::nullopt);
    EXPECT_EQ(ChunkSeamMerger::caseFoldedTokenMap({}), std::nullopt);
}

// One row of the seam table. The two flags decide whether the merger receives the word starts and
// case map of kVocabulary or nothing, so the same token lists can appear in two rows with
// different results.
struct MergeCase {
    // This becomes part of the generated test's name, so it must be unique within its table and
    // hold only letters, digits and underscores.
    const char* name;
    std::vector<ChunkToken> left;
    std::vector<ChunkToken> right;
    bool withWordStarts;
    bool withCaseMap;
    std::vector<ChunkToken> expected;
};

class MergeChunkTokensTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeChunkTokensTest, JoinsAtTheSeam) {
    const MergeCase& c = GetParam();
    // Half of the 2.0 s overlap, 1 s or 12.5 frames, is the tolerance for pairing equal ids.
    // Frames 30 and 31 pair; frames 10 and 23 are 13 frames or 1.04 s apart and do not.
    const ChunkSeamMerger merger(2.0);
    // Word starts keep a cut from splitting a word. At the midpoint of 2.28 s, frame 28.5, the
    // left "s" at frame 29 stays when they are given, because it continues "cat", and is lost when
    // they are not.
    const auto wordStarts = c.withWordStarts ? ChunkSeamMerger::wordStartTokenIds(kVocabulary) : std::nullopt;
    // Without the map, 2 and 11 are unrelated ids. The left list then ends at frame 21 and the
    // right one starts at 10, so the cut falls at 15.5 frames, or 1.24 s.
    const auto caseMap = c.withCaseMap ? ChunkSeamMerger::caseFoldedTokenMap(kVocabulary) : std::nullopt;
    // A word matched on both sides is expected from the left: in the contiguous run "on" keeps
    // frame 30 and confidence 0.9 although the right list has it at 31. The exception is a match
    // that the right list continues with further pieces, as "sat" followed by "ing", where the
    // right copy replaces the left one so that the word has a single source.
    EXPECT_EQ(merger.mergeChunkTokens(c.left, c.right, wordStarts, caseMap), c.expected);
}

// Left tokens carry confidence 0.9 and right ones 0.5, so the side a token came from shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeChunkTokensTest,
    ::testing::Values(
        MergeCase{"EmptyLeftGivesRight", {}, {tok(2, 3, 0.5f)}, true, false, {tok(2, 3, 0.5f)}},
        MergeCase{"EmptyRightGivesLeft", {tok(2, 3, 0.9f)}, {}, true, false, {tok(2, 3, 0.9f)}},
        MergeCase{"RightStartingAtLeftEndIsAppended",
                  {tok(1, 0, 0.9f), tok(2, 4, 0.9f)},
                  {tok(2, 5, 0.5f), tok(3, 9, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 4, 0.9f), tok(2, 5, 0.5f), tok(3, 9, 0.5f)}},
        // One right token in the overlap: cut at the midpoint 2.28 s, the left cut inside "sat|s" moves to
        // the end of the left list, the right cut sits on the word start "sat".
        MergeCase{"SingleRightOverlapTokenSplicesAtMidpointOnWordStarts",
                  {tok(1, 0, 0.9f), tok(2, 25, 0.9f), tok(6, 29, 0.9f)},
                  {tok(6, 27, 0.5f), tok(3, 60, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 25, 0.9f), tok(6, 29, 0.9f), tok(3, 60, 0.5f)}},
        MergeCase{"MidpointWithoutWordStartsCutsAtTheTime",
                  {tok(1, 0, 0.9f), tok(2, 25, 0.9f), tok(6, 29, 0.9f)},
                  {tok(6, 27, 0.5f), tok(3, 60, 0.5f)},
                  false,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 25, 0.9f), tok(3, 60, 0.5f)}},
        MergeCase{"MidpointRightCutStaysWithoutALaterWordStart",
                  {tok(1, 0, 0.9f), tok(2, 25, 0.9f), tok(6, 29, 0.9f)},
                  {tok(6, 27, 0.5f), tok(7, 60, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 25, 0.9f), tok(6, 29, 0.9f), tok(7, 60, 0.5f)}},
        MergeCase{"ContiguousRunTakesMatchesFromLeftAndTailFromRight",
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.9f), tok(4, 30, 0.9f)},
                  {tok(2, 10, 0.5f), tok(3, 20, 0.5f), tok(4, 31, 0.5f), tok(5, 40, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.9f), tok(4, 30, 0.9f), tok(5, 40, 0.5f)}},
        // "cat" and "Cat" match, so the tail after them comes from the right chunk.
        MergeCase{"CaseVariantsMatchThroughTheFoldedMap",
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(4, 20, 0.9f)},
                  {tok(11, 10, 0.5f), tok(15, 12, 0.5f), tok(5, 22, 0.5f)},
                  true,
                  true,
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(15, 12, 0.5f), tok(5, 22, 0.5f)}},
        // Nothing matches without the map: cut at the midpoint 1.24 s, which loses the right "dog".
        MergeCase{"WithoutTheMapOnlyEqualIdsMatch",
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(4, 20, 0.9f)},
                  {tok(11, 10, 0.5f), tok(15, 12, 0.5f), tok(5, 22, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(5, 22, 0.5f)}},
        // Runs of one token only fall short of 5/2: the common subsequence cat, sat, mat splices; between
        // cat and sat only the right side heard something, between sat and mat the tie keeps the left.
        MergeCase{"ShortRunsFallBackToTheCommonSubsequence",
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.9f), tok(4, 30, 0.9f), tok(5, 40, 0.9f)},
                  {tok(2, 10, 0.5f), tok(15, 15, 0.5f), tok(3, 20, 0.5f), tok(15, 25, 0.5f), tok(5, 40, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(15, 15, 0.5f), tok(3, 20, 0.9f), tok(4, 30, 0.9f),
                   tok(5, 40, 0.9f)}},
        // Same ids 1.04 s apart are beyond the 1 s tolerance: no match, so the midpoint splices.
        MergeCase{"MatchesFartherThanTheToleranceDoNotCount",
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.9f), tok(4, 30, 0.9f)},
                  {tok(2, 23, 0.5f), tok(3, 33, 0.5f), tok(5, 40, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.9f), tok(3, 33, 0.5f), tok(5, 40, 0.5f)}},
        MergeCase{"TailInsideAWordTakesThatWordWholeFromTheRight",
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.9f)},
                  {tok(2, 10, 0.5f), tok(3, 20, 0.5f), tok(7, 21, 0.5f), tok(4, 30, 0.5f)},
                  true,
                  false,
                  {tok(1, 0, 0.9f), tok(2, 10, 0.9f), tok(3, 20, 0.5f), tok(7, 21, 0.5f), tok(4, 30, 0.5f)}},
        // No word start in the right list up to the match: the partial tail is skipped up to "cat".
        MergeCase{"TailInsideAWordWithoutARightWordStartResumesAtTheNextWord",
                  {tok(2, 10, 0.9f), tok(6, 11, 0.9f), tok(7, 12, 0.9f)},
                  {tok(6, 11, 0.5f), tok(7, 12, 0.5f), tok(6, 13, 0.5f), tok(2, 20, 0.5f)},
                  true,
                  false,
                  {tok(2, 10, 0.9f), tok(6, 11, 0.9f), tok(7, 12, 0.9f), tok(2, 20, 0.5f)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkSeamMergingTest, TimestampsRunningBackwardsAreRaisedNeverLowered) {
    // Each time is compared with the one before it after that one was raised, which amounts to a
    // running maximum: 3 becomes 5, 7 stands, 6 becomes 7 and 9 stands. Equal neighbours are
    // allowed, so a correct later time is not pushed on.
    EXPECT_EQ(ChunkSeamMerger::enforceMonotonicTimestamps({tok(1, 5), tok(2, 3), tok(3, 7), tok(4, 6), tok(5, 9)}),
              (std::vector<ChunkToken>{tok(1, 5), tok(2, 5), tok(3, 7), tok(4, 7), tok(5, 9)}));
}

// One row of the repeat table. The window is 25 frames, 2.0 s at 80 ms each, and includes its
// limit: a repeat at 35 of a word at 10 is dropped, one at 36 stays.
struct WordMergeCase {
    const char* name;
    std::vector<ChunkToken> tokens;
    std::vector<std::int64_t> expectedIds;
};

class WordLevelSeamMergeTest : public ::testing::TestWithParam<WordMergeCase> {};

// A repeat must differ in case to be dropped, and the lowercase copy survives whichever comes
// first; two equal ids are left alone. A full stop between the words prevents the comparison, a
// comma does not. The dropped word takes its own trailing punctuation with it, so "cat , Cat ."
// becomes "cat ,".
TEST_P(WordLevelSeamMergeTest, DropsCaseVariantRepeats) {
    const ChunkSeamMerger merger(2.0);
    EXPECT_EQ(ids(merger.wordLevelSeamMerge(GetParam().tokens, kVocabulary)), GetParam().expectedIds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordLevelSeamMergeTest,
    ::testing::Values(
        WordMergeCase{"CapitalisedRepeatAfterLowercaseIsDropped",
                      {tok(1, 0), tok(2, 10), tok(11, 35), tok(3, 40)},
                      {1, 2, 3}},
        WordMergeCase{"CapitalisedFirstWordIsDroppedForTheLowercaseOne",
                      {tok(1, 0), tok(11, 10), tok(2, 35), tok(3, 40)},
                      {1, 2, 3}},
        WordMergeCase{"ExactRepeatsStay", {tok(2, 10), tok(2, 12)}, {2, 2}},
        WordMergeCase{"RepeatAfterAFullStopStays", {tok(2, 10), tok(8, 11), tok(11, 13)}, {2, 8, 11}},
        WordMergeCase{"RepeatAfterACommaIsDroppedWithItsOwnTokens",
                      {tok(2, 10), tok(12, 11), tok(11, 13), tok(8, 14)},
                      {2, 12}},
        WordMergeCase{"WordsStartingWithADigitAreNeverCompared", {tok(13, 10), tok(14, 12)}, {13, 14}},
        WordMergeCase{"RepeatBeyondTheWindowStays", {tok(2, 10), tok(11, 36)}, {2, 11}},
        WordMergeCase{"RepeatAtTheWindowIsDropped", {tok(2, 10), tok(11, 35)}, {2}},
        WordMergeCase{"ASingleTokenPassesUnchanged", {tok(11, 10)}, {11}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkSeamMergingTest, WordLevelMergeNeedsAVocabulary) {
    const ChunkSeamMerger merger(2.0);
    const std::vector<ChunkToken> tokens{tok(2, 10), tok(11, 12)};
    // Without pieces nothing shows that 2 and 11 spell the same word, so the list has to come back
    // unchanged although the two are only 2 frames apart.
    EXPECT_EQ(merger.wordLevelSeamMerge(tokens, {}), tokens);
}

// A source of 80 ms blocks, each a constant level (its RMS), then an optional partial block.
ArrayAudioSampleSource blocks(const std::vector<float>& levels, std::size_t partialSamples = 0,
                              float partialLevel = 0) {
    std::vector<float> samples;
    for (float level : levels) samples.insert(samples.end(), 1280, level);
    // Fewer than 1280 samples here leave the last block incomplete, and the default of 0 adds
    // nothing.
    samples.insert(samples.end(), partialSamples, partialLevel);
    return ArrayAudioSampleSource(std::move(samples));
}

// The expected value is 0.3 of the upper quartile, held between 0.0005 and 0.008. A quartile of
// 0.01 gives 0.003; 0.9 would give 0.27 and is cut to 0.008; 0.0002 would give 0.00006 and is
// raised to 0.0005. With no complete block above silence the answer is the upper limit, 0.008.
TEST(ChunkSeamMergingTest, SilenceThresholdFollowsTheUpperQuartileOfNonSilentBlocks) {
    struct Case {
        const char* name;
        std::vector<float> levels;
        std::size_t partial;
        float partialLevel;
        float expected;
    };
    // The row with three leading zeros expects the same 0.003 as the row without them. If zeros
    // were counted, the quartile would slide below 0.01 and the threshold would drop with it.
    const Case cases[] = {
        {"AllZero", {0, 0, 0}, 0, 0, 0.008f},
        {"Empty", {}, 0, 0, 0.008f},
        {"UpperQuartileOfOneHundredth", {0.002f, 0.005f, 0.01f}, 0, 0, 0.003f},
        {"SilentBlocksAreLeftOut", {0, 0, 0, 0.002f, 0.005f, 0.01f}, 0, 0, 0.003f},
        {"LoudIsCapped", {0.5f, 0.7f, 0.9f}, 0, 0, 0.008f},
        {"VeryQuietIsRaised", {0.0001f, 0.0002f}, 0, 0, 0.0005f},
        {"APartialLastBlockIsIgnored", {0, 0}, 1000, 0.9f, 0.008f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ChunkSeamMerger::estimateSilenceThreshold(blocks(c.levels, c.partial, c.partialLevel)),
                    c.expected, 1e-6)
            << c.name;
    }
}

TEST(ChunkSeamMergingTest, DecodedArraysBecomeTokens) {
    const ChunkWindowDecode aligned{{1, 2}, {3, 4}, {0.5f, 0.6f}, {2, 1}, 10};
    EXPECT_EQ(chunkTokensFromDecode(aligned, MisalignedDecode::fail),
              (std::vector<ChunkToken>{tok(1, 3, 0.5f, 2), tok(2, 4, 0.6f, 1)}));
    ChunkWindowDecode shortDurations = aligned;
    // A durations array of the wrong length is not treated as misalignment. It is discarded as a
    // whole, so both tokens get 0 and the first does not get 7.
    shortDurations.durations = {7};
    EXPECT_EQ(chunkTokensFromDecode(shortDurations, MisalignedDecode::fail),
              (std::vector<ChunkToken>{tok(1, 3, 0.5f, 0), tok(2, 4, 0.6f, 0)}));
    ChunkWindowDecode noEncoderOutput = aligned;
    // An encoder length of 0 outranks the arrays: they are still full and aligned, yet no token
    // results and nothing is thrown, even in the failing mode.
    noEncoderOutput.encoderSequenceLength = 0;
    EXPECT_TRUE(chunkTokensFromDecode(noEncoderOutput, MisalignedDecode::fail).empty());

    ChunkWindowDecode misaligned = aligned;
    // Confidences, unlike durations, are required. One value for two ids is misalignment, and the
    // second argument decides whether that yields an empty list or an error.
    misaligned.confidences = {0.5f};
    EXPECT_TRUE(chunkTokensFromDecode(misaligned, MisalignedDecode::yieldsNothing).empty());
    try {
        chunkTokensFromDecode(misaligned, MisalignedDecode::fail);
        // Reached only if the call above did not throw; FAIL records the failure and returns from
        // the test.
        FAIL() << "misaligned arrays were accepted";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.message(), "Token, timestamp, and confidence arrays are misaligned");
    }
}

TEST(ChunkSeamMergingTest, GapFilterKeepsNewWordsInsideTheGap) {
    const auto wordStarts = ChunkSeamMerger::wordStartTokenIds(kVocabulary);
    const ChunkSeamMerger::Anchor left{2, 10};   // "cat"
    const ChunkSeamMerger::Anchor right{5, 40};  // "mat"
    // Outside (10, 39): 10 and 39 go; a leading continuation, a repeat of "Cat" near the left anchor,
    // a lone full stop and a trailing repeat of "mat" go too.
    const std::vector<ChunkToken> decoded{tok(3, 10), tok(6, 12), tok(11, 14), tok(8, 15), tok(3, 20),
                                          tok(7, 21), tok(4, 30), tok(5, 36),  tok(4, 39)};
    // "ing" at 21 survives because "sat" before it was kept, whereas "s" at 12 has no kept word to
    // continue. "Cat" at 14 and "mat" at 36 are each 4 frames from the anchor they repeat, and the
    // check sees through case, since the left anchor is id 2 and the token is 11.
    EXPECT_EQ(ids(ChunkSeamMerger::filterGapTokens(decoded, 10, 40, left, right, wordStarts, kVocabulary)),
              (std::vector<std::int64_t>{3, 7, 4}));
    // A repeat of the anchor farther than 6 frames from it is a new word.
    EXPECT_EQ(ids(ChunkSeamMerger::filterGapTokens({tok(11, 17), tok(3, 20)}, 10, 40, left, right, wordStarts,
                                                   kVocabulary)),
              (std::vector<std::int64_t>{11, 3}));
    // With an empty set no piece counts as a word start, so nothing can open a new word and
    // nothing is inserted.
    EXPECT_TRUE(
        ChunkSeamMerger::filterGapTokens(decoded, 10, 40, left, right, WordStartSet{}, kVocabulary).empty());
}

TEST(ChunkSeamMergingTest, AnchorsStepOverPunctuation) {
    const std::vector<ChunkToken> tokens{tok(2, 1), tok(8, 2), tok(12, 3), tok(4, 9), tok(8, 10)};
    // The flag gives the direction: false searches backwards from the index, true forwards. From
    // the comma at index 2 the search passes the full stop at index 1 and stops at "cat", frame 1.
    EXPECT_EQ(ChunkSeamMerger::nearestWordToken(tokens, 2, false, kVocabulary).timestamp, 1);
    EXPECT_EQ(ChunkSeamMerger::nearestWordToken(tokens, 1, true, kVocabulary).timestamp, 9);
    // At the end of the list the punctuation itself is the anchor.
    EXPECT_EQ(ChunkSeamMerger::nearestWordToken(tokens, 4, true, kVocabulary).timestamp, 10);
    // Without pieces the comma cannot be recognised as punctuation, so index 2 itself is the
    // anchor.
    EXPECT_EQ(ChunkSeamMerger::nearestWordToken(tokens, 2, false, {}).timestamp, 3);
}

// A decoder that records each window and answers from a queue (no tokens once it runs dry).
struct ScriptedDecoder {
    std::deque<ChunkWindowDecode> answers;
    std::vector<ChunkWindow> requests;

    ChunkWindowDecoder function() {
        // The lambda holds a pointer to this object, so the ScriptedDecoder must outlive the
        // returned function and must not be moved meanwhile. It also lets the test read the
        // requests afterwards.
        return [this](const ChunkWindow& window) {
            // Recorded before the queue is checked, so windows that get no scripted answer are
            // counted too.
            requests.push_back(window);
            if (answers.empty()) return ChunkWindowDecode{};
            ChunkWindowDecode answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

ChunkWindowDecode decodeOf(const std::vector<ChunkToken>& tokens) {
    ChunkWindowDecode decode;
    for (const auto& t : tokens) {
        decode.tokenIds.push_back(t.token);
        decode.timestamps.push_back(t.timestamp);
        decode.confidences.push_back(t.confidence);
        decode.durations.push_back(t.duration);
    }
    // 187 is the number of whole frames in a window of 240000 samples: 187 × 1280 = 239360. It
    // must not be 0, because a decode without encoder output yields no tokens.
    decode.encoderSequenceLength = 187;
    return decode;
}

// Silence with loud blocks [firstBlock, firstBlock + count).
ArrayAudioSampleSource voicedAt(std::int64_t totalSamples, std::int64_t firstBlock, std::int64_t count) {
    std::vector<float> samples(static_cast<std::size_t>(totalSamples), 0.0f);
    // The blocks have to lie within totalSamples, as std::fill does no bounds check. The level 0.1
    // is far above the silence threshold of 0.003 that the repair is given.
    std::fill(samples.begin() + firstBlock * 1280, samples.begin() + (firstBlock + count) * 1280, 0.1f);
    return ArrayAudioSampleSource(std::move(samples));
}

// The two frames are the positions of the only two tokens, so they enclose a single gap. Answers
// use frames of the whole audio, not of the window: frame 310 is found by a window that begins at
// frame 220. The expected window starts are in samples.
struct RepairCase {
    const char* name;
    std::int64_t totalSamples;
    std::int64_t leftFrame;
    std::int64_t rightFrame;
    // Half a second of voice is the limit: 7 blocks are 0.56 s and are decoded, 6 are 0.48 s and
    // are not. The 16-frame gap holds 12 blocks, 0.96 s, so only its length rules it out, being at
    // most 1.28 s against the minimum of 1.5 s.
    std::int64_t voicedBlocks;
    std::vector<std::vector<ChunkToken>> answers;
    std::vector<std::int64_t> expectedWindowStarts;
    std::vector<std::int64_t> expectedIds;
};

class RepairSeamGapsTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairSeamGapsTest, DecodesVoicedGapsOnly) {
    const RepairCase& c = GetParam();
    const ArrayAudioSampleSource source = voicedAt(c.totalSamples, c.leftFrame + 3, c.voicedBlocks);
    ScriptedDecoder decoder;
    for (const auto& answer : c.answers) decoder.answers.push_back(decodeOf(answer));
    const ChunkSeamMerger merger(2.0);
    const auto repaired =
        merger.repairSeamGaps({tok(1, c.leftFrame), tok(2, c.rightFrame)}, source, decoder.function(), 240000,
                              ChunkSeamMerger::wordStartTokenIds(kVocabulary), kVocabulary, 1.5, 0.003f);
    EXPECT_EQ(ids(repaired), c.expectedIds);
    std::vector<std::int64_t> starts;
    for (const ChunkWindow& window : decoder.requests) {
        // The first window opens one frame after the left token: frame 300 gives 301 × 1280 =
        // 385280. The centred window for that gap opens at frame 220, sample 281600, and its 187
        // frames reach 407, well past the right token at 327.
        starts.push_back(window.frameOffset * 1280);
        // The 240000 samples offered are 187.5 frames; the window is cut to the 187 whole ones,
        // and further if the audio ends sooner.
        const std::int64_t expectedLength = std::min<std::int64_t>(239360, c.totalSamples - starts.back());
        EXPECT_EQ(static_cast<std::int64_t>(window.samples.size()), expectedLength);
        EXPECT_EQ(window.isFinalChunk, starts.back() + 239360 >= c.totalSamples);
        EXPECT_EQ(window.melContextSamples, 0);
        // Repair windows carry no context ahead of their start, so neither frame limit may be set.
        EXPECT_FALSE(window.emissionStartFrame || window.startFrame);
    }
    EXPECT_EQ(starts, c.expectedWindowStarts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairSeamGapsTest,
    ::testing::Values(
        // A 2 s gap with 0.56 s of voice is decoded from its start; the recovered words join in order.
        RepairCase{"VoicedGapDecodedFromItsStart", 480000, 0, 26, 7, {{tok(3, 8), tok(4, 15)}}, {1280}, {1, 3, 4, 2}},
        // Nothing from the gap's start: a second window centred on the gap, rounded down to a frame.
        RepairCase{"EmptyFirstWindowTriesOneCentredOnTheGap",
                   1000000,
                   300,
                   327,
                   7,
                   {{}, {tok(5, 310)}},
                   {385280, 281600},
                   {1, 5, 2}},
        // Decoded tokens that the filter drops still count as found: no second window.
        RepairCase{"TokensOutsideTheGapSpareTheSecondWindow", 480000, 0, 26, 7, {{tok(4, 40)}}, {1280}, {1, 2}},
        RepairCase{"CentredWindowIsClampedToTheAudio", 480000, 0, 26, 7, {}, {1280, 0}, {1, 2}},
        RepairCase{"LessThanHalfASecondOfVoiceIsNotDecoded", 480000, 0, 26, 6, {}, {}, {1, 2}},
        RepairCase{"AGapUnderTheMinimumIsNotDecoded", 480000, 0, 16, 12, {}, {}, {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkSeamMergingTest, RepairAttemptsAtMostThirtyTwoGaps) {
    // Forty voiced 2 s gaps whose decodes find nothing: 32 gaps get their two windows each.
    std::vector<float> samples(40 * 30 * 1280 + 240000, 0.1f);
    const ArrayAudioSampleSource source(std::move(samples));
    std::vector<ChunkToken> tokens;
    // The loop includes 40 because it takes 41 tokens to enclose 40 gaps.
    for (std::int64_t i = 0; i <= 40; ++i) tokens.push_back(tok(1, i * 30));
    ScriptedDecoder decoder;
    const ChunkSeamMerger merger(2.0);
    const auto repaired = merger.repairSeamGaps(tokens, source, decoder.function(), 240000,
                                                ChunkSeamMerger::wordStartTokenIds(kVocabulary), kVocabulary, 1.5,
                                                0.003f);
    // Gaps without a result, and those beyond the limit, leave the token list as it was.
    EXPECT_EQ(repaired, tokens);
    EXPECT_EQ(decoder.requests.size(), 64u);
}

TEST(ChunkSeamMergingTest, RepairRunsFurtherPassesOverNewGapStartsOnly) {
    // Pass one finds "sat" at 50 in the 0–100 gap. Pass two skips the gap after 0, tried before, and
    // finds "mat" at 75 in the centred window of the gap after 50. Pass three tries the gap after 75
    // and finds nothing, which ends the repair.
    const ArrayAudioSampleSource source(std::vector<float>(480000, 0.1f));
    ScriptedDecoder decoder;
    // The order matters: the empty second answer goes to the window at frame 51, which forces the
    // centred window that receives "mat". The two requests of the third pass find the queue dry.
    decoder.answers = {decodeOf({tok(3, 50)}), decodeOf({}), decodeOf({tok(5, 75)})};
    const ChunkSeamMerger merger(2.0);
    const auto repaired = merger.repairSeamGaps({tok(1, 0), tok(2, 100)}, source, decoder.function(), 240000,
                                                ChunkSeamMerger::wordStartTokenIds(kVocabulary), kVocabulary, 1.5,
                                                0.003f);
    EXPECT_EQ(ids(repaired), (std::vector<std::int64_t>{1, 3, 5, 2}));
    std::vector<std::int64_t> starts;
    for (const ChunkWindow& window : decoder.requests) starts.push_back(window.frameOffset);
    // 1, 51 and 76 lie one frame after the tokens at 0, 50 and 75. The zeros are centred windows:
    // half a window is about 93 frames, which from a centre near 75 or 88 reaches back past the
    // start of the audio.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{1, 51, 0, 76, 0}));
}

}  // namespace
}  // namespace coravox
