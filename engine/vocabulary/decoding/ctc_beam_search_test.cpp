/*
 * Checks the CTC prefix beam search in three ways: hand-worked cases with known answers, a full
 * enumeration of alignments for tiny inputs, and a plain second implementation for larger pruned
 * ones. Most tests inspect the hypotheses from ctcPrefixBeams and then the text from
 * ctcBeamSearch, so a wrong score and a wrong choice of winner show up separately. Both take their
 * trailing arguments in the order model, beam width, model weight, word bonus, blank id,
 * candidates per frame. Random inputs come from generators with fixed seeds, so adding or
 * reordering a draw changes the inputs that follow it in that test.
 */
#include "engine/vocabulary/decoding/ctc_beam_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/vocabulary/decoding/ctc_greedy_decoding.h"
#include "platform/ml/ml_error.h"

namespace coravox {
namespace ctc_beam_test {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using Frames = std::vector<std::vector<float>>;
using Prefix = std::vector<std::int64_t>;

// Adding a finite log probability leaves it at minus infinity, so one impossible step makes a
// whole path impossible. Comparisons with it can therefore be exact.
constexpr float kZero = -std::numeric_limits<float>::infinity();  // log 0

// Frames that are each certain of one token.
Frames certainFrames(const std::vector<int>& tokens, int width) {
    // One path keeps log probability 0 and any other gets minus infinity, so expected totals are
    // exact. Tokens {1, 0} at width 2 give the frames {-inf, 0} and {0, -inf}. Each token must lie
    // below width, since it is used as an index without a check.
    Frames frames;
    for (int token : tokens) {
        std::vector<float> frame(static_cast<std::size_t>(width), kZero);
        frame[static_cast<std::size_t>(token)] = 0.0f;
        frames.push_back(frame);
    }
    return frames;
}

// The result points into the given vector, so it holds only while that vector lives unchanged; it
// is null when the prefix was not kept.
const CtcBeam* beamWith(const std::vector<CtcBeam>& beams, const Prefix& prefix) {
    for (const auto& beam : beams) {
        if (beam.prefix == prefix) return &beam;
    }
    return nullptr;
}

TEST(LogAddExpTest, AddsProbabilities) {
    EXPECT_FLOAT_EQ(logAddExp(std::log(0.2f), std::log(0.6f)), std::log(0.8f));
    EXPECT_FLOAT_EQ(logAddExp(std::log(0.6f), std::log(0.2f)), std::log(0.8f));
    EXPECT_FLOAT_EQ(logAddExp(-1.5f, -1.5f), -1.5f + std::log(2.0f));
    // exp(-1000) is zero in a float, so adding the plain probabilities would give log 0. The
    // expected value only needs the difference of the two arguments, exp(-1).
    EXPECT_FLOAT_EQ(logAddExp(-1000.0f, -1001.0f), -1000.0f + std::log1p(std::exp(-1.0f)));
    EXPECT_EQ(logAddExp(kZero, -3.0f), -3.0f);
    EXPECT_EQ(logAddExp(-3.0f, kZero), -3.0f);
    // Two impossible events need care: the difference of two negative infinities is NaN, and a NaN
    // here would spoil later sums and the ranking.
    EXPECT_EQ(logAddExp(kZero, kZero), kZero);
}

TEST(CtcBeamTest, ComputedProperties) {
    // The initializer order is prefix, blank and non-blank log probability, model score, pieces of
    // the open word, previous word. The two acoustic parts add as probabilities, 0.1 + 0.3 = 0.4,
    // while the model score is added to the logarithm.
    const CtcBeam beam{{4, 2}, std::log(0.1f), std::log(0.3f), -0.5f, {"ca"}, "the"};
    EXPECT_FLOAT_EQ(beam.totalAcoustic(), std::log(0.4f));
    EXPECT_FLOAT_EQ(beam.total(), std::log(0.4f) - 0.5f);
    EXPECT_EQ(beam.lastToken(), 2);
    // This is the state before the first frame: nothing emitted, with all the probability on the
    // side that ends in a blank.
    const CtcBeam empty{{}, 0.0f, kZero, 0.0f, {}, std::nullopt};
    EXPECT_EQ(empty.lastToken(), std::nullopt);
    EXPECT_EQ(empty.prevWord, std::nullopt);
    EXPECT_EQ(empty.total(), 0.0f);
}

TEST(CtcBeamSearchTest, OneFrameKeepsTheBlankAndTheTokenHypotheses) {
    const TokenVocabulary vocabulary = {{1, "\u2581yes"}};
    const Frames frames = {{std::log(0.4f), std::log(0.6f)}};
    // Width 2 has room for both outcomes of the single frame: the blank keeps the empty prefix at
    // 0.4, and token 1 extends it at 0.6. Each hypothesis has mass only on the side its last step
    // belongs to, so the other side is exactly minus infinity.
    const auto beams = ctcPrefixBeams(frames, vocabulary, nullptr, 2, 1.0f, 0.0f, 0, 1);
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(beams[0].prefix, Prefix{1});
    EXPECT_EQ(beams[0].pBlank, kZero);
    EXPECT_FLOAT_EQ(beams[0].pNonBlank, std::log(0.6f));
    EXPECT_EQ(beams[1].prefix, Prefix{});
    EXPECT_FLOAT_EQ(beams[1].pBlank, std::log(0.4f));
    EXPECT_EQ(beams[1].pNonBlank, kZero);
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 2, 1.0f, 0.0f, 0, 1), "yes");
}

