/*
 * Checks how a custom vocabulary shifts the token choice of the streaming manager, and when such a
 * bias exists or is in force. The first fixture places a scripted decoder and a five-piece
 * tokenizer straight into a manager; the second writes model folders and goes through the real
 * loaders. Terms mostly enter through setCustomVocabulary, and the tests read back the candidates,
 * the gate, the log lines and the text on standard error. The flip-line switch belongs to the
 * manager class, not to one manager, so the first fixture sets it before each test and puts it
 * back afterwards.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_model_folders.h"
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "platform/ml/model_loader.h"
#include "tests/support/temp_dir.h"

namespace coravox::vocabularychoicetest {
namespace {

namespace fs = std::filesystem;
using LogLevel = AppLogger::Level;
using Manager = StreamingNemotronMultilingualAsrManager;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using Steps = Probe::Steps;
using Candidate = NemotronVocabularyBias::Candidate;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// This text and the three below are compared whole with captured messages, so a changed word in
// the manager's logging has to be changed here as well.
const std::string kNeedsLogits =
    "Custom vocabulary requires a logits-producing step decoder, but only the fused-argmax (decoder_joint_argmax) "
    "asset is loaded. Vocabulary biasing is DISABLED. Ship the decoder_joint_noencproj or decoder_joint asset to "
    "enable it.";
const std::string kLoadedDecoderJoint =
    "Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes no logits, so biased "
    "decoding uses B1";
const std::string kPrefersLogits =
    "Custom vocabulary active: preferring the logits-producing step decoder over the fused-argmax "
    "(decoder_joint_argmax) asset so emissions can be biased";
const std::string kNoUsableTerms = "Custom vocabulary: no usable terms after length/weight guards";

// Five pieces; "kube" begins only at id 2, so a term "kube" offers exactly that id.
const std::vector<std::string> kPieces{"\u2581a", "\u2581dog", "\u2581kube", "\u2581the", "\u2581ther"};
// The pieces take ids 0 to 4, so the blank is the first id after them and has no piece text of its
// own.
constexpr std::int64_t kBlank = 5;

NemotronMultilingualStreamingConfig fiveTokenConfig() {
    NemotronMultilingualStreamingConfig config;
    config.vocabSize = 5;
    config.blankIdx = kBlank;
    return config;
}

// Builds the same logits either contiguous or spread out, so a test can show that the choice does
// not depend on the memory layout.
MultiArray logitsOf(const std::vector<float>& values, bool padded = false) {
    const auto count = static_cast<std::int64_t>(values.size());
    if (!padded) {
        MultiArray array({1, 1, 1, count}, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
        return array;
    }
    // Every other slot, with larger values in between that a contiguous read would pick.
    MultiArray room({2 * count}, MultiArrayDataType::float32);
    // The filler goes in before the logits are written through the view; in the other order it
    // would overwrite them.
    for (std::size_t i = 0; i < room.count(); ++i) room.setValue(i, 1.0e9);
    // The last stride of 2 puts logit i in slot 2 * i. For {0, 5, 4} the room holds 0, 1e9, 5,
    // 1e9, 4, 1e9, so code that ignored strides would meet 1e9 at its second read.
    MultiArray view = room.view(0, {1, 1, 1, count}, {2 * count, 2 * count, 2 * count, 2});
    for (std::size_t i = 0; i < values.size(); ++i) view.setValue(i, values[i]);
    return view;
}

// Turns each term into "text:weight", for example "kube:10.000000", or "kube:-" without a weight.
// A NaN differs from itself, so two identical term lists holding one would compare unequal as
// numbers but match as text.
std::vector<std::string> summaryOf(const std::vector<CustomVocabularyTerm>& terms) {
    std::vector<std::string> summary;
    for (const auto& term : terms) summary.push_back(term.text + ":" + (term.weight ? std::to_string(*term.weight) : "-"));
    return summary;
}

// Fixture for the choice itself: the models are set directly, so no model folder is loaded, and
// the tests pass in logits or flip values by hand.
class VocabularyChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path file = temp.path() / "tokenizer.json";
        // The tokenizer is made from this file, so the write has to come first.
        testsupport::writeFile(file, multilingualtest::tokenizerJson(kPieces));
        tokenizer = NemotronMultilingualTokenizer::make(file, {});
        // Turns the flip lines on whatever the real environment says. Tests that expect an empty
        // standard error therefore show that no flip happened, not that logging was off.
        Manager::resetBiasFlipLoggingForTesting(fixedEnvironment({{"CORAVOX_BIAS_LOG", "1"}}));
    }
    // Without this the forced setting would carry over to later tests in the same process.
    void TearDown() override { Manager::resetBiasFlipLoggingForTesting(processEnvironment()); }

    // A manager with a logits-producing fused decoder, this tokenizer (or none) and the five-token
    // configuration.
    std::unique_ptr<Manager> manager(bool withTokenizer = true) {
        auto m = std::make_unique<Manager>();
        // The empty slots are, in order, the decoder, the joint, the arg-max decoder and the
        // projected decoder. With only decoder_joint present, the gate opens as soon as a bias
        // exists.
        Steps::setModels(*m, nullptr, nullptr, decoders.model(multilingualsteptest::kDecoderJoint), nullptr, nullptr,
                         withTokenizer ? tokenizer : nullptr, fiveTokenConfig());
        return m;
    }

    // What the call wrote to standard error.
    template <class Call>
    static std::string standardErrorOf(Call&& call) {
        ::testing::internal::CaptureStderr();
        call();
        // Ends the capture started above. GoogleTest allows one capture of standard error at a
        // time, so each start needs this call before the next one.
        return ::testing::internal::GetCapturedStderr();
    }

    testsupport::TempDir temp;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    // Six outputs cover the five pieces and the blank. The scripted answer 0 plays no part in the
    // expectations, because the tests here supply the logits themselves.
    multilingualsteptest::ScriptedDecoders decoders{{.vocab = 6}, [](std::int64_t, const std::vector<float>&) {
                                                        return std::int64_t{0};
                                                    }};
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
};

// The boost is added only for the comparison. In the first row 4 + 1.5 = 5.5 beats 5 and id 2
// wins, yet the flip line shows the plain logit 4.0. In the last row 3.25 + 6 = 9.25 wins and is
// printed as 3.25.
TEST_F(VocabularyChoiceTest, ACandidateWinsOnlyWhenItsBoostedLogitIsStrictlyLarger) {
    struct Row {
        std::vector<float> logits;
        bool padded;
        float weight;
        std::int64_t expected;
        std::string flipLine;  // empty: none
    };
    const Row rows[] = {
        {{0, 5, 4}, false, 1.5f, 2, "bias-flip: '\u2581dog'(5.0) -> '\u2581kube'(4.0)\n"},
        {{0, 5, 4}, false, 1.0f, 1, ""},  // 4 + 1 ties 5: the arg-max keeps it
        {{0, 5, 4}, true, 1.5f, 2, "bias-flip: '\u2581dog'(5.0) -> '\u2581kube'(4.0)\n"},
        {{0, 5, 4}, true, 1.0f, 1, ""},
        {{0, 5}, false, 6.0f, 1, ""},          // the candidate lies beyond the logits
        {{0, 5, 3.25f}, false, 6.0f, 2, "bias-flip: '\u2581dog'(5.0) -> '\u2581kube'(3.25)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "weight " << row.weight << " padded " << row.padded << " count "
                                        << row.logits.size());
        auto m = manager();
        m->setCustomVocabulary({CustomVocabularyTerm("kube", row.weight)});
        // Stops the test if the weight did not reach the candidate unchanged, since the rows below
        // would then prove nothing about the comparison.
        ASSERT_EQ(Steps::biasCandidates(*m), (std::vector<Candidate>{{2, row.weight}}));
        const MultiArray logits = logitsOf(row.logits, row.padded);
        // No token has the id -1, so a choice that was never made cannot pass for a right one.
        std::int64_t chosen = -1;
        EXPECT_EQ(standardErrorOf([&] { chosen = Steps::biasedArgmax(*m, logits); }), row.flipLine);
        EXPECT_EQ(chosen, row.expected);
    }
}

// No vocabulary is set, so id 2 gets no boost and 5 at id 1 wins. The padded layout checks that
// this path follows strides too.
TEST_F(VocabularyChoiceTest, WithoutABiasTheChoiceIsThePlainArgmax) {
    auto m = manager();
    std::int64_t chosen = -1;
    EXPECT_EQ(standardErrorOf([&] { chosen = Steps::biasedArgmax(*m, logitsOf({0, 5, 4}, true)); }), "");
    EXPECT_EQ(chosen, 1);
}

TEST_F(VocabularyChoiceTest, ArgmaxReadsThroughStridesAndKeepsTheFirstOfEqualValues) {
    struct Row {
        MultiArray array;
        std::int64_t expected;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Returned when no element qualifies. It is larger than any index in the rows, the longest of
    // which has 40 values, so it cannot be mistaken for a position.
    constexpr std::int64_t none = 99;
    // [2, 3] with each row padded to 5 slots: the padding holds the largest values.
    MultiArray rowPadded = [] {
        MultiArray room({10}, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < 10; ++i) room.setValue(i, 100.0);
        // Row 0 lies in slots 0 to 2 and row 1 in slots 5 to 7, leaving 100 in slots 3, 4, 8 and
        // 9. The expected answer 4 is the logical index of the first 7 (row 1, column 1), not its
        // slot 6.
        MultiArray view = room.view(0, {2, 3}, {5, 1});
        const float values[] = {1, 2, 3, -1, 7, 7};
        for (std::size_t i = 0; i < 6; ++i) view.setValue(i, values[i]);
        return view;
    }();
    // Covers a second element type; 0.5 and -0.5 are exact in half precision, so only the element
    // at index 2 can win.
    MultiArray half({4}, MultiArrayDataType::float16);
    for (std::size_t i = 0; i < 4; ++i) half.setValue(i, i == 2 ? 0.5 : -0.5);
    // Equal values go to the lowest index, as with {3, 9, 9, 1}, which gives 1. Positive infinity
    // may win, but a list of negative infinities and NaN has no usable maximum and yields the
    // fallback.
    const Row rows[] = {
        {logitsOf({3, 9, 9, 1}), 1},
        {logitsOf({-4, -2, -3}), 1},
        {logitsOf({2}), 0},
        {logitsOf({1, 4, 4, 0}, true), 1},
        {rowPadded, 4},
        {half, 2},
        // NaN never wins, wherever it stands; without a usable maximum the answer is `none`.
        {logitsOf({nan, 1, 5, 2}), 2},
        {logitsOf({nan, 1, 5, 2}, true), 2},
        {logitsOf({1, nan, 1}), 0},
        {logitsOf({nan, nan, nan}), none},
        {logitsOf({-inf, nan, -inf}), none},
        {logitsOf({}), none},
        {logitsOf({nan, inf, 3}), 1},
        {logitsOf(std::vector<float>(40, nan)), none},
    };
    for (const Row& row : rows) EXPECT_EQ(Manager::multiArrayArgmax(row.array, none), row.expected);
}

// An entry counts when its id is below vocabSize. With 3, ids 0 to 2 remain and "kube" keeps its
// token at id 2; with 2 that id is cut off.
TEST_F(VocabularyChoiceTest, TheBiasVocabularyComesFromTheTokenizersEntriesWithinTheVocabularySize) {
    struct Row {
        std::int64_t vocabSize;
        bool biased;
    };
    // 9e18 ids are never walked: the five entries of the file are.
    const Row rows[] = {{9'000'000'000'000'000'000, true}, {3, true}, {2, false}, {0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vocabSize);
        // The fixture's helper fixes the size at five, so each row sets its models with a
        // configuration of its own.
        auto m = std::make_unique<Manager>();
        NemotronMultilingualStreamingConfig config = fiveTokenConfig();
        config.vocabSize = row.vocabSize;
        Steps::setModels(*m, nullptr, nullptr, decoders.model(multilingualsteptest::kDecoderJoint), nullptr, nullptr,
                         tokenizer, config);
        m->setCustomVocabulary({CustomVocabularyTerm("kube", 2.0f)});
        // "▁kube" is id 2: outside a smaller vocabulary the term has no token to boost.
        const std::vector<Candidate> expected = row.biased ? std::vector<Candidate>{{2, 2.0f}} : std::vector<Candidate>{};
        // The candidates come back as an optional, and comparing it with an empty list passes only
        // if it holds one. A term without a token thus still leaves a bias, just one with nothing
        // to boost, unlike the missing bias when no term is usable.
        EXPECT_EQ(Steps::biasCandidates(*m), expected);
    }
}

// The line goes from the arg-max piece to the chosen one. Whole numbers keep one decimal, as in
// 3.0, and small ones use an exponent, as in 1e-07. An id without a piece, or a manager without a
// tokenizer, prints '?', while the blank on the arg-max side is recognised even without a
// tokenizer.
TEST_F(VocabularyChoiceTest, TheFlipLineNamesBothPiecesWithTheirShortestLogits) {
    struct Row {
        bool withTokenizer;
        float argmaxLogit, chosenLogit;
        std::int64_t argmaxId, chosenId;
        std::string line;
    };
    const Row rows[] = {
        {true, 9.5f, 6.25f, 3, 4, "bias-flip: '\u2581the'(9.5) -> '\u2581ther'(6.25)\n"},
        {true, 3.0f, 0.1f, kBlank, 2, "bias-flip: '<blank>'(3.0) -> '\u2581kube'(0.1)\n"},
        {true, -2.0f, 1.0e-7f, 42, 43, "bias-flip: '?'(-2.0) -> '?'(1e-07)\n"},
        {true, 1.0f, 2.0f, 1, kBlank, "bias-flip: '\u2581dog'(1.0) -> '?'(2.0)\n"},  // no blank test on this side
        {false, 9.5f, 6.25f, 3, 4, "bias-flip: '?'(9.5) -> '?'(6.25)\n"},
        {false, 9.5f, 6.25f, kBlank, 4, "bias-flip: '<blank>'(9.5) -> '?'(6.25)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto m = manager(row.withTokenizer);
        EXPECT_EQ(standardErrorOf([&] {
                      Steps::logBiasFlip(*m, row.argmaxLogit, row.chosenLogit, row.argmaxId, row.chosenId);
                  }),
                  row.line);
    }
}

// Off means unset, empty, "0", or "false" in any letter case. Every other value in the rows turns
// the lines on, even "no" and "off", and " 0" counts as on because the blank in front is not
// trimmed.
TEST_F(VocabularyChoiceTest, TheFlipSwitchIsReadOnceFromItsVariable) {
    struct Row {
        std::optional<std::string> value;
        bool on;
    };
    const Row rows[] = {
        {std::nullopt, false}, {"", false},    {"0", false},  {"false", false}, {"FALSE", false},
        {"FaLsE", false},      {"1", true},    {"true", true}, {"yes", true},    {"no", true},
        {"off", true},         {" 0", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        int reads = 0;
        // The reset drops the remembered answer and installs this lookup, so each row starts
        // unread. It has to run before the first flip line of the row.
        Manager::resetBiasFlipLoggingForTesting([&](std::string_view name) -> std::optional<std::string> {
            // Counts every lookup, whatever the name, so asking for some other variable would also
            // break the expected total of one.
            ++reads;
            if (name == "CORAVOX_BIAS_LOG") return row.value;
            return std::nullopt;
        });
        auto m = manager();
        const std::string written = standardErrorOf([&] {
            Steps::logBiasFlip(*m, 9.5f, 6.25f, 3, 4);
            Steps::logBiasFlip(*m, 9.5f, 6.25f, 3, 4);
        });
        EXPECT_EQ(Manager::biasFlipLoggingEnabled(), row.on);
        EXPECT_EQ(written, row.on ? std::string("bias-flip: '\u2581the'(9.5) -> '\u2581ther'(6.25)\n"
                                                "bias-flip: '\u2581the'(9.5) -> '\u2581ther'(6.25)\n")
                                  : std::string());
        // Two flip calls and one direct query came before this, so a count of 1 shows that the
        // first answer is remembered.
        EXPECT_EQ(reads, 1);
    }
}

// A weight above 6 is replaced by 4.5 and counted, so {7, 10} gives one line saying 2. The limit
// itself passes: 6 stays 6. All terms of a row share the text "kube", and they end as one
// candidate: 6, none and NaN together give a boost of 6.
TEST_F(VocabularyChoiceTest, OverLargeWeightsAreCountedInOneLineAndTakeTheDefaultBoost) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::vector<std::optional<float>> weights;  // one term "kube" each
        std::vector<std::string> warnings;
        float boost;
    };
    const auto line = [](int count) {
        return "Custom vocabulary: " + std::to_string(count) +
               " term(s) with weight > 6.0 use the 4.5 default instead (a weight that large is a CTC rescoring "
               "value, not a per-token logit bonus)";
    };
    const Row rows[] = {
        {{10.0f}, {line(1)}, 4.5f},
        {{7.0f, 10.0f}, {line(2)}, 4.5f},
        {{6.0f, std::nullopt, nan}, {}, 6.0f},  // 6 is still a boost; no weight and NaN take the default
        {{3.0f}, {}, 3.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warnings.empty() ? "no line" : row.warnings.front());
        // The tap lives as long as the test, so lines of the previous row would otherwise count
        // against this one.
        tap.clear();
        auto m = manager();
        std::vector<CustomVocabularyTerm> terms;
        for (const auto& weight : row.weights) terms.emplace_back("kube", weight);
        m->setCustomVocabulary(terms);
        EXPECT_EQ(tap.messages(LogLevel::warning), row.warnings);
        EXPECT_EQ(Steps::biasCandidates(*m), (std::vector<Candidate>{{2, row.boost}}));
        // The stored terms keep the weights they were given: a 10 stays 10 here although its boost
        // became 4.5.
        EXPECT_EQ(summaryOf(Steps::vocabularyTerms(*m)), summaryOf(terms));  // NaN weights compare by text
        EXPECT_TRUE(m->vocabularyBiasActive());
    }
}

// Each row starts from a manager whose bias is already in force, so the checks afterwards show
// that the call removed it rather than that none was ever there.
TEST_F(VocabularyChoiceTest, NoTermsOrNoTokenizerTurnBiasingOffAndKeepTheTerms) {
    struct Row {
        bool withTokenizer;
        std::vector<CustomVocabularyTerm> terms;
    };
    const Row rows[] = {
        {true, {}},
        {false, {CustomVocabularyTerm("kube", 2.0f)}},
    };
    for (const Row& row : rows) {
        auto m = manager(row.withTokenizer);
        // Planted directly because a manager without a tokenizer cannot build a bias from its
        // terms.
        Steps::setVocabularyBias(
            *m, NemotronVocabularyBias::make({CustomVocabularyTerm("kube")}, {{2, "\u2581kube"}}));
        ASSERT_TRUE(m->vocabularyBiasActive());
        tap.clear();
        m->setCustomVocabulary(row.terms);
        EXPECT_FALSE(Steps::biasCandidates(*m));
        EXPECT_FALSE(m->vocabularyBiasActive());
        EXPECT_EQ(Steps::vocabularyTerms(*m), row.terms);
        EXPECT_TRUE(tap.lines().empty());
    }
}

// Each term falls to one of the two guards named in the message: "ab" is too short, and a weight
// of 0 adds nothing. Two dropped terms give a single warning, and both stay stored.
TEST_F(VocabularyChoiceTest, TermsWithoutAUsableFormLeaveNoBiasAndSayWhy) {
    auto m = manager();
    m->setCustomVocabulary({CustomVocabularyTerm("ab"), CustomVocabularyTerm("kube", 0.0f)});
    EXPECT_FALSE(Steps::biasCandidates(*m));
    EXPECT_FALSE(m->vocabularyBiasActive());
    EXPECT_EQ(tap.messages(LogLevel::warning), std::vector<std::string>{kNoUsableTerms});
    EXPECT_EQ(Steps::vocabularyTerms(*m).size(), 2u);
}

// The gate opens when decoder_joint is present, or when decoder and joint are present together.
// One half of the pair is not enough, and an arg-max or projected decoder neither opens the gate
// nor keeps the pair from opening it, as the third row shows.
TEST_F(VocabularyChoiceTest, TheGateNeedsABiasAndALogitsDecoderThatIsNotTheProjectedOne) {
    auto model = [&](std::string_view name) { return decoders.model(name); };
    struct Row {
        bool decoder, joint, decoderJoint, argmax, noEncProj;
        bool active;
    };
    const Row rows[] = {
        {false, false, true, false, false, true}, {true, true, false, false, false, true},
        {true, true, false, true, true, true},    {true, false, false, false, true, false},
        {false, true, false, false, false, false}, {false, false, false, false, true, false},
    };
    for (const Row& row : rows) {
        auto m = std::make_unique<Manager>();
        Steps::setModels(*m, row.decoder ? model("decoder") : nullptr, row.joint ? model("joint") : nullptr,
                         row.decoderJoint ? model("decoder_joint") : nullptr,
                         row.argmax ? model("decoder_joint_argmax") : nullptr,
                         row.noEncProj ? model("decoder_joint_noencproj") : nullptr, tokenizer, fiveTokenConfig());
        EXPECT_FALSE(m->vocabularyBiasActive());
        // Planting the bias by hand keeps the loading steps of setCustomVocabulary out of the
        // result, so the outcome rests on the set of models alone.
        Steps::setVocabularyBias(*m, NemotronVocabularyBias::make({CustomVocabularyTerm("kube")}, {{2, "\u2581kube"}}));
        EXPECT_EQ(m->vocabularyBiasActive(), row.active);
    }
}

// ---- Loading the logits-producing fused decoder for a vocabulary ----

using multilingualtest::ModelFolder;
using multilingualtest::ModelForm;
using multilingualtest::Variant;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// Compared later with the configuration of the decoder loaded on demand, to show that the manager
// hands on its own settings.
const ModelConfiguration kManagerConfiguration{ComputeUnits::cpuAndNeuralEngine, true};

// Fixture for the paths that touch files. The registry counts compiles and loads, which lets a
// test tell a model that is reused from one that is fetched again.
class VocabularyFolderTest : public ::testing::Test {
protected:
    std::unique_ptr<ModelFolder> folder(std::map<std::string, ModelForm, std::less<>> models) {
        Variant variant;
        variant.models = std::move(models);
        return std::make_unique<ModelFolder>(registry, temp.path(), "variant", std::move(variant));
    }
    std::unique_ptr<Manager> loaded(const ModelFolder& from) {
        auto m = std::make_unique<Manager>(kManagerConfiguration, fixedEnvironment({}));
        m->loadModels(from.path());
        // Loading may log lines of its own; clearing them leaves the tests with what the
        // vocabulary call wrote.
        tap.clear();
        return m;
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // Pins the machine description so that the results do not depend on the computer running the
    // tests.
    SystemInfo::ScopedCapabilities machine{
        SystemInfo::Capabilities{.isAppleSilicon = true, .isIntelMac = false, .macOS15OrLater = true}};
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    const std::vector<CustomVocabularyTerm> terms{CustomVocabularyTerm("kubernetes", 3.0f)};
};

TEST_F(VocabularyFolderTest, OnlyTheArgmaxDecoderAndNoFusedFilesLeaveBiasingOffOncePerCall) {
    const auto variant = folder({{"encoder", ModelForm::bundle}, {"decoder_joint_argmax", ModelForm::bundle}});
    auto m = loaded(*variant);
    for (int call = 1; call <= 2; ++call) {
        m->setCustomVocabulary(terms);
        // The tap is not cleared between the calls, so one message is expected after the first and
        // two after the second. The error is repeated per call, not reported once per manager.
        EXPECT_EQ(tap.messages(LogLevel::error), std::vector<std::string>(static_cast<std::size_t>(call), kNeedsLogits));
    }
    EXPECT_TRUE(tap.messages(LogLevel::warning).empty());
    EXPECT_TRUE(tap.messages(LogLevel::info).empty());
    EXPECT_FALSE(Steps::biasCandidates(*m));
    EXPECT_FALSE(Probe::models(*m).decoderJoint);
    EXPECT_FALSE(m->vocabularyBiasActive());
    EXPECT_EQ(Steps::vocabularyTerms(*m), terms);
}

TEST_F(VocabularyFolderTest, AFusedPackageBesideTheArgmaxDecoderIsLoadedOnceAndTurnsTheGateOn) {
    const auto variant = folder({{"encoder", ModelForm::bundle},
                                 {"decoder_joint_argmax", ModelForm::bundle},
                                 {"decoder_joint", ModelForm::package}});
    auto m = loaded(*variant);
    // Plain loading skips decoder_joint when the arg-max decoder is there, although its package
    // lies in the folder. The vocabulary call below is what brings it in.
    ASSERT_FALSE(Probe::models(*m).decoderJoint);

    m->setCustomVocabulary(terms);
    // The order matters: compile the package, load the decoder, then say that it is preferred.
    EXPECT_EQ(tap.messages(LogLevel::info),
              (std::vector<std::string>{"Compiling decoder_joint.mlpackage to .mlmodelc (first run only)...", kLoadedDecoderJoint,
                                        kPrefersLogits}));
    EXPECT_TRUE(tap.messages(LogLevel::error).empty());
    const auto models = Probe::models(*m);
    ASSERT_TRUE(models.decoderJoint);
    EXPECT_EQ(models.decoderJoint->configuration(), kManagerConfiguration);
    EXPECT_TRUE(Steps::biasCandidates(*m));
    EXPECT_TRUE(m->vocabularyBiasActive());
    // Its logits are backed like every other fused model's.
    const auto options = Probe::plumbing(*m).decoderJoint;
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->outputBackings.contains("logits"));

    tap.clear();
    m->setCustomVocabulary(terms);
    // The same model object, a compile count still at 1 and no second load message show that a
    // decoder already loaded is kept.
    EXPECT_EQ(Probe::models(*m).decoderJoint, models.decoderJoint);
    EXPECT_EQ(registry.compileCount(variant->package("decoder_joint")), 1u);
    EXPECT_EQ(tap.messages(LogLevel::info), std::vector<std::string>{kPrefersLogits});
}

TEST_F(VocabularyFolderTest, AFusedModelThatFailsToLoadIsReportedAndBiasingStaysOff) {
    const auto variant = folder({{"encoder", ModelForm::bundle},
                                 {"decoder_joint_argmax", ModelForm::bundle},
                                 {"decoder_joint", ModelForm::damaged}});
    std::string reason;
    // Loads the damaged bundle once by hand to learn the loader's own error text, which the
    // manager's warning must end with. This avoids fixing the wording of another component here.
    try {
        platform::ml::loadModel(variant->bundle("decoder_joint"), kManagerConfiguration);
    } catch (const std::exception& error) {
        reason = error.what();
    }
    ASSERT_FALSE(reason.empty());
    auto m = loaded(*variant);
    m->setCustomVocabulary(terms);
    EXPECT_EQ(tap.messages(LogLevel::warning),
              std::vector<std::string>{"Custom vocabulary: failed to load decoder_joint from " +
                                       variant->path().string() + ": " + reason});
    // After the failed load the manager is where it would be without the file, so the
    // missing-logits error follows the warning.
    EXPECT_EQ(tap.messages(LogLevel::error), std::vector<std::string>{kNeedsLogits});
    EXPECT_FALSE(Probe::models(*m).decoderJoint);
    EXPECT_FALSE(m->vocabularyBiasActive());
}

// The vocabulary is set once, before the second load, and the candidate must then move from id 4
// to id 9 unasked. An old id would boost "▁zebra" instead.
TEST_F(VocabularyFolderTest, BothLoadersBuildTheBiasAgainForTheNewTokenizer) {
    // A has "▁guten" at 4; B has "▁zebra" there and "▁guten" at 9.
    const auto first = folder({{"encoder", ModelForm::bundle}, {"decoder_joint", ModelForm::bundle}});
    Variant second;
    second.pieces[4] = "\u2581zebra";
    second.pieces[9] = "\u2581guten";
    const ModelFolder other(registry, temp.path(), "other", second);
    Variant argmaxOnly;
    argmaxOnly.models = {{"encoder", ModelForm::bundle}, {"decoder_joint_argmax", ModelForm::bundle}};
    const ModelFolder cannotBias(registry, temp.path(), "argmax-only", argmaxOnly);

    struct Row {
        std::string name;
        std::function<void(Manager&)> load;
        std::optional<std::vector<Candidate>> candidates;
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"loadModels", [&](Manager& m) { m.loadModels(other.path()); }, std::vector<Candidate>{{9, 4.5f}}, {}},
        {"loadFromShared",
         [&](Manager& m) { m.loadFromShared(Manager::preloadShared(other.path(), kManagerConfiguration, fixedEnvironment({}))); },
         std::vector<Candidate>{{9, 4.5f}}, {}},
        // A set without logits and without a folder to fetch them from: the bias goes, with its line.
        {"loadFromShared, arg-max decoder only",
         [&](Manager& m) {
             m.loadFromShared(Manager::preloadShared(cannotBias.path(), kManagerConfiguration, fixedEnvironment({})));
         },
         std::nullopt, {kNeedsLogits}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto m = loaded(*first);
        m->setCustomVocabulary({CustomVocabularyTerm("Gutenberg")});
        // Confirms the starting point; without it, a result of 9 would not show that anything was
        // rebuilt.
        ASSERT_EQ(Steps::biasCandidates(*m), (std::vector<Candidate>{{4, 4.5f}}));
        tap.clear();
        row.load(*m);
        EXPECT_EQ(Steps::biasCandidates(*m), row.candidates);
        EXPECT_EQ(tap.messages(LogLevel::error), row.errors);
        // The terms outlive even the load that removes the bias.
        EXPECT_EQ(Steps::vocabularyTerms(*m), std::vector<CustomVocabularyTerm>{CustomVocabularyTerm("Gutenberg")});
    }
}

// A bias is built but the gate stays closed, since the projected decoder does not open it. Without
// an arg-max decoder there is also no attempt to load decoder_joint and no message.
TEST_F(VocabularyFolderTest, TheProjectedDecoderAloneGetsABiasWithoutALoadOrALine) {
    const auto variant = folder({{"encoder", ModelForm::bundle}, {"decoder_joint_noencproj", ModelForm::bundle}});
    auto m = loaded(*variant);
    m->setCustomVocabulary(terms);
    EXPECT_TRUE(Steps::biasCandidates(*m));
    EXPECT_TRUE(tap.lines().empty());
    EXPECT_FALSE(Probe::models(*m).decoderJoint);
    EXPECT_EQ(registry.loadCount(variant->bundle("decoder_joint")), 0u);
    EXPECT_FALSE(m->vocabularyBiasActive());
}

}  // namespace
}  // namespace coravox::vocabularychoicetest
