/*
 * Tests the g2pW wrapper against a toy network whose scores are set per token id and which records
 * its runs. Most tests build a Fixture, give the toy scores for a character's token, call
 * disambiguate and compare both the chosen labels and the recorded runs. The run count matters as
 * much as the result, because it shows which targets were dropped before the network was asked.
 * Scores must be set before the call that is to use them. The last tests cover array building,
 * concurrent calls and a catalogue made from Unihan readings.
 */
#include "engine/tts-frontend/mandarin_g2pw_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/tts-frontend/testing/toy_g2pw_model.h"
#include "engine/tts-frontend/testing/unihan_fixtures.h"
#include "platform/ml/ml_error.h"
#include "platform/text/text.h"
#include "tests/support/thrown_by.h"

namespace coravox::g2pw_model_test {
namespace {

using g2ptest::ToyG2pwModel;
using platform::ml::MultiArrayDataType;
using LabelIndex = MandarinPolyphoneCatalog::LabelIndex;

// 行 and 的 are listed so that their first candidate is not their lowest label index.
constexpr const char* kCatalogText =
    "行 ㄒㄧㄥˊ\n"
    "行 ㄏㄤˊ\n"
    "的 ㄉㄜ˙\n"
    "的 ㄉㄧˊ\n"
    "的 ㄉㄧˋ\n"
    "了 ㄌㄜ˙\n"
    "了 ㄌㄧㄠˇ\n"
    "们 ㄇㄣ˙\n";

// The ids given here are the first argument of prefer and setScores in the tests below: 5 stands
// for 行, 6 for 的, 7 for 了 and 9 for 们. Changing an id means changing those calls and the expected
// inputIds too.
MandarinBertTokenizer testTokenizer() {
    return MandarinBertTokenizer(MandarinBertTokenizer::Vocab{
        {"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}, {"银", 4}, {"行", 5},
        {"的", 6},    {"了", 7},    {"好", 8},    {"们", 9},    {"人", 10}});
}

// Splits text into one character per element, the form disambiguate takes, so target positions
// count characters and not bytes.
std::vector<std::string> characters(const std::string& text) { return platform::text::graphemes(text); }

// Ties a toy network, a catalogue and the model under test together. The member order is part of
// the setup: model is initialised from toy and catalog, so both must be declared before it.
struct Fixture {
    // The toy's defaults, scoring every label of the test catalogue.
    static ToyG2pwModel::Options options() {
        ToyG2pwModel::Options options;
        // The label count is taken from a parsed catalogue, so adding a line to kCatalogText
        // widens the network's output with it.
        options.labelCount = static_cast<std::int64_t>(MandarinPolyphoneCatalog(kCatalogText).labels().size());
        return options;
    }

    explicit Fixture(ToyG2pwModel::Options toyOptions = options(), int maxLength = 16)
        : toy(withLength(std::move(toyOptions), maxLength)),
          catalog(kCatalogText),
          model(toy.model(), testTokenizer(), catalog, maxLength) {}

    // Overrides any sequenceLength the caller set, so the toy and the model's maxLength cannot
    // disagree.
    static ToyG2pwModel::Options withLength(ToyG2pwModel::Options options, int maxLength) {
        options.sequenceLength = maxLength;
        return options;
    }

    std::vector<LabelIndex> candidatesOf(const std::string& character) const {
        const std::vector<LabelIndex>* candidates = catalog.candidates(character);
        // Throwing makes a mistyped character fail its test with a clear message instead of
        // dereferencing a null pointer.
        if (!candidates) throw std::logic_error("not in the test catalogue: " + character);
        return *candidates;
    }
    std::string label(LabelIndex index) const { return catalog.labels().at(static_cast<std::size_t>(index)); }

    ToyG2pwModel toy;
    MandarinPolyphoneCatalog catalog;
    MandarinG2pwModel model;
};

TEST(MandarinG2pwModel, EachTargetGetsTheLabelItsContextFavours) {
    Fixture f;
    const std::vector<LabelIndex> hang = f.candidatesOf("行");
    const std::vector<LabelIndex> de = f.candidatesOf("的");
    ASSERT_EQ(hang.size(), 2u);
    ASSERT_EQ(de.size(), 3u);
    // candidatesOf returns label indices in catalogue order, so hang[1] is the second 行 line and
    // de[2] the third 的 line.
    f.toy.prefer(5, hang[1]);  // 行 as háng
    f.toy.prefer(6, de[2]);    // 的 as dì

    const std::vector<std::string> chars = characters("银行的人");
    const auto result = f.model.disambiguate(chars, {1, 2});

    EXPECT_EQ(result, (std::map<std::int64_t, std::string>{{1, f.label(hang[1])}, {2, f.label(de[2])}}));
    EXPECT_EQ(result.at(1), "ㄏㄤˊ");
    EXPECT_EQ(result.at(2), "ㄉㄧˋ");

    // One run per target, in target order, each with the whole sentence encoded once and the
    // character's token position (token 0 is the classification token).
    const auto encoded = testTokenizer().encode(chars, 16);
    const auto runs = f.toy.runs();
    ASSERT_EQ(runs.size(), 2u);
    // Character 1 sits at token 2 because [CLS] takes token 0; the same shift puts character 2 at
    // token 3.
    EXPECT_EQ(runs[0].targetPosition, 2);
    EXPECT_EQ(runs[1].targetPosition, 3);
    for (const auto& run : runs) {
        EXPECT_EQ(run.inputIds, encoded.inputIds);
        EXPECT_EQ(run.attentionMask, encoded.attentionMask);
        EXPECT_EQ(run.tokenTypeIds, std::vector<std::int32_t>(16, 0));
    }
    // 2 is [CLS], then come 银行的人 as 4, 5, 6, 10 and 3 as [SEP]; ten [PAD] zeros fill the row up to
    // 16.
    EXPECT_EQ(runs[0].inputIds, (std::vector<std::int32_t>{2, 4, 5, 6, 10, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// An empty target list returns before the sentence is even encoded, so an empty sentence is
// accepted here as well.
TEST(MandarinG2pwModel, NoTargetsRunNothing) {
    Fixture f;
    EXPECT_TRUE(f.model.disambiguate(characters("银行"), {}).empty());
    EXPECT_TRUE(f.model.disambiguate({}, {}).empty());
    EXPECT_EQ(f.toy.runCount(), 0u);
}

TEST(MandarinG2pwModel, TargetsThatCannotBeSettledAreLeftOutWithoutARun) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::int64_t> targets;
    };
    // maxLength 8 keeps the first 6 characters.
    const std::vector<Case> cases = {
        {"negative position", "行行", {-1}},
        {"at the character count", "行行", {2}},
        {"far beyond the characters", "行行", {std::numeric_limits<std::int64_t>::max()}},
        {"cut off by the tokenizer", "了了了了了了行行", {6, 7}},
        {"character outside the catalogue", "好人", {0, 1}},
        {"character outside the vocabulary and the catalogue", "我", {0}},
    };
    for (const Case& c : cases) {
        // A new fixture per case starts the run count at zero, so a run caused by one case cannot
        // hide in another. Length 8 leaves room for six characters beside [CLS] and [SEP], which
        // is why positions 6 and 7 of the eight-character text are cut off.
        Fixture f(Fixture::options(), 8);
        EXPECT_TRUE(f.model.disambiguate(characters(c.text), c.targets).empty()) << c.what;
        EXPECT_EQ(f.toy.runCount(), 0u) << c.what;
    }
}

TEST(MandarinG2pwModel, ASentenceLongerThanTheSequenceSettlesOnlyWhatTheTokenizerKept) {
    Fixture f(Fixture::options(), 8);
    const std::vector<LabelIndex> le = f.candidatesOf("了");
    f.toy.prefer(7, le[1]);
    // The targets are deliberately out of order. Positions 9 and 6 lie beyond the six kept
    // characters and cost no run; 0, 5 and 3 run in that order, at tokens 1, 6 and 4, while the
    // result map sorts them as 0, 3, 5.
    const auto result = f.model.disambiguate(characters("了了了了了了了了了了"), {9, 0, 5, 6, 3});

    EXPECT_EQ(result, (std::map<std::int64_t, std::string>{
                          {0, f.label(le[1])}, {3, f.label(le[1])}, {5, f.label(le[1])}}));
    const auto runs = f.toy.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].targetPosition, 1);
    EXPECT_EQ(runs[1].targetPosition, 6);
    EXPECT_EQ(runs[2].targetPosition, 4);
    // Six characters and the two special tokens fill all eight places, so there is no padding and
    // the whole mask is 1.
    EXPECT_EQ(runs[0].inputIds, (std::vector<std::int32_t>{2, 7, 7, 7, 7, 7, 7, 3}));
    EXPECT_EQ(runs[0].attentionMask, std::vector<std::int32_t>(8, 1));
}

TEST(MandarinG2pwModel, TheBestScoringCandidateWinsAndTiesKeepTheCatalogueOrder) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        // Scores by candidate ordinal of 的 (catalogue order), written at their label indices.
        std::vector<float> scores;
        // An ordinal among the candidates of 的, not a label index; de[expectedOrdinal] turns it
        // into one.
        std::size_t expectedOrdinal;
    };
    const std::vector<Case> cases = {
        {"plain maximum", {0.1f, 0.2f, 3.0f}, 2},
        {"equal top scores", {0.5f, 2.0f, 2.0f}, 1},
        {"all equal", {1.0f, 1.0f, 1.0f}, 0},
        {"all minus infinity", {-inf, -inf, -inf}, 0},
        {"negative scores, no softmax", {-5.0f, -0.5f, -7.0f}, 1},
        {"a NaN never wins", {nan, -1.0f, -2.0f}, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::vector<LabelIndex> de = f.candidatesOf("的");
        // With 100 on the labels of other characters, a plain maximum over all logits would pick
        // one of those, so the test fails if the search is not limited to the candidates.
        std::vector<float> logits(f.catalog.labels().size(), 100.0f);  // other labels never count
        for (std::size_t i = 0; i < de.size(); ++i) logits[static_cast<std::size_t>(de[i])] = c.scores[i];
        f.toy.setScores(6, logits);
        const auto result = f.model.disambiguate(characters("的"), {0});
        ASSERT_EQ(result.size(), 1u) << c.what;
        EXPECT_EQ(result.at(0), f.label(de[c.expectedOrdinal])) << c.what;
    }
}

TEST(MandarinG2pwModel, EqualTopScoresGiveTheCataloguesFirstCandidateNotTheLowestLabel) {
    Fixture f;
    const std::vector<LabelIndex> hang = f.candidatesOf("行");
    ASSERT_GT(hang[0], hang[1]);  // ㄒㄧㄥˊ sorts after ㄏㄤˊ but is listed first
    std::vector<float> logits(f.catalog.labels().size(), 0.0f);
    // 行 has labels 7 and 6 in catalogue order. A search that walked the labels upwards would
    // settle the tie on 6, ㄏㄤˊ, whereas walking the candidates keeps 7.
    logits[static_cast<std::size_t>(hang[0])] = 4.0f;
    logits[static_cast<std::size_t>(hang[1])] = 4.0f;
    f.toy.setScores(5, logits);
    EXPECT_EQ(f.model.disambiguate(characters("行"), {0}).at(0), "ㄒㄧㄥˊ");
}

TEST(MandarinG2pwModel, CandidatesTheNetworkDoesNotScoreAreIgnored) {
    // The labels sort ㄇㄣ˙ ㄉㄜ˙ ㄉㄧˊ ㄉㄧˋ ㄌㄜ˙ ㄌㄧㄠˇ ㄏㄤˊ ㄒㄧㄥˊ: with seven logits, 行's first
    // candidate ㄒㄧㄥˊ (label 7) is not scored and its second wins even on a poor score.
    ASSERT_EQ(MandarinPolyphoneCatalog(kCatalogText).labels().back(), "ㄒㄧㄥˊ");
    ToyG2pwModel::Options seven = Fixture::options();
    seven.labelCount = 7;
    Fixture partly(seven);
    // Even -100 beats the starting value of minus infinity, so label 6 replaces the unscored first
    // candidate.
    partly.toy.setScores(5, std::vector<float>(7, -100.0f));
    EXPECT_EQ(partly.model.disambiguate(characters("行"), {0}).at(0), "ㄏㄤˊ");

    // With one logit no candidate of 行 or 的 is scored, and their first candidates stand.
    ToyG2pwModel::Options one = Fixture::options();
    // The only logit belongs to label 0, ㄇㄣ˙. The candidates of 行 (7, 6) and 的 (1, 2, 3) all lie
    // outside it, so no comparison takes place, yet both targets still get an entry.
    one.labelCount = 1;
    Fixture none(one);
    none.toy.setScores(5, {9.0f});
    none.toy.setScores(6, {9.0f});
    EXPECT_EQ(none.model.disambiguate(characters("行的"), {0, 1}),
              (std::map<std::int64_t, std::string>{{0, "ㄒㄧㄥˊ"}, {1, "ㄉㄜ˙"}}));
}

TEST(MandarinG2pwModel, ASingleCandidateIsTakenWhateverTheScores) {
    Fixture f;
    const std::vector<LabelIndex> men = f.candidatesOf("们");
    ASSERT_EQ(men.size(), 1u);
    std::vector<float> logits(f.catalog.labels().size(), 50.0f);
    // The sole candidate scores 100 below the other labels and still wins, as it has no rival
    // among the candidates. The network is run all the same; there is no shortcut for a single
    // candidate.
    logits[static_cast<std::size_t>(men[0])] = -50.0f;
    f.toy.setScores(9, logits);
    EXPECT_EQ(f.model.disambiguate(characters("人们"), {1}), (std::map<std::int64_t, std::string>{{1, "ㄇㄣ˙"}}));
}

TEST(MandarinG2pwModel, ARepeatedTargetRunsAgainAndKeepsOneEntry) {
    Fixture f;
    f.toy.prefer(5, f.candidatesOf("行")[1]);
    // Targets are not deduplicated: the position is run twice, and the second label overwrites the
    // first under the same key.
    const auto result = f.model.disambiguate(characters("行"), {0, 0});
    EXPECT_EQ(result, (std::map<std::int64_t, std::string>{{0, "ㄏㄤˊ"}}));
    EXPECT_EQ(f.toy.runCount(), 2u);
}

// The cases reach the three ways predictLogits copies its output: float32 as one block, float64
// with a cast per element, and float16 and int32 through value(). The shapes vary because only the
// flat order may matter.
TEST(MandarinG2pwModel, LogitsOfAnyNumericTypeAndShapeAreReadInFlatOrder) {
    struct Case {
        MultiArrayDataType type;
        std::vector<std::int64_t> shape;  // empty: [1, labelCount]
    };
    const std::int64_t labelCount =
        static_cast<std::int64_t>(MandarinPolyphoneCatalog(kCatalogText).labels().size());
    const std::vector<Case> cases = {
        {MultiArrayDataType::float32, {}},
        {MultiArrayDataType::float32, {labelCount}},
        {MultiArrayDataType::float64, {1, 1, labelCount}},
        {MultiArrayDataType::float16, {}},
        {MultiArrayDataType::int32, {labelCount, 1}},
    };
    for (const Case& c : cases) {
        ToyG2pwModel::Options options = Fixture::options();
        options.logitsType = c.type;
        options.logitsShape = c.shape;
        Fixture f(options);
        const std::vector<LabelIndex> de = f.candidatesOf("的");
        // Small whole numbers are exact in float16 and int32 too, which allows the exact
        // comparison with logits at the end of the loop.
        std::vector<float> logits(static_cast<std::size_t>(labelCount), 0.0f);
        logits[static_cast<std::size_t>(de[0])] = 2.0f;
        logits[static_cast<std::size_t>(de[1])] = 3.0f;
        logits[static_cast<std::size_t>(de[2])] = 1.0f;
        f.toy.setScores(6, logits);
        EXPECT_EQ(f.model.disambiguate(characters("的"), {0}).at(0), "ㄉㄧˊ")
            << platform::ml::dataTypeName(c.type) << " " << platform::ml::describeShape(c.shape);
        // Repeats the recorded run directly, with token position 1 for the only character, to
        // compare the full score vector and not just the winner.
        EXPECT_EQ(f.model.predictLogits(f.toy.runs()[0].inputIds, f.toy.runs()[0].attentionMask,
                                        f.toy.runs()[0].tokenTypeIds, 1),
                  logits);
    }
}

TEST(MandarinG2pwModel, ANetworkWithoutLogitsFailsTheCall) {
    ToyG2pwModel::Options options = Fixture::options();
    options.failure = ToyG2pwModel::Failure::omitsLogits;
    Fixture f(options);
    const auto error = testsupport::thrownBy<MandarinG2pwModel::InferenceError>(
        [&] { f.model.disambiguate(characters("银行的"), {1, 2}); });
    EXPECT_EQ(error, MandarinG2pwModel::InferenceError::missingOutput("logits"));
    EXPECT_EQ(error.kind(), MandarinG2pwModel::InferenceError::Kind::missingOutput);
    EXPECT_STREQ(error.what(), "g2pW model output 'logits' is missing");
    // Two targets were asked for, but the first run already lacks its logits, so the second is
    // never started.
    EXPECT_EQ(f.toy.runCount(), 1u);
}

TEST(MandarinG2pwModel, AFailingRunFailsTheWholeCallAndLeavesTheObjectUsable) {
    ToyG2pwModel::Options options = Fixture::options();
    options.failure = ToyG2pwModel::Failure::throwsOnRun;
    // Runs 1 and 2 succeed and run 3 throws, so two labels have been gathered by the time the call
    // fails; the caller sees only the exception.
    options.failingRun = 3;
    Fixture f(options);
    f.toy.prefer(7, f.candidatesOf("了")[1]);
    const std::vector<std::string> chars = characters("了了了了了");

    // The expected type is the model's own MLError, which shows that disambiguate does not wrap it
    // in an InferenceError.
    const auto error =
        testsupport::thrownBy<platform::ml::MLError>([&] { f.model.disambiguate(chars, {0, 1, 2, 3, 4}); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
    EXPECT_EQ(f.toy.runCount(), 3u);

    // The next call runs past the failed run number and settles every target.
    const auto result = f.model.disambiguate(chars, {0, 1, 2, 3, 4});
    // The toy goes on counting across calls, so this one uses runs 4 to 8 and does not meet the
    // failing number again.
    EXPECT_EQ(result.size(), 5u);
    for (const auto& [position, label] : result) EXPECT_EQ(label, "ㄌㄧㄠˇ") << position;
}

TEST(MandarinG2pwModel, Int32ArraysMustHoldExactlyTheirShapesElements) {
    // The values are laid out in flat order under the shape [2, 3], and the negative one checks
    // that the sign survives the copy.
    const auto array = MandarinG2pwModel::makeInt32Array({7, -8, 9, 10, 11, 12}, {2, 3});
    EXPECT_EQ(array.dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(array.shape(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(array.values(), (std::vector<double>{7, -8, 9, 10, 11, 12}));
    EXPECT_EQ(MandarinG2pwModel::makeInt32Array({42}, {1}).value(0), 42);

    // The shape asks for 1 * 512 elements and three are given, so the message carries both
    // numbers.
    const auto error = testsupport::thrownBy<MandarinG2pwModel::InferenceError>(
        [] { MandarinG2pwModel::makeInt32Array({1, 2, 3}, {1, 512}); });
    EXPECT_EQ(error.kind(), MandarinG2pwModel::InferenceError::Kind::shapeMismatch);
    EXPECT_STREQ(error.what(), "g2pW shape mismatch: expected 512 elements for shape [1, 512], got 3");
    EXPECT_EQ(error.payload(), "expected 512 elements for shape [1, 512], got 3");

    // Creating the array fails before the counts are compared, hence MLError here and not
    // InferenceError.
    EXPECT_THROW(MandarinG2pwModel::makeInt32Array({}, {1, -1}), platform::ml::MLError);
}

TEST(MandarinG2pwModel, CallsFromSeveralThreadsAgree) {
    Fixture f;
    f.toy.prefer(5, f.candidatesOf("行")[1]);
    f.toy.prefer(6, f.candidatesOf("的")[1]);
    const std::vector<std::string> chars = characters("银行的行");
    const std::map<std::int64_t, std::string> expected{{1, "ㄏㄤˊ"}, {2, "ㄉㄧˊ"}, {3, "ㄏㄤˊ"}};
    // Sized before any thread starts, so the references the threads hold stay valid; each thread
    // writes only its own element.
    std::vector<std::map<std::int64_t, std::string>> results(4);
    {
        // The inner scope matters: jthread joins on destruction, so all writes to results are
        // finished before they are read below.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) result = f.model.disambiguate(chars, {1, 2, 3});
            });
        }
    }
    for (const auto& result : results) EXPECT_EQ(result, expected);
    // 4 threads, 20 calls each and 3 targets per call make 240 runs; a smaller number would mean
    // that a run or a count was lost.
    EXPECT_EQ(f.toy.runCount(), 4u * 20u * 3u);
}

TEST(MandarinG2pwModel, SettlesAUnihanPolyphoneFromItsCatalogue) {
    // 行 reads xíng, háng, hàng and xìng in Unihan; the network here hears 银行 as háng.
    const std::uint32_t xing = 0x884C;
    const MandarinPolyphoneCatalog catalog(
        unihantest::polyphoneCatalogText(unihantest::unihanReadings(), {xing, 0x7684 /* 的 */}));
    ASSERT_NE(catalog.candidates("行"), nullptr);
    ASSERT_NE(catalog.candidates("的"), nullptr);
    const std::vector<LabelIndex> candidates = *catalog.candidates("行");
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(catalog.labels().at(static_cast<std::size_t>(candidates[0])), "ㄒㄧㄥˊ");

    ToyG2pwModel::Options options;
    options.labelCount = static_cast<std::int64_t>(catalog.labels().size());
    ToyG2pwModel toy(options);
    // Label indices depend on how the catalogue sorts its labels, so the index is looked up by
    // text. The -1 stays if the reading is absent, and the assertion after the loop then stops the
    // test before prefer is given a bad index.
    LabelIndex hang = -1;
    for (const LabelIndex c : candidates) {
        if (catalog.labels().at(static_cast<std::size_t>(c)) == "ㄏㄤˊ") hang = c;
    }
    ASSERT_GE(hang, 0);
    toy.prefer(5, hang);

    const MandarinG2pwModel model(toy.model(), testTokenizer(), catalog, MandarinBertTokenizer::defaultMaxLength);
    const auto result = model.disambiguate(characters("银行的人"), {0, 1, 2});
    // Checked by count, since at(0) would throw for the missing key; the character has no
    // candidates in this two-character catalogue and is skipped without a run.
    ASSERT_EQ(result.count(0), 0u);  // 银 is not polyphonic
    EXPECT_EQ(result.at(1), "ㄏㄤˊ");
    // 的 scores 0 everywhere, so its first Unihan reading stands.
    EXPECT_EQ(result.at(2), catalog.bopomofo(catalog.candidates("的")->front()).value());
    // The row is padded to the default maximum length although the sentence has only four
    // characters.
    EXPECT_EQ(toy.runs().at(0).inputIds.size(), 512u);
}

}  // namespace
}  // namespace coravox::g2pw_model_test