// For tokens 1, 1 the second frame stays on prefix {1}, because no mass of that prefix ends in a
// blank. For 1, 0, 1 the blank frame moves the mass to the blank side, from which the next 1 can
// extend to {1, 1}.
TEST(CtcBeamSearchTest, ATokenRepeatsOnlyAcrossABlank) {
    const TokenVocabulary vocabulary = {{1, "\u2581ha"}};
    struct Case {
        std::vector<int> tokens;
        Prefix prefix;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{1, 1}, {1}, "ha"},
        {{1, 0, 1}, {1, 1}, "ha ha"},
        {{0, 1, 1, 1, 0}, {1}, "ha"},
    };
    for (const auto& c : cases) {
        // Width 1 shows that the certain path survives when a single hypothesis is kept per frame.
        for (int width : {1, 4}) {
            const Frames frames = certainFrames(c.tokens, 2);
            const auto beams = ctcPrefixBeams(frames, vocabulary, nullptr, width, 1.0f, 0.0f, 0, 1);
            ASSERT_FALSE(beams.empty());
            EXPECT_EQ(beams.front().prefix, c.prefix);
            EXPECT_FLOAT_EQ(beams.front().total(), 0.0f);
            EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, width, 1.0f, 0.0f, 0, 1), c.text);
        }
    }
}

TEST(CtcBeamSearchTest, ABlankIdOutsideTheFrameMakesEveryTokenACandidate) {
    const TokenVocabulary vocabulary = {{0, "\u2581a"}, {1, "\u2581b"}};
    // Token 0 carries the most mass; with blank id 0 it would never be emitted.
    const Frames frames = {{std::log(0.7f), std::log(0.3f)}};
    // Blank id 2 lies just past the two entries of the frame. Width 8 and 8 candidates exceed what
    // exists, so nothing is pruned, and even the impossible empty prefix stays in the result,
    // ranked last.
    const auto beams = ctcPrefixBeams(frames, vocabulary, nullptr, 8, 1.0f, 0.0f, 2, 8);
    ASSERT_EQ(beams.size(), 3u);
    EXPECT_EQ(beams[0].prefix, Prefix{0});
    EXPECT_EQ(beams[1].prefix, Prefix{1});
    EXPECT_EQ(beams[2].prefix, Prefix{});
    EXPECT_EQ(beams[2].pBlank, kZero) << "the blank has no probability";
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 8, 1.0f, 0.0f, 2, 8), "a");
    // As the blank, token 0 leaves the empty prefix the most likely.
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 8, 1.0f, 0.0f, 0, 8), "");
}

// Covers no frames, an empty first frame followed by a filled one, and a width or candidate count
// of zero or below. The last call uses the same frames with one candidate and yields x, which
// shows that the empty texts come from the arguments and not from the frames.
TEST(CtcBeamSearchTest, DegenerateInputsGiveTheEmptyText) {
    const TokenVocabulary vocabulary = {{1, "\u2581x"}};
    const Frames frames = {{std::log(0.1f), std::log(0.9f)}};
    EXPECT_EQ(ctcBeamSearch(Frames{}, vocabulary, nullptr, 4, 1.0f, 0.0f, 0, 4), "");
    EXPECT_EQ(ctcBeamSearch(Frames{{}, {0.0f}}, vocabulary, nullptr, 4, 1.0f, 0.0f, 0, 4), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 0, 1.0f, 0.0f, 0, 4), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, -2, 1.0f, 0.0f, 0, 4), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 1.0f, 0.0f, 0, 0), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 1.0f, 0.0f, 0, -1), "");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 1.0f, 0.0f, 0, 1), "x");
}

