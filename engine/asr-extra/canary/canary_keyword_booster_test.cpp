/*
 * Drives the booster with synthetic CTC models whose logits are built by hand, so each test
 * decides which token is heard, when and how strongly. Peaks become logits, the rig wraps them in
 * a spotter and booster, and the tests compare the returned text with the detected and applied
 * terms. The last tests leave that path: one checks how terms are tokenised, one an error from the
 * spotter, and one loads the models through a local hub.
 */
#include "engine/asr-extra/canary/canary_keyword_booster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/hub/models/model_registry.h"
#include "engine/vocabulary/testing/synthetic_ctc_models.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using vocabtest::SyntheticCtcEncoder;
using vocabtest::SyntheticCtcMel;
using Result = CanaryKeywordBooster::Result;

}  // namespace

// Readable failures.
void PrintTo(const CanaryKeywordBooster::Result& result, std::ostream* out) {
    *out << "{\"" << result.text << "\", detected " << ::testing::PrintToString(result.detected) << ", applied "
         << ::testing::PrintToString(result.applied) << "}";
}

namespace {

// Serves twice: the rig loads its tokenizer from here, and the load test offers these files on its
// local hub.
const fs::path kBoosterCtcFixture = fs::path(VELMAR_VOCABULARY_TESTDATA) / "ctc" / "testdata" / "parakeet-ctc-110m-coreml";

// Three tokens and the blank; one second of audio is 13 frames.
constexpr std::int64_t kBoosterBlank = 3;
constexpr std::size_t kBoosterFrames = 13;
constexpr std::size_t kOneSecond = 16000;

// A heard token: at `frame`, token `token` with logit `strength` against 0 for the rest (a
// weaker peak scores lower).
struct Peak {
    // Indexes the 188 frames without a check, so it must stay below 188.
    std::size_t frame;
    // 0 to 2 for a term's token; 3 is the blank.
    std::int64_t token;
    // The log-softmax of 9 against three zeros is about -0.0004, of 3 about -0.14 and of 2 about
    // -0.34.
    float strength = 9.0f;
};

// Raw CTC logits of 188 frames: the blank certain except at the peaks.
LogProbFrames boosterLogits(const std::vector<Peak>& peaks) {
    LogProbFrames frames(188, std::vector<float>{0.0f, 0.0f, 0.0f, 12.0f});
    for (const Peak& peak : peaks) {
        // Replaces the whole frame, which also takes the blank down from 12 to 0. Of two peaks on
        // the same frame the later one wins.
        frames[peak.frame] = std::vector<float>(4, 0.0f);
        frames[peak.frame][static_cast<std::size_t>(peak.token)] = peak.strength;
    }
    return frames;
}

// Passes the ids as CTC ids, so prepareVocabulary leaves the term alone. An empty list makes it
// tokenise the text instead.
CustomVocabularyTerm term(std::string text, std::vector<std::int64_t> ids) {
    return CustomVocabularyTerm(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
}

CustomVocabularyContext vocabularyOf(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext context;
    context.terms = std::move(terms);
    return context;
}

// A booster whose spotter hears the peaks in one second of audio.
struct BoosterRig {
    // The spotter's minimum score is fixed at -3 and the similarity needed for a replacement at
    // 0.6; tests vary only the other three settings.
    explicit BoosterRig(std::vector<Peak> peaks, bool insertOnMiss = true, float insertScoreFloor = -2.0f,
                        float maxSimilarity = 0.97f)
        : encoder(SyntheticCtcEncoder::always(boosterLogits(peaks))),
          booster(CtcKeywordSpotter(vocabtest::makeCtcModels(mel, encoder), kBoosterBlank),
                  CtcTokenizer::load(kBoosterCtcFixture), -3.0f, 0.6f, maxSimilarity, insertOnMiss, insertScoreFloor) {}

    // The samples all have the same value, so what differs between tests is the peaks and not the
    // sound. Their number sets the duration used to place an insertion.
    Result boost(std::string_view transcript, const CustomVocabularyContext& vocabulary,
                 std::size_t samples = kOneSecond) const {
        return booster.boost(transcript, std::vector<float>(samples, 0.1f), vocabulary);
    }

    // The mel model and the encoder stand before the booster because members are initialised in
    // order of declaration and the booster's models are made from both.
    SyntheticCtcMel mel;
    SyntheticCtcEncoder encoder;
    CanaryKeywordBooster booster;
};

const CustomVocabularyContext kKubernetes = vocabularyOf({term("Kubernetes", {0})});

// The log-softmax of -3 against three zeros is about -4.1, under the minimum of -3. The odd
// spacing shows that the text is returned as given and not split and joined.
TEST(CanaryKeywordBoosterTest, WithoutADetectionTheTranscriptStaysAsItWas) {
    const BoosterRig rig({{4, 0, -3.0f}});  // too weak to reach the minimum score
    EXPECT_EQ(rig.boost("  deploy to   kubernetis ", kKubernetes), (Result{"  deploy to   kubernetis ", {}, {}}));
}

TEST(CanaryKeywordBoosterTest, ATermAlreadyWrittenIsLeftAlone) {
    const BoosterRig rig({{4, 0}});
    // As soon as something is detected, the words come back joined by single spaces.
    EXPECT_EQ(rig.boost("  we use  KUBERNETES daily ", kKubernetes), (Result{"we use KUBERNETES daily", {"Kubernetes"}, {}}));
    // Also inside a longer word.
    EXPECT_EQ(rig.boost("minikubernetesd runs", kKubernetes), (Result{"minikubernetesd runs", {"Kubernetes"}, {}}));
}

// "kubernetis" differs from the term in one letter of ten, a similarity of 0.9, which lies between
// the rig's bounds of 0.6 and 0.97. "cubernetes" scores the same, so only its later position loses
// it the replacement.
TEST(CanaryKeywordBoosterTest, TheMostSimilarWindowIsReplaced) {
    const BoosterRig rig({{4, 0}});
    struct Case {
        std::string transcript, text;
    };
    const std::vector<Case> cases{
        {"deploy to kubernetis now", "deploy to Kubernetes now"},
        {"Deploy to Kubernetis, now.", "Deploy to Kubernetes now."},   // the window's comma goes
        {"kubernetis or cubernetes", "Kubernetes or cubernetes"},      // the first of equals wins
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.boost(c.transcript, kKubernetes), (Result{c.text, {"Kubernetes"}, {"Kubernetes"}})) << c.transcript;
    }
    // A two-word term looks at two-word windows.
    const BoosterRig two({{3, 1}, {6, 2}});
    // "velmer coat" needs three changes in eleven characters to become "velmar code", a similarity
    // of about 0.73, still above 0.6.
    EXPECT_EQ(two.boost("ship it with velmer coat today", vocabularyOf({term("Velmar Code", {1, 2})})).text,
              "ship it with Velmar Code today");
}

TEST(CanaryKeywordBoosterTest, AWindowAtTheUpperSimilarityIsTheTermAlreadyWritten) {
    // "kubernete's" without its apostrophe is the term: neither replaced nor inserted again.
    const BoosterRig rig({{4, 0}});
    // The presence check keeps the apostrophe and so misses the term. The window comparison strips
    // it and finds a similarity of 1, which is what stops the replacement.
    EXPECT_EQ(rig.boost("deploy to kubernete's", kKubernetes), (Result{"deploy to kubernete's", {"Kubernetes"}, {}}));

    // "kubernetis" is 0.9 like the term: at or above the upper bound it stays, below it goes.
    struct Case {
        float maxSimilarity;
        std::string text;
    };
    for (const Case& c : {Case{0.9f, "deploy to kubernetis"}, Case{0.85f, "deploy to kubernetis"},
                          Case{0.91f, "deploy to Kubernetes"}}) {
        // Insertion stays switched on, so an unchanged text also proves that a window at the upper
        // bound does not fall through to the insertion.
        const BoosterRig bounded({{12, 0}}, true, -2.0f, c.maxSimilarity);
        EXPECT_EQ(bounded.boost("deploy to kubernetis", kKubernetes).text, c.text) << c.maxSimilarity;
    }
}

// The closest word is "we", at roughly 0.17 far below the 0.6 a replacement needs, so the
// insertion branch is reached.
TEST(CanaryKeywordBoosterTest, ATermNothingResemblesIsInsertedWhereItWasHeard) {
    const CustomVocabularyContext velmar = vocabularyOf({term("Velmar", {1})});
    struct Case {
        std::size_t frame;
        std::string text;
    };
    // Four words; frame f of 13 goes before word round(4 × f ÷ 13).
    const std::vector<Case> cases{
        {0, "Velmar we ship it today"},
        {6, "we ship Velmar it today"},   // 1.85 → 2
        {12, "we ship it today Velmar"},  // 3.69 → 4: the end
    };
    for (const Case& c : cases) {
        const BoosterRig rig({{c.frame, 1}});
        EXPECT_EQ(rig.boost("we ship it today", velmar), (Result{c.text, {"Velmar"}, {"Velmar"}})) << c.frame;
    }
    // Not without the switch, below the score floor, or into an empty transcript.
    EXPECT_EQ(BoosterRig({{6, 1}}, false).boost("we ship it today", velmar), (Result{"we ship it today", {"Velmar"}, {}}));
    // The default peak of 9 has a log-softmax of about -0.0004, which misses a floor of -0.0001
    // although it passes the minimum of -3.
    EXPECT_EQ(BoosterRig({{6, 1}}, true, -0.0001f).boost("we ship it today", velmar).applied, std::vector<std::string>{});
    // A transcript of spaces has no words; since a term was detected, the text is joined again and
    // comes back empty.
    EXPECT_EQ(BoosterRig({{6, 1}}).boost("   ", velmar), (Result{"", {"Velmar"}, {}}));
}

TEST(CanaryKeywordBoosterTest, LongerTermsFirstThenStrongerOnes) {
    // Nothing resembles any of them, so each is inserted, in the order it was tried.
    const CustomVocabularyContext vocabulary =
        vocabularyOf({term("Zeta", {0}), term("Omicron", {1}), term("Velmar Code", {2, 0})});
    // The two-word term has the weakest peaks and still goes first, which shows that length
    // outranks score. Omicron's 9 then beats Zeta's 3. Token 0 peaks twice, at frames 1 and 9.
    const BoosterRig rig({{1, 0, 3.0f}, {3, 1, 9.0f}, {8, 2, 2.0f}, {9, 0, 2.0f}});
    const Result result = rig.boost("we ship it today", vocabulary);
    EXPECT_EQ(result.applied, (std::vector<std::string>{"Velmar Code", "Omicron", "Zeta"}));
    EXPECT_EQ(result.detected, (std::vector<std::string>{"Omicron", "Velmar Code", "Zeta"}));
}

// Both share the lowercased key and so become one entry. Kept apart, the second would be skipped
// as already written, but detected would list both.
TEST(CanaryKeywordBoosterTest, TermsThatDifferOnlyInCaseAreOne) {
    const BoosterRig rig({{6, 1}});
    const Result result = rig.boost("we ship it today", vocabularyOf({term("Velmar", {1}), term("VELMAR", {1})}));
    EXPECT_EQ(result.detected, std::vector<std::string>{"Velmar"});  // equal scores: the first stays
    EXPECT_EQ(result.applied, std::vector<std::string>{"Velmar"});
}

// The rig has no peaks because only its tokenizer is used. The four terms cover absent ids, given
// ids, an empty id list, and absent ids next to other optional fields that must survive the
// rebuilding.
TEST(CanaryKeywordBoosterTest, TermsWithoutCtcIdsAreTokenised) {
    const BoosterRig rig({});
    CustomVocabularyContext vocabulary = vocabularyOf(
        {CustomVocabularyTerm("Velmar", 2.0f, std::vector<std::string>{"velmer"}), term("Kubernetes", {2}),
         term("Coravox", {}), CustomVocabularyTerm("hello", std::nullopt, std::nullopt, std::vector<std::int64_t>{7},
                                                   std::nullopt, 0.4f)});
    vocabulary.minSimilarity = 0.42f;
    vocabulary.minTermLength = 5;
    const CustomVocabularyContext prepared = rig.booster.prepareVocabulary(vocabulary);
    ASSERT_EQ(prepared.terms.size(), 4u);
    EXPECT_EQ(prepared.terms[0].ctcTokenIds, rig.booster.tokenizer->encode("Velmar"));
    EXPECT_FALSE(prepared.terms[0].ctcTokenIds->empty());
    EXPECT_EQ(prepared.terms[0].weight, 2.0f);
    EXPECT_EQ(prepared.terms[0].aliases, vocabulary.terms[0].aliases);
    EXPECT_EQ(prepared.terms[0].textLowercased, "velmar");
    // Compares the whole term: one that brings its own CTC ids must not be rebuilt with others.
    EXPECT_EQ(prepared.terms[1], vocabulary.terms[1]);
    EXPECT_EQ(prepared.terms[2].ctcTokenIds, rig.booster.tokenizer->encode("Coravox"));
    EXPECT_EQ(prepared.terms[3].tokenIds, (std::vector<std::int64_t>{7}));
    EXPECT_EQ(prepared.terms[3].minSimilarity, 0.4f);
    // Settings of the vocabulary itself are kept too, since only the terms are changed in the
    // copy.
    EXPECT_EQ(prepared.minSimilarity, 0.42f);
    EXPECT_EQ(prepared.minTermLength, 5);
}

TEST(CanaryKeywordBoosterTest, TheSpottersErrorPassesOn) {
    // The null tokenizer is harmless here: the vocabulary passes through unprepared, and the
    // spotter then fails because it has no models.
    const CanaryKeywordBooster booster(CtcKeywordSpotter(CtcModels{}, kBoosterBlank), nullptr, -3.0f, 0.6f, 0.97f, true,
                                       -2.0f);
    const ASRError error = testsupport::thrownBy<ASRError>(
        [&] { booster.boost("text", std::vector<float>(1600, 0.1f), kKubernetes); });
    EXPECT_EQ(error.message(), "CTC models are not loaded");
}

// The data folder and the hub's address must be redirected before load is called, so that it
// downloads from the local hub into the temporary folder. The synthetic models are registered
// under the paths where the downloaded ones will lie.
TEST(CanaryKeywordBoosterTest, LoadTakesTheDefaultCtcModels) {
    testsupport::TempDir temp;
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    testsupport::LoopbackModelHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    for (const auto& entry : fs::recursive_directory_iterator(kBoosterCtcFixture)) {
        if (!entry.is_regular_file()) continue;
        // Paths are relative to the fixture and use forward slashes, so the hub sees the layout of
        // a model repository.
        hub.addFile("Quarnel/parakeet-ctc-110m-coreml", "main",
                    testsupport::HubFile::of(entry.path().lexically_relative(kBoosterCtcFixture).generic_string(),
                                             *testsupport::readFile(entry.path())));
    }
    const fs::path folder = temp.path() / "Coravox" / "Models" / "parakeet-ctc-110m-coreml";
    testsupport::SyntheticModelRegistry registry;
    SyntheticCtcMel mel;
    SyntheticCtcEncoder encoder(SyntheticCtcEncoder::always(boosterLogits({})));
    registry.add(folder / "MelSpectrogram.mlmodelc", [&](const platform::ml::ModelConfiguration&) { return mel.model(); });
    registry.add(folder / "AudioEncoder.mlmodelc", [&](const platform::ml::ModelConfiguration&) { return encoder.model(); });

    // Four values unlike the rig's, so arguments mixed up on the way to the constructor would show
    // below.
    const CanaryKeywordBooster booster = CanaryKeywordBooster::load(-4.0f, 0.55f, false, -1.5f);
    // The address is global to the process, so it is reset before the checks; a failing ASSERT
    // would return early and leave it set for other tests.
    ModelRegistry::setBaseURL(std::nullopt);
    EXPECT_EQ(booster.spotter.blankId(), 1024);
    EXPECT_EQ(booster.spotter.models().melSpectrogram, mel.model());
    ASSERT_NE(booster.tokenizer, nullptr);
    EXPECT_FALSE(booster.tokenizer->encode("hello").empty());
    EXPECT_EQ(booster.minScore, -4.0f);
    EXPECT_EQ(booster.minSimilarity, 0.55f);
    EXPECT_EQ(booster.maxSimilarity, 0.97f);
    EXPECT_FALSE(booster.insertOnMiss);
    EXPECT_EQ(booster.insertScoreFloor, -1.5f);
}

}  // namespace
}  // namespace coravox