TEST(CtcBeamSearchTest, EqualTotalsKeepTheirOrderOfArrival) {
    const TokenVocabulary vocabulary = {{1, "\u2581one"}, {2, "\u2581two"}, {3, "\u2581three"}};
    // Token 2 is extended first because it scores highest, then 1 and 3 in id order at equal
    // scores. The blank is impossible, so the empty prefix ranks fourth and falls out at width 3.
    const Frames frames = {{kZero, std::log(0.25f), std::log(0.5f), std::log(0.25f)}};
    auto beams = ctcPrefixBeams(frames, vocabulary, nullptr, 3, 1.0f, 0.0f, 0, 3);
    ASSERT_EQ(beams.size(), 3u);
    EXPECT_EQ(beams[0].prefix, Prefix{2});
    EXPECT_EQ(beams[1].prefix, Prefix{1});
    EXPECT_EQ(beams[2].prefix, Prefix{3});
    // Equal scores rank in id order for extension; the earlier of equal totals wins.
    const Frames tie = {{kZero, std::log(0.5f), kZero, std::log(0.5f)}};
    EXPECT_EQ(ctcBeamSearch(tie, vocabulary, nullptr, 3, 1.0f, 0.0f, 0, 3), "one");
    // With width 2 the tie also has to survive pruning: 1 and 3 share the total log 0.5 and stay
    // in order of arrival, ahead of the impossible token 2.
    beams = ctcPrefixBeams(tie, vocabulary, nullptr, 2, 1.0f, 0.0f, 0, 3);
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(beams[0].prefix, Prefix{1});
    EXPECT_EQ(beams[1].prefix, Prefix{3});
}

TEST(CtcBeamSearchTest, OnlyTheBestCandidatesExtendAndTheBeamIsPruned) {
    const TokenVocabulary vocabulary = {{1, "\u2581a"}, {2, "\u2581b"}, {3, "\u2581c"}};
    // Token 3 is always third best: with two candidates it never appears.
    const Frames frames = {{std::log(0.4f), std::log(0.3f), std::log(0.2f), std::log(0.1f)},
                           {std::log(0.1f), std::log(0.3f), std::log(0.4f), std::log(0.2f)},
                           {std::log(0.4f), std::log(0.3f), std::log(0.2f), std::log(0.1f)}};
    // Two candidates over three frames allow at most 1 + 2 + 4 + 8 = 15 prefixes, so width 100
    // never prunes, while widths 1 and 2 do.
    for (int width : {1, 2, 5, 100}) {
        const auto beams = ctcPrefixBeams(frames, vocabulary, nullptr, width, 1.0f, 0.0f, 0, 2);
        EXPECT_LE(beams.size(), static_cast<std::size_t>(width));
        for (const auto& beam : beams) {
            for (std::int64_t token : beam.prefix) EXPECT_NE(token, 3);
        }
        // The order by total holds here because no model is given: with one, the final word is
        // scored after the last ranking.
        for (std::size_t i = 1; i < beams.size(); ++i) EXPECT_GE(beams[i - 1].total(), beams[i].total());
    }
}

// A word model: the scored words show which word was scored with which context.
ARPALanguageModel wordModel() {
    // Each entry holds a log probability and a back-off weight; bigrams are keyed by the context
    // word first. The bigram for cat after red is far from cat's unigram, -0.1 against -3.0, so a
    // score with the wrong context stands out.
    ARPALanguageModel lm;
    lm.unigrams["red"] = {-1.0f, -0.5f};
    lm.unigrams["c"] = {-2.0f, 0.0f};
    lm.unigrams["cat"] = {-3.0f, 0.0f};
    lm.unigrams["go"] = {-1.0f, -0.3f};
    lm.unigrams["on"] = {-2.0f, 0.0f};
    lm.bigrams["red"]["cat"] = {-0.1f, 0.0f};
    return lm;
}

TEST(CtcBeamSearchTest, WordsAreScoredWhenTheNextWordStartsAndAfterTheLastFrame) {
    // Pieces with the marker start a word, and at continues one, so 2, 3 spell cat. Id 0 is left
    // to the blank, and id 5 is a marker with nothing behind it.
    const TokenVocabulary vocabulary = {{1, "\u2581red"}, {2, "\u2581c"}, {3, "at"}, {4, "\u2581go"},
                                        {5, "\u2581"},    {6, "\u2581on"}};
    const ARPALanguageModel lm = wordModel();
    const float weight = 0.5f;
    const float bonus = 0.25f;
    struct Case {
        const char* name;
        std::vector<int> tokens;
        float lmScore;
        std::optional<std::string> prevWord;  // after the search: the final word does not move it
        // The pieces of the word still open, with the marker stripped. A bare marker leaves the
        // list empty.
        std::vector<std::string> wordPieces;
        // Each marker becomes a space, so a bare marker followed by a marked piece leaves two
        // spaces in the text.
        std::string text;
    };
    // Worked through for the first case: red gives 0.5 * -1.0 + 0.25 = -0.25 and cat gives 0.5 *
    // -0.1 + 0.25 = 0.2, together -0.05. For red c the second word gives 0.5 * -2.5 + 0.25 = -1.0,
    // together -1.25.
    const std::vector<Case> cases = {
        // red without context when ▁c arrives; cat after red (the bigram) at the end.
        {"red cat", {1, 2, 3}, (weight * -1.0f + bonus) + (weight * -0.1f + bonus), "red", {"c", "at"}, "red cat"},
        // c after red: red's back-off plus c's unigram.
        {"red c", {1, 2}, (weight * -1.0f + bonus) + (weight * (-0.5f - 2.0f) + bonus), "red", {"c"}, "red c"},
        {"red", {1}, weight * -1.0f + bonus, std::nullopt, {"red"}, "red"},
        // The marker alone ends go; on is then scored after go, its back-off included.
        {"go ▁ on", {4, 5, 6}, (weight * -1.0f + bonus) + (weight * (-0.3f - 2.0f) + bonus), "go", {"on"}, "go  on"},
        {"go ▁", {4, 5}, weight * -1.0f + bonus, "go", {}, "go"},
        // A word the model lacks scores as unknown.
        {"at", {3}, weight * ARPALanguageModel::unkLogProb + bonus, std::nullopt, {"at"}, "at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Frames frames = certainFrames(c.tokens, 7);
        const auto beams = ctcPrefixBeams(frames, vocabulary, &lm, 16, weight, bonus, 0, 6);
        // No case repeats a token in neighbouring frames or contains the blank, so the token list
        // is itself the expected prefix. Looking it up avoids relying on its rank.
        const CtcBeam* best = beamWith(beams, Prefix(c.tokens.begin(), c.tokens.end()));
        ASSERT_NE(best, nullptr);
        EXPECT_FLOAT_EQ(best->lmScore, c.lmScore);
        EXPECT_EQ(best->prevWord, c.prevWord);
        EXPECT_EQ(best->wordPieces, c.wordPieces);
        EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 16, weight, bonus, 0, 6), c.text);
    }
}

// Acoustically to leads two by log(0.5 / 0.45), about 0.105, far less than the model's preference
// for two. Both words are still open after the only frame, so the winner has to be chosen after
// the final word is scored. With weight 0 and bonus 0 the model adds nothing and to wins again.
TEST(CtcBeamSearchTest, TheModelCanOutweighTheAcousticChoice) {
    const TokenVocabulary vocabulary = {{1, "\u2581to"}, {2, "\u2581two"}};
    ARPALanguageModel lm;
    lm.unigrams["to"] = {-2.0f * ARPALanguageModel::log10ToNat, 0.0f};
    lm.unigrams["two"] = {-0.1f * ARPALanguageModel::log10ToNat, 0.0f};
    const Frames frames = {{std::log(0.05f), std::log(0.5f), std::log(0.45f)}};
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, nullptr, 4, 1.0f, 0.0f, 0, 2), "to");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 4, 1.0f, 0.0f, 0, 2), "two");
    EXPECT_EQ(ctcBeamSearch(frames, vocabulary, &lm, 4, 0.0f, 0.0f, 0, 2), "to");
}

// Random log-softmax frames, some entries of probability zero (never a whole frame). Coarse
// frames take whole-number logits, so that equal scores are common.
Frames randomFrames(std::mt19937& random, int frameCount, int width, bool coarse = false) {
    std::uniform_real_distribution<float> logit(-3.0f, 3.0f);
    std::bernoulli_distribution impossible(0.15);
    Frames frames;
    for (int t = 0; t < frameCount; ++t) {
        std::vector<float> frame(static_cast<std::size_t>(width));
        // Rounding leaves only the whole numbers from -3 to 3, so a frame of many tokens must hold
        // ties.
        for (auto& x : frame) x = coarse ? std::round(logit(random)) : logit(random);
        // Starts at 1 so that token 0 keeps a finite logit. The sum below is then above zero, and
        // at least the path made of token 0 alone has a finite score.
        for (std::size_t v = 1; v < frame.size(); ++v) {
            if (impossible(random)) frame[v] = kZero;
        }
        double sum = 0;
        for (float x : frame) sum += std::exp(static_cast<double>(x));
        // Subtracting the logarithm of the sum makes the probabilities add up to one; entries at
        // minus infinity stay there.
        for (auto& x : frame) x = static_cast<float>(x - std::log(sum));
        frames.push_back(frame);
    }
    return frames;
}

TEST(CtcBeamSearchTest, WithoutAModelWeightAndBonusChangeNothing) {
    std::mt19937 random(7);
    const TokenVocabulary vocabulary = {{0, "\u2581a"}, {1, "b"}, {2, "\u2581c"}, {3, "d"}};
    for (int round = 0; round < 20; ++round) {
        const Frames frames = randomFrames(random, 6, 5);
        const auto plain = ctcPrefixBeams(frames, vocabulary, nullptr, 3, 1.0f, 0.0f, 4, 2);
        // The totals are compared exactly, since without a model neither weight nor bonus may
        // enter any sum. The word state must stay empty as well.
        const auto weighted = ctcPrefixBeams(frames, vocabulary, nullptr, 3, 7.5f, -3.0f, 4, 2);
        ASSERT_EQ(plain.size(), weighted.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(plain[i].prefix, weighted[i].prefix);
            EXPECT_EQ(plain[i].total(), weighted[i].total());
            EXPECT_EQ(weighted[i].lmScore, 0.0f);
            EXPECT_TRUE(weighted[i].wordPieces.empty());
            EXPECT_EQ(weighted[i].prevWord, std::nullopt);
        }
    }
}

// Every alignment of the frames, collapsed; the probability of each prefix summed in doubles.
std::map<Prefix, double> enumeratedPrefixes(const Frames& frames, std::int64_t blankId) {
    const auto width = static_cast<std::int64_t>(frames.front().size());
    std::map<Prefix, double> sums;
    // The path works as a counter with one digit per frame, each running from 0 to width - 1, so
    // width 3 and 4 frames give 81 paths.
    std::vector<std::int64_t> path(frames.size(), 0);
    for (;;) {
        double logProb = 0;
        Prefix prefix;
        // No token has id -1, so the first one is never taken for a repeat.
        std::int64_t previous = -1;
        for (std::size_t t = 0; t < frames.size(); ++t) {
            logProb += frames[t][static_cast<std::size_t>(path[t])];
            if (path[t] != blankId && path[t] != previous) prefix.push_back(path[t]);
            // Blanks are remembered too, which is what separates repeats: with blank 0, path 1, 0,
            // 1 collapses to {1, 1} and path 1, 1, 0 to {1}.
            previous = path[t];
        }
        // A path of probability zero adds nothing.
        if (std::isfinite(logProb)) {
            auto [entry, fresh] = sums.try_emplace(prefix, logProb);
            if (!fresh) {
                const double m = std::max(entry->second, logProb);
                // Taking out the larger exponent makes one of the two terms exactly 1, so the sum
                // cannot underflow to zero. Both values are finite here, because impossible paths
                // were skipped above.
                entry->second = m + std::log(std::exp(entry->second - m) + std::exp(logProb - m));
            }
        }
        // Advances the counter, first digit fastest: at width 2, {1, 0} becomes {0, 1}. When every
        // digit wraps to zero, t reaches the end and all paths have been visited.
        std::size_t t = 0;
        while (t < path.size() && ++path[t] == width) path[t++] = 0;
        if (t == path.size()) break;
    }
    return sums;
}

// The model score of a prefix as the search assigns it: a word is scored when a marker piece
// follows it, and the last one after the last frame.
double prefixModelScore(const Prefix& prefix, const TokenVocabulary& vocabulary, const ARPALanguageModel& lm,
                        float weight, float bonus) {
    const std::string marker = "\u2581";
    double score = 0;
    std::string pending;
    std::optional<std::string> previous;
    // Scores the open word after the one before it, then makes it the context of the next.
    auto scoreWord = [&] {
        score += static_cast<double>(weight * lm.score(pending, previous) + bonus);
        previous = pending;
    };
    for (std::int64_t token : prefix) {
        const auto found = vocabulary.find(token);
        // An id without a piece counts as an empty continuation, the same as in the reference
        // search below.
        const std::string piece = found != vocabulary.end() ? found->second : "";
        if (piece.starts_with(marker)) {
            // After a bare marker the open word is empty, so the next marker scores nothing and
            // the context stays. For ▁a, b, ▁a the word ab is scored at the second marker and a,
            // after ab, at the end.
            if (!pending.empty()) scoreWord();
            pending = piece.substr(marker.size());
        } else {
            pending += piece;
        }
    }
    if (!pending.empty()) scoreWord();
    return score;
}

// With room for every prefix and every token a candidate, the search is exact: each hypothesis
// holds the summed probability of all alignments of its prefix, and the best prefix wins.
TEST(CtcBeamSearchTest, AWideSearchMatchesExhaustiveEnumeration) {
    std::mt19937 random(20261230);
    const TokenVocabulary vocabulary = {{0, "\u2581a"}, {1, "b"}, {2, "\u2581"}};
    ARPALanguageModel lm;
    lm.unigrams["a"] = {-0.7f, -0.4f};
    lm.unigrams["ab"] = {-1.9f, -0.2f};
    lm.unigrams["b"] = {-2.6f, 0.0f};
    lm.bigrams["a"]["a"] = {-0.05f, 0.0f};
    lm.bigrams["ab"]["b"] = {-0.3f, 0.0f};
    int checkedWinners = 0;
    for (int width = 1; width <= 3; ++width) {
        for (int frameCount = 1; frameCount <= 4; ++frameCount) {
            // The blank is the first id, the last id, or one past the frame, where no path can
            // contain it. At width 1 the first two coincide.
            for (std::int64_t blankId : {std::int64_t{0}, std::int64_t{width - 1}, std::int64_t{width}}) {
                for (int round = 0; round < 6; ++round) {
                    const Frames frames = randomFrames(random, frameCount, width);
                    const auto expected = enumeratedPrefixes(frames, blankId);
                    const ARPALanguageModel* const models[] = {nullptr, &lm};
                    for (const ARPALanguageModel* model : models) {
                        SCOPED_TRACE(testing::Message() << "V " << width << ", T " << frameCount << ", blank "
                                                        << blankId << ", model " << (model != nullptr));
                        const float weight = 0.8f;
                        const float bonus = 0.3f;
                        // With 3 tokens, no blank and 4 frames there are at most 1 + 3 + 9 + 27 +
                        // 81 = 121 prefixes, so a width of 1000 never prunes.
                        const auto beams = ctcPrefixBeams(frames, vocabulary, model, 1000, weight, bonus, blankId, 3);
                        std::size_t reachable = 0;
                        for (const auto& beam : beams) {
                            // The search may hold prefixes of probability zero, such as the empty
                            // one when the blank is outside the frame. The enumeration leaves
                            // these out, so they are skipped here, and the count below must match
                            // it.
                            if (!std::isfinite(beam.totalAcoustic())) continue;
                            ++reachable;
                            const auto sum = expected.find(beam.prefix);
                            ASSERT_NE(sum, expected.end());
                            EXPECT_NEAR(beam.totalAcoustic(), sum->second, 1e-4);
                            const double lmScore =
                                model ? prefixModelScore(beam.prefix, vocabulary, *model, weight, bonus) : 0.0;
                            EXPECT_NEAR(beam.lmScore, lmScore, 1e-4);
                        }
                        EXPECT_EQ(reachable, expected.size());

                        // The oracle's winner, when no other prefix comes close.
                        std::vector<std::pair<double, Prefix>> ranked;
                        for (const auto& [prefix, logProb] : expected) {
                            const double lmScore =
                                model ? prefixModelScore(prefix, vocabulary, *model, weight, bonus) : 0.0;
                            ranked.emplace_back(logProb + lmScore, prefix);
                        }
                        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
                        // Winners closer than this could swap through rounding, as the oracle sums
                        // in doubles and the search in floats. At least one prefix is always
                        // ranked, because the path of token 0 alone has a finite score.
                        if (ranked.size() > 1 && ranked[0].first - ranked[1].first < 1e-3) continue;
                        ++checkedWinners;
                        EXPECT_EQ(ctcBeamSearch(frames, vocabulary, model, 1000, weight, bonus, blankId, 3),
                                  decodeCtcTokenIds(ranked[0].second, vocabulary));
                    }
                }
            }
        }
    }
    // The loops make 3 * 4 * 3 * 6 * 2 = 432 comparisons; this bound keeps the skipped near ties
    // from hollowing out the test.
    EXPECT_GT(checkedWinners, 100);
}

// The search exactly as described, with an ordered map over whole prefixes, full stable sorts
// and the word pieces kept as pieces: the reference for the pruned search.
std::vector<CtcBeam> referenceSearch(const Frames& frames, const TokenVocabulary& vocabulary,
                                     const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                                     std::int64_t blankId, int tokenCandidates) {
    // The first frame sets the token count for the whole search, so the later frames must be at
    // least as wide.
    if (frames.empty() || frames.front().empty()) return {};
    const auto width = static_cast<std::int64_t>(frames.front().size());
    // The list keeps hypotheses in order of arrival, which decides ties, and the index finds them
    // by prefix. Both grow only through add, so that positions stay in step.
    struct Beams {
        std::vector<CtcBeam> list;
        std::map<Prefix, std::size_t> index;
        // The pointer is good only until the next add, which may move the list; the callers below
        // write through it at once.
        CtcBeam* find(const Prefix& prefix) {
            const auto found = index.find(prefix);
            return found == index.end() ? nullptr : &list[found->second];
        }
        void add(CtcBeam beam) {
            // The current size is the position the new beam is about to take. The prefix has to be
            // copied into the index before the beam is moved from, and it must not be present yet.
            index.emplace(beam.prefix, list.size());
            list.push_back(std::move(beam));
        }
    };
    const auto joined = [](const std::vector<std::string>& pieces) {
        std::string word;
        for (const auto& piece : pieces) word += piece;
        return word;
    };
    const std::string marker = "\u2581";
    Beams beams;
    // The empty prefix starts with probability one on the blank side, so any token may extend it
    // in the first frame.
    beams.add(CtcBeam{{}, 0.0f, kZero, 0.0f, {}, std::nullopt});
    for (const auto& frame : frames) {
        // A blank id outside the frame makes the blank impossible instead of reading out of range.
        const float blank = blankId >= 0 && blankId < static_cast<std::int64_t>(frame.size())
                                ? frame[static_cast<std::size_t>(blankId)]
                                : kZero;
        std::vector<std::int64_t> ids;
        for (std::int64_t id = 0; id < width; ++id) {
            if (id != blankId) ids.push_back(id);
        }
        // The ids enter in ascending order and the sort is stable, so the lower id comes first
        // among equal scores. This order also sets the order of arrival in next.
        std::stable_sort(ids.begin(), ids.end(), [&](std::int64_t a, std::int64_t b) {
            return frame[static_cast<std::size_t>(a)] > frame[static_cast<std::size_t>(b)];
        });
        ids.resize(std::min(ids.size(), static_cast<std::size_t>(tokenCandidates)));
        Beams next;
        for (const CtcBeam& beam : beams.list) {
            const float acoustic = beam.totalAcoustic();
            // The prefix may already be in next, put there by a shorter beam: {1} extended by 2
            // creates {1, 2} before the beam {1, 2} has its own turn. The two probabilities are
            // then added.
            if (CtcBeam* same = next.find(beam.prefix)) {
                same->pBlank = logAddExp(same->pBlank, blank + acoustic);
            } else {
                next.add(CtcBeam{beam.prefix, blank + acoustic, kZero, beam.lmScore, beam.wordPieces, beam.prevWord});
            }
            for (std::int64_t token : ids) {
                const float p = frame[static_cast<std::size_t>(token)];
                // Word state is copied per token, because the beam itself is extended by the other
                // candidates too.
                std::vector<std::string> pieces = beam.wordPieces;
                std::optional<std::string> previous = beam.prevWord;
                float added = 0.0f;
                // Without a model the pieces and the previous word stay empty for the whole
                // search.
                if (lm) {
                    const auto found = vocabulary.find(token);
                    const std::string piece = found != vocabulary.end() ? found->second : "";
                    if (piece.starts_with(marker)) {
                        const std::string word = joined(pieces);
                        // Only a word with letters is scored. After a bare marker, or with nothing
                        // but empty pieces, the score and the previous word stay as they are.
                        if (!word.empty()) {
                            added = lmWeight * lm->score(word, previous) + wordBonus;
                            previous = word;
                        }
                        pieces.clear();
                        if (piece.size() > marker.size()) pieces.push_back(piece.substr(marker.size()));
                    } else {
                        // Empty pieces are kept in the list as well, since the test compares the
                        // lists piece by piece.
                        pieces.push_back(piece);
                    }
                }
                float extension = acoustic + p;
                // A repeat splits the mass. With 0.2 ending in a blank, 0.3 in the token and p =
                // 0.5, the prefix itself receives 0.3 * 0.5 = 0.15 and the prefix with the token
                // doubled receives 0.2 * 0.5 = 0.1.
                if (beam.lastToken() == token) {
                    const float stay = beam.pNonBlank + p;
                    if (CtcBeam* same = next.find(beam.prefix)) {
                        same->pNonBlank = logAddExp(same->pNonBlank, stay);
                    } else {
                        next.add(CtcBeam{beam.prefix, kZero, stay, beam.lmScore, beam.wordPieces, beam.prevWord});
                    }
                    extension = beam.pBlank + p;
                }
                Prefix extended = beam.prefix;
                extended.push_back(token);
                // When the longer prefix already exists, only its probability grows. Its model
                // score and word state follow from the prefix alone, so they need no update.
                if (CtcBeam* reached = next.find(extended)) {
                    reached->pNonBlank = logAddExp(reached->pNonBlank, extension);
                } else {
                    next.add(CtcBeam{extended, kZero, extension, beam.lmScore + added, pieces, previous});
                }
            }
        }
        std::vector<CtcBeam> ranked = next.list;
        // The ranking includes the model scores of finished words but not the word still open.
        // Stability lets the earlier arrival win a tie at the cut.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const CtcBeam& a, const CtcBeam& b) { return a.total() > b.total(); });
        ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(beamWidth)));
        // Positions change with sorting and cutting, so the index is rebuilt from the kept beams.
        beams = Beams{};
        for (auto& beam : ranked) beams.add(std::move(beam));
    }
    // The open word is scored once the frames are done. The beams keep the order of the last
    // ranking, and their pieces and previous word are left as they were.
    for (auto& beam : beams.list) {
        const std::string word = joined(beam.wordPieces);
        if (lm && !word.empty()) beam.lmScore += lmWeight * lm->score(word, beam.prevWord) + wordBonus;
    }
    return beams.list;
}

// Scores are compared for exact equality, so the search has to perform its float operations with
// the same results as the reference. A change in the order of additions can alter the last bit and
// fail here.
TEST(CtcBeamSearchTest, APrunedSearchMatchesTheReference) {
    std::mt19937 random(4242);
    const std::vector<std::string> syllables = {"ka", "to", "mi", "ra", "ne", "su"};
    const auto syllable = [&] { return syllables[std::uniform_int_distribution<std::size_t>(0, 5)(random)]; };
    struct Shape {
        int frames;
        int width;
        int rounds;
        bool coarse;
    };
    // The narrow shape gets most of the rounds; the wide one leaves at most 12 of 200 tokens as
    // candidates. Each is also run with coarse frames, where the handling of ties decides the
    // result.
    for (const Shape shape : {Shape{20, 12, 24, false}, Shape{20, 12, 16, true}, Shape{30, 200, 2, false},
                              Shape{30, 200, 2, true}}) {
        for (int round = 0; round < shape.rounds; ++round) {
            // Word starts, continuations, bare markers, empty pieces and ids without a piece.
            TokenVocabulary vocabulary;
            for (int id = 0; id < shape.width; ++id) {
                // Of ten equally likely draws, one gives a bare marker, one an empty piece, one no
                // entry at all, three a continuation and four a word start.
                switch (std::uniform_int_distribution<int>(0, 9)(random)) {
                case 0: vocabulary[id] = "\u2581"; break;
                case 1: vocabulary[id] = ""; break;
                case 2: break;
                case 3:
                case 4:
                case 5: vocabulary[id] = syllable(); break;
                default: vocabulary[id] = "\u2581" + syllable(); break;
                }
            }
            ARPALanguageModel lm;
            std::uniform_real_distribution<float> score(-4.0f, -0.1f);
            // Odd rounds join two syllables and even ones use a single one, the same forms that
            // short runs of pieces spell. Repeated words overwrite earlier entries, so some words
            // stay unknown to the model.
            for (int i = 0; i < 40; ++i) lm.unigrams[syllable() + (i % 2 ? syllable() : "")] = {score(random), score(random) / 3};
            for (int i = 0; i < 60; ++i) lm.bigrams[syllable()][syllable() + (i % 3 ? "" : syllable())] = {score(random), 0.0f};

            const Frames frames = randomFrames(random, shape.frames, shape.width, shape.coarse);
            const int beamWidth = std::uniform_int_distribution<int>(1, 10)(random);
            // The remainder brings the count into 1 to 12 for either width: a draw of 200 gives 8
            // + 1 = 9.
            const int candidates = std::uniform_int_distribution<int>(1, shape.width)(random) % 12 + 1;
            // Both ends of the range, -1 and the width itself, lie outside the frame and make the
            // blank impossible.
            const auto blankId = std::uniform_int_distribution<std::int64_t>(-1, shape.width)(random);
            const ARPALanguageModel* const models[] = {nullptr, &lm};
            for (const ARPALanguageModel* model : models) {
                SCOPED_TRACE(testing::Message() << "V " << shape.width << ", round " << round << ", beam " << beamWidth
                                                << ", candidates " << candidates << ", blank " << blankId);
                const auto expected =
                    referenceSearch(frames, vocabulary, model, beamWidth, 0.6f, 0.4f, blankId, candidates);
                const auto beams = ctcPrefixBeams(frames, vocabulary, model, beamWidth, 0.6f, 0.4f, blankId, candidates);
                // Has to stop the test on a mismatch, because the loop indexes both lists by the
                // same position.
                ASSERT_EQ(beams.size(), expected.size());
                for (std::size_t i = 0; i < beams.size(); ++i) {
                    SCOPED_TRACE(i);
                    EXPECT_EQ(beams[i].prefix, expected[i].prefix);
                    EXPECT_EQ(beams[i].pBlank, expected[i].pBlank);
                    EXPECT_EQ(beams[i].pNonBlank, expected[i].pNonBlank);
                    EXPECT_EQ(beams[i].lmScore, expected[i].lmScore);
                    EXPECT_EQ(beams[i].wordPieces, expected[i].wordPieces);
                    EXPECT_EQ(beams[i].prevWord, expected[i].prevWord);
                }
            }
        }
    }
}

TEST(CtcBeamSearchTest, TheArrayFormSearchesBatchZero) {
    std::mt19937 random(99);
    const TokenVocabulary vocabulary = {{0, "\u2581x"}, {1, "y"}, {2, "\u2581z"}, {3, "w"}};
    const ARPALanguageModel lm = wordModel();
    for (int round = 0; round < 10; ++round) {
        const Frames frames = randomFrames(random, 8, 5);
        // The dimensions are batch, frame and token.
        MultiArray array({2, 8, 5}, MultiArrayDataType::float32);
        for (std::int64_t t = 0; t < 8; ++t) {
            for (std::int64_t v = 0; v < 5; ++v) {
                array.setValue({0, t, v}, frames[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)]);
                // Batch 1 strongly favours token 3 in every frame, so reading from the wrong batch
                // would change the frames compared below.
                array.setValue({1, t, v}, v == 3 ? 0.0 : -50.0);
            }
        }
        EXPECT_EQ(ctcFrames(array), frames);
        EXPECT_EQ(ctcBeamSearch(array, vocabulary, &lm, 4, 0.5f, 0.1f, 4, 3),
                  ctcBeamSearch(frames, vocabulary, &lm, 4, 0.5f, 0.1f, 4, 3));
    }
    // An array with zero frames is valid and gives the empty text, whereas one without the batch
    // dimension is rejected with an error.
    EXPECT_EQ(ctcBeamSearch(MultiArray({1, 0, 5}, MultiArrayDataType::float32), vocabulary, nullptr, 4, 1.0f, 0.0f,
                            4, 3),
              "");
    EXPECT_THROW(ctcBeamSearch(MultiArray({8, 5}, MultiArrayDataType::float32), vocabulary, nullptr, 4, 1.0f, 0.0f,
                               4, 3),
                 platform::ml::MLError);
}

}  // namespace ctc_beam_test
}  // namespace coravox
