/*
 * Runs the multilingual phoneme model end to end against toy encoder and decoder models, so token
 * sequences, run counts and load counts can be checked exactly without real weights. A test
 * installs a toy pair in a temporary "Models/kokoro" folder, scripts what the decoder will emit,
 * calls phonemize and then reads back the inputs the toy recorded. The fixture supplies the cache
 * directory and a fixed environment, which keeps results independent of the machine's own cache
 * and "CI" variable. Models load lazily and are then kept, so bundles must be in place before the
 * first call, and cases that need other models build a new instance. The last test works on the
 * process-wide instance and has to put it back.
 */
#include "engine/tts-frontend/multilingual_g2p_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/tts-frontend/testing/toy_multilingual_g2p_models.h"
#include "platform/ml/ml_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using g2ptest::ToyMultilingualG2PModels;
using Phonemes = std::optional<std::vector<std::string>>;
using Toy = ToyMultilingualG2PModels;

// The cast matters for bytes above 0x7F: where char is signed, 0xC3 would be -61 and give token
// -58 instead of 195 + 3 = 198.
constexpr std::int32_t tokenOf(char c) {
    return static_cast<unsigned char>(c) + MultilingualG2PModel::byteOffset;
}

// Goes byte by byte, not character by character, as the encoder prompt does: "é" (0xC3 0xA9)
// becomes the two tokens 198 and 172.
std::vector<std::int32_t> tokensOf(std::string_view text) {
    std::vector<std::int32_t> tokens;
    for (char c : text) tokens.push_back(tokenOf(c));
    return tokens;
}

// Compares position by position with allCases, so the table must list the languages in the enum's
// own order; a new language needs a row at the same place.
TEST(MultilingualG2PLanguageTest, CodesAndPrefixesInTableOrder) {
    struct Case {
        MultilingualG2PLanguage language;
        const char* code;
    };
    const Case cases[] = {
        {MultilingualG2PLanguage::americanEnglish, "eng-us"},
        {MultilingualG2PLanguage::britishEnglish, "eng-uk"},
        {MultilingualG2PLanguage::spanish, "spa"},
        {MultilingualG2PLanguage::french, "fra"},
        {MultilingualG2PLanguage::hindi, "hin"},
        {MultilingualG2PLanguage::italian, "ita"},
        {MultilingualG2PLanguage::japanese, "jpn"},
        {MultilingualG2PLanguage::brazilianPortuguese, "por-bz"},
        {MultilingualG2PLanguage::mandarinChinese, "cmn"},
    };
    const auto all = allCases<MultilingualG2PLanguage>();
    // Stops the test on a mismatch, since the loop below indexes the table by the enum's count.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(cases[i].code);
        EXPECT_EQ(all[i], cases[i].language);
        EXPECT_EQ(charsiuCode(cases[i].language), cases[i].code);
        EXPECT_EQ(fromRaw<MultilingualG2PLanguage>(cases[i].code), cases[i].language);
        EXPECT_EQ(prefix(cases[i].language), std::string("<") + cases[i].code + ">: ");
    }
    // A raw value has to match a whole code; the shorter "fr" is not taken for "fra".
    EXPECT_EQ(fromRaw<MultilingualG2PLanguage>("fr"), std::nullopt);
    EXPECT_EQ(prefix(MultilingualG2PLanguage::french), "<fra>: ");
    // The tag adds four bytes to the code, "<" and ">: ": 3 + 4 = 7 here, and 6 + 4 = 10 for
    // "por-bz" below.
    EXPECT_EQ(prefix(MultilingualG2PLanguage::french).size(), 7u);
    const std::string portuguese = prefix(MultilingualG2PLanguage::brazilianPortuguese);
    EXPECT_EQ(portuguese.size(), 10u);
    EXPECT_TRUE(portuguese.ends_with(": "));
}

TEST(MultilingualG2PLanguageTest, KokoroVoiceNamesByTheirFirstTwoCharacters) {
    struct Case {
        const char* voice;
        std::optional<MultilingualG2PLanguage> language;
    };
    // Besides one voice per language, the rows fix the edges: two characters are enough ("ff"),
    // one or none is not, a known first letter does not rescue an unknown pair ("fa"), and
    // capitals do not match.
    const Case cases[] = {
        {"af_heart", MultilingualG2PLanguage::americanEnglish},
        {"am_adam", MultilingualG2PLanguage::americanEnglish},
        {"bm_george", MultilingualG2PLanguage::britishEnglish},
        {"em_alex", MultilingualG2PLanguage::spanish},
        {"ff_siwis", MultilingualG2PLanguage::french},
        {"hf_alpha", MultilingualG2PLanguage::hindi},
        {"im_nicola", MultilingualG2PLanguage::italian},
        {"jf_alpha", MultilingualG2PLanguage::japanese},
        {"pm_alex", MultilingualG2PLanguage::brazilianPortuguese},
        {"zf_xiaobei", MultilingualG2PLanguage::mandarinChinese},
        {"ff", MultilingualG2PLanguage::french},
        {"f", std::nullopt},
        {"", std::nullopt},
        {"xx_voice", std::nullopt},
        {"fa_voice", std::nullopt},
        {"AF_heart", std::nullopt},
        {"Ff_siwis", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        EXPECT_EQ(multilingualG2PLanguageFromKokoroVoice(c.voice), c.language);
    }
}

TEST(MultilingualG2PErrorTest, DescriptionsArePrefixPlusDetail) {
    EXPECT_EQ(MultilingualG2PError::modelLoadFailed("gone").errorDescription(),
              "Failed to load multilingual G2P CoreML model: gone");
    EXPECT_STREQ(MultilingualG2PError::modelLoadFailed("gone").what(),
                 "Failed to load multilingual G2P CoreML model: gone");
    EXPECT_EQ(MultilingualG2PError::encoderPredictionFailed().errorDescription(),
              "Multilingual G2P encoder prediction failed.");
    EXPECT_EQ(MultilingualG2PError::decoderPredictionFailed().errorDescription(),
              "Multilingual G2P decoder prediction failed.");
    // Equality covers the message as well as the kind, so two load failures with different details
    // are different errors.
    EXPECT_NE(MultilingualG2PError::modelLoadFailed("a"), MultilingualG2PError::modelLoadFailed("b"));
}

// Gives each test its own cache folder, model registry and, through install, toy models. Tests
// that need several toys in turn create local ones and leave toy_ empty.
class MultilingualG2PModelTest : public ::testing::Test {
protected:
    std::filesystem::path kokoroFolder() const { return cache_.path() / "Models" / "kokoro"; }

    // The returned callback holds `this`, so a model given these options must not use them after
    // the fixture is gone. With no argument the environment has no "CI", and load errors therefore
    // reach the caller even when the tests themselves run in CI.
    MultilingualG2PModel::Options options(std::map<std::string, std::string, std::less<>> variables = {}) const {
        return {[this] { return cache_.path(); }, fixedEnvironment(std::move(variables))};
    }

    // A toy pair served from the cache folder.
    Toy& install(Toy::Options toyOptions = Toy::Options()) {
        // Constructs the toy in place and destroys any earlier one, so a reference from a previous
        // install in the same test is dead after a second call.
        toy_.emplace(toyOptions);
        std::filesystem::create_directories(kokoroFolder());
        toy_->install(registry_, kokoroFolder());
        return *toy_;
    }

    testsupport::TempDir cache_;
    testsupport::SyntheticModelRegistry registry_;
    std::optional<Toy> toy_;
};

TEST_F(MultilingualG2PModelTest, SevenLetterFrenchWordIsFourteenByteTokensAndDecodesByCharacter) {
    Toy& toy = install();
    // "ɔ̃" is the open o with a combining tilde: one character of three bytes.
    toy.addPronunciation(MultilingualG2PLanguage::french, "bonjour", "bɔ̃ʒuʁ");
    MultilingualG2PModel model(options());

    EXPECT_EQ(model.phonemize("bonjour", MultilingualG2PLanguage::french), Phonemes({"b", "ɔ̃", "ʒ", "u", "ʁ"}));

    ASSERT_EQ(toy.encoderInputs().size(), 1u);
    // 7 tag bytes and 7 letters make the 14 tokens; no end token is appended to the prompt.
    const std::vector<std::int32_t> expected = tokensOf("<fra>: bonjour");
    ASSERT_EQ(expected.size(), 14u);
    EXPECT_EQ(toy.encoderInputs()[0], expected);
    EXPECT_EQ(toy.encoderInputs()[0][0], '<' + 3);
    // The attention mask has a 1 for each token, because the prompt is passed at its own length
    // without padding.
    EXPECT_EQ(toy.encoderMasks()[0], std::vector<std::int32_t>(14, 1));
    // One decoder run per output byte (ten) and one for the end token, each over pad + what came so far.
    const auto runs = toy.decoderInputs();
    // The output is 1 + 4 + 2 + 1 + 2 = 10 bytes, hence 11 runs. The assertion guards the indexing
    // that follows.
    ASSERT_EQ(runs.size(), std::string("bɔ̃ʒuʁ").size() + 1);
    EXPECT_EQ(runs[0], std::vector<std::int32_t>{MultilingualG2PModel::padTokenId});
    EXPECT_EQ(runs[1], (std::vector<std::int32_t>{0, tokenOf('b')}));
    // The input grows by one token a run: the first has just the start token, the eleventh has it
    // plus the ten output tokens.
    EXPECT_EQ(runs.back().size(), runs.size());
}

// The word must reach the encoder without trimming, lower-casing or any change of its accents, and
// an empty word still yields a prompt made of the tag alone.
TEST_F(MultilingualG2PModelTest, WordIsUsedUnchangedAfterTheLanguageTag) {
    Toy& toy = install();
    MultilingualG2PModel model(options());
    struct Case {
        const char* word;
        MultilingualG2PLanguage language;
        const char* prompt;
    };
    // The second prompt has two spaces after the colon, one from the tag and one from the word.
    // Its escapes spell out the precomposed É and é, so an encoder input in decomposed form would
    // fail the comparison.
    const Case cases[] = {
        {"", MultilingualG2PLanguage::french, "<fra>: "},
        {" Été ", MultilingualG2PLanguage::french, "<fra>:  \xC3\x89t\xC3\xA9 "},
        {"casa", MultilingualG2PLanguage::brazilianPortuguese, "<por-bz>: casa"},
    };
    for (const auto& c : cases) {
        toy.addPronunciation(c.language, c.word, "x");
        EXPECT_EQ(model.phonemize(c.word, c.language), Phonemes({"x"})) << c.prompt;
        // The toy records inputs across the whole loop, so the latest entry belongs to this case.
        EXPECT_EQ(toy.encoderInputs().back(), tokensOf(c.prompt));
        EXPECT_EQ(MultilingualG2PModel::encodePrompt(c.word, c.language), tokensOf(c.prompt));
    }
}

// A space, a tab and a newline are all removed from the result, and none of them leaves an empty
// element behind.
TEST_F(MultilingualG2PModelTest, WhitespaceInTheOutputIsDropped) {
    Toy& toy = install();
    toy.addPronunciation(MultilingualG2PLanguage::french, "tout le", " tu l\tə\n");
    MultilingualG2PModel model(options());
    EXPECT_EQ(model.phonemize("tout le", MultilingualG2PLanguage::french), Phonemes({"t", "u", "l", "ə"}));
}

// Nothing usable means an absent result, not an empty list. That covers output with no bytes at
// all and bytes that are not valid UTF-8: 0xC3 without its continuation byte, and ED A0 80, which
// would encode the surrogate U+D800.
TEST_F(MultilingualG2PModelTest, OutputWithoutUsableBytesIsNil) {
    struct Case {
        const char* name;
        std::vector<Toy::StepLogits> steps;
    };
    const Case cases[] = {
        {"end token first", {}},
        {"special tokens only", {{{2, 1.0f}}, {{0, 1.0f}}}},
        {"a lone lead byte", {{{0xC3 + 3, 1.0f}}}},
        {"an encoded surrogate", {{{0xED + 3, 1.0f}}, {{0xA0 + 3, 1.0f}}, {{0x80 + 3, 1.0f}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SyntheticModelRegistry registry;
        Toy toy;
        toy.script(c.steps);
        std::filesystem::create_directories(kokoroFolder());
        toy.install(registry, kokoroFolder());
        // Each case needs a new model: once loaded, models are kept, and a reused instance would
        // go on running the first case's toy.
        MultilingualG2PModel model(options());
        EXPECT_EQ(model.phonemize("mot", MultilingualG2PLanguage::french), std::nullopt);
        // Unusable tokens do not end decoding early; each scripted step takes one run and the end
        // token takes another.
        EXPECT_EQ(toy.decoderRuns(), c.steps.size() + 1);
    }
}

// Each row is one decoder step, listing the tokens it scores. The six steps choose 'a', 'd', 0, 2,
// 300 and 'e'. Byte tokens run from 3 to 258, so 0, 2 and 300 add nothing to the text, and
// decoding goes on past them because token 1 is what ends it.
TEST_F(MultilingualG2PModelTest, GreedyChoiceTakesLowerIndexOnTiesAndNeverNaN) {
    Toy& toy = install();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    toy.script({
        {{tokenOf('b'), 1.0f}, {tokenOf('a'), 1.0f}},  // a tie: 'a' has the lower index
        {{tokenOf('c'), nan}, {tokenOf('d'), -5.0f}},  // NaN loses even to a low value
        {},                                            // nothing beats minus infinity: token 0
        {{2, 3.0f}, {tokenOf('z'), 2.0f}},             // the third special token
        {{300, 1.0f}},                                 // past the byte range
        {{tokenOf('e'), 0.0f}},
    });
    MultilingualG2PModel model(options());

    EXPECT_EQ(model.phonemize("abc", MultilingualG2PLanguage::french), Phonemes({"a", "d", "e"}));
    // The dropped tokens are still fed back to the decoder.
    const auto runs = toy.decoderInputs();
    // Six scripted steps and the run that yields the end token.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs.back(), (std::vector<std::int32_t>{0, tokenOf('a'), tokenOf('d'), 0, 2, 300, tokenOf('e')}));
}

// Reaching the step limit is not an error: what was decoded so far is returned.
TEST_F(MultilingualG2PModelTest, DecodingStopsAfter128TokensWithoutEndToken) {
    Toy::Options toyOptions;
    toyOptions.neverEnds = true;
    Toy& toy = install(toyOptions);
    toy.addPronunciation(MultilingualG2PLanguage::french, "sans", "sɑ̃");
    MultilingualG2PModel model(options());

    const Phonemes phonemes = model.phonemize("sans", MultilingualG2PLanguage::french);
    // Has to stop the test when there is no result, since the optional is dereferenced below.
    ASSERT_TRUE(phonemes);
    // "sɑ̃" is five bytes in two characters; 123 filler tokens follow.
    ASSERT_EQ(phonemes->size(), 2u + 123u);
    EXPECT_EQ((*phonemes)[0], "s");
    EXPECT_EQ((*phonemes)[1], "ɑ̃");
    EXPECT_EQ(phonemes->back(), "a");
    EXPECT_EQ(toy.decoderRuns(), 128u);
    // The last input is the start token and the 127 tokens before the final step; the 128th token
    // goes into the output but is not fed back.
    EXPECT_EQ(toy.decoderInputs().back().size(), 128u);
}

// With both folders absent the error names the encoder, which is checked first; the second row
// leaves the encoder in place so that the decoder is the one reported.
TEST_F(MultilingualG2PModelTest, MissingModelsThrowWithoutCIAndAnswerNilWithIt) {
    struct Case {
        const char* name;
        bool encoderPresent;
        const char* missing;
    };
    const Case cases[] = {
        {"nothing there", false, MultilingualG2PModel::encoderFileName},
        {"decoder missing", true, MultilingualG2PModel::decoderFileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so each row starts from an empty folder.
        std::filesystem::remove_all(kokoroFolder());
        std::filesystem::create_directories(kokoroFolder());
        testsupport::SyntheticModelRegistry registry;
        Toy toy;
        // Both bundles are installed and then taken away again, so the registry could serve them
        // and the absent folders alone cause the failure.
        toy.install(registry, kokoroFolder());
        if (!c.encoderPresent) std::filesystem::remove_all(kokoroFolder() / MultilingualG2PModel::encoderFileName);
        std::filesystem::remove_all(kokoroFolder() / MultilingualG2PModel::decoderFileName);

        MultilingualG2PModel outsideCI(options());
        const auto error = testsupport::thrownBy<MultilingualG2PError>(
            [&] { outsideCI.phonemize("bonjour", MultilingualG2PLanguage::french); });
        EXPECT_EQ(error.kind(), MultilingualG2PError::Kind::modelLoadFailed);
        EXPECT_EQ(error.message(), std::string(c.missing) + " not found at " + (kokoroFolder() / c.missing).string());
        EXPECT_THROW(outsideCI.ensureModelsAvailable(), MultilingualG2PError);
        // Both folders are looked for before either model loads.
        EXPECT_EQ(registry.loadCount(kokoroFolder() / MultilingualG2PModel::encoderFileName), 0u);

        ScopedAppLogTap tap("MultilingualG2PModel");
        // "CI" is set to an empty string on purpose: being present is what counts, not its value.
        MultilingualG2PModel inCI(options({{"CI", ""}}));
        EXPECT_EQ(inCI.phonemize("bonjour", MultilingualG2PLanguage::french), std::nullopt);
        EXPECT_EQ(tap.messages(AppLogger::Level::warning),
                  std::vector<std::string>{"Multilingual G2P unavailable in CI, returning nil for word: bonjour"});
        // ensureModelsAvailable itself never consults "CI".
        EXPECT_THROW(inCI.ensureModelsAvailable(), MultilingualG2PError);
        EXPECT_FALSE(inCI.modelsLoaded());
    }
}

// Both folders exist here, so the failure comes from the loader and keeps its own type instead of
// being wrapped as modelLoadFailed.
TEST_F(MultilingualG2PModelTest, LoadErrorPropagatesUnchangedAndIsRetried) {
    Toy::Options toyOptions;
    toyOptions.failure = Toy::Failure::decoderFailsToLoad;
    install(toyOptions);
    MultilingualG2PModel model(options());

    const auto error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { model.phonemize("bonjour", MultilingualG2PLanguage::french); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
    // The encoder did load, but modelsLoaded asks for both.
    EXPECT_FALSE(model.modelsLoaded());
    EXPECT_EQ(registry_.loadCount(kokoroFolder() / MultilingualG2PModel::encoderFileName), 1u);
    EXPECT_THROW(model.ensureModelsAvailable(), platform::ml::MLError);
    // A failed load is not remembered: the second call tries the decoder again, which brings its
    // count to 2.
    EXPECT_EQ(registry_.loadCount(kokoroFolder() / MultilingualG2PModel::decoderFileName), 2u);

    // In CI the loader's own errors also become an absent result, not just a missing folder. This
    // comes after the count checks because the new instance loads through the same registry.
    MultilingualG2PModel inCI(options({{"CI", "true"}}));
    EXPECT_EQ(inCI.phonemize("bonjour", MultilingualG2PLanguage::french), std::nullopt);
}

// A prediction that throws and one that returns without its output are reported alike, by the
// stage that failed, and the empty message shows that the underlying cause is not passed on.
TEST_F(MultilingualG2PModelTest, PredictionFailuresAreReportedWithoutTheirCause) {
    struct Case {
        Toy::Failure failure;
        MultilingualG2PError::Kind kind;
    };
    const Case cases[] = {
        {Toy::Failure::encoderPredictionThrows, MultilingualG2PError::Kind::encoderPredictionFailed},
        {Toy::Failure::encoderOmitsOutput, MultilingualG2PError::Kind::encoderPredictionFailed},
        {Toy::Failure::decoderPredictionThrows, MultilingualG2PError::Kind::decoderPredictionFailed},
        {Toy::Failure::decoderOmitsOutput, MultilingualG2PError::Kind::decoderPredictionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        testsupport::SyntheticModelRegistry registry;
        Toy::Options toyOptions;
        toyOptions.failure = c.failure;
        Toy toy(toyOptions);
        std::filesystem::create_directories(kokoroFolder());
        toy.install(registry, kokoroFolder());
        // Even in CI: only loading failures turn into nil.
        MultilingualG2PModel model(options({{"CI", "1"}}));
        const auto error = testsupport::thrownBy<MultilingualG2PError>(
            [&] { model.phonemize("bonjour", MultilingualG2PLanguage::french); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), "");
    }
}

// The decoder answers with a one-dimensional array of four values, which has no sequence axis to
// take a last position from. This must end in an error, not in a read at a made-up offset.
TEST_F(MultilingualG2PModelTest, LogitsWithoutALastPositionAreADecoderFailure) {
    using platform::ml::DimensionRange;
    using platform::ml::MultiArrayDataType;
    Toy& toy = install();
    // Replaces just the decoder: the toy's encoder stays in the folder, served by the fixture's
    // registry, while the local registry serves the hand-made bundle.
    std::filesystem::remove_all(kokoroFolder() / MultilingualG2PModel::decoderFileName);
    testsupport::SyntheticModelRegistry registry;
    const auto decoderPath =
        testsupport::SyntheticModelRegistry::writeBundle(kokoroFolder(), MultilingualG2PModel::decoderFileName);
    registry.add(
        decoderPath,
        testsupport::describedModel({}, {platform::ml::flexibleMultiArrayFeature("logits", {DimensionRange{0, {}}},
                                                                                 MultiArrayDataType::float32)}),
        [](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext& output) {
            output.setOutput("logits", output.makeOutput("logits", {4}, MultiArrayDataType::float32));
        });
    MultilingualG2PModel model(options());
    EXPECT_THROW(model.phonemize("bonjour", MultilingualG2PLanguage::french), MultilingualG2PError);
    // The encoder ran once, so the error did not come from loading.
    EXPECT_EQ(toy.encoderRuns(), 1u);
}

TEST_F(MultilingualG2PModelTest, ModelsLoadOnceOnTheCPU) {
    Toy& toy = install();
    toy.addPronunciation(MultilingualG2PLanguage::spanish, "sí", "si");
    MultilingualG2PModel model(options());
    // The tap has to exist before the first load, or the message checked at the end would be
    // missed.
    ScopedAppLogTap tap("MultilingualG2PModel");

    model.ensureModelsAvailable();
    EXPECT_TRUE(model.modelsLoaded());
    EXPECT_EQ(model.phonemize("sí", MultilingualG2PLanguage::spanish), Phonemes({"s", "i"}));
    EXPECT_EQ(model.phonemize("sí", MultilingualG2PLanguage::spanish), Phonemes({"s", "i"}));
    for (const char* name : {MultilingualG2PModel::encoderFileName, MultilingualG2PModel::decoderFileName}) {
        // One load each, although ensureModelsAvailable and two phonemize calls all asked for the
        // models.
        EXPECT_EQ(registry_.loadCount(kokoroFolder() / name), 1u) << name;
        EXPECT_EQ(registry_.lastConfiguration(kokoroFolder() / name)->computeUnits,
                  platform::ml::ComputeUnits::cpuOnly);
    }
    // Comparing the whole list also shows that the message is logged once, not on each call.
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Loaded multilingual G2P CoreML models from " + kokoroFolder().string()});
}

TEST_F(MultilingualG2PModelTest, ConcurrentCallersShareOneLoad) {
    Toy& toy = install();
    toy.addPronunciation(MultilingualG2PLanguage::italian, "ciao", "tʃao");
    MultilingualG2PModel model(options());
    // Sized up front because each thread writes to its own element by reference; growing the
    // vector while they run would invalidate those references.
    std::vector<Phonemes> results(6);
    {
        // The enclosing block matters: jthread joins when destroyed, so all the results are
        // written before they are read below.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&] { result = model.phonemize("ciao", MultilingualG2PLanguage::italian); });
        }
    }
    for (const auto& result : results) EXPECT_EQ(result, Phonemes({"t", "ʃ", "a", "o"}));
    EXPECT_EQ(registry_.loadCount(kokoroFolder() / MultilingualG2PModel::encoderFileName), 1u);
}

// The shared instance reads the real cache folder and the process environment unless told
// otherwise; both are pointed at the test's own here.
TEST_F(MultilingualG2PModelTest, SharedInstanceUsesTheSynthesisCacheAndTheProcessEnvironment) {
    testsupport::TempDir home;
    // Declared after `home`, so the variable is restored before the directory it points to is
    // removed.
    testsupport::ScopedEnvironmentVariable homeVariable("HOME", home.path().string());
    const std::filesystem::path folder = home.path() / ".cache" / "coravox" / "Models" / "kokoro";

    {
        // Unsets "CI" for this block, otherwise a run in CI would get an absent result instead of
        // the expected error.
        testsupport::ScopedEnvironmentVariable ci("CI", std::nullopt);
        // Another test in the same process may already have used the shared instance, so it starts
        // from default options here.
        MultilingualG2PModel::resetSharedForTesting();
        EXPECT_EQ(&MultilingualG2PModel::shared(), &MultilingualG2PModel::shared());
        const auto error = testsupport::thrownBy<MultilingualG2PError>(
            [] { MultilingualG2PModel::shared().phonemize("chat", MultilingualG2PLanguage::french); });
        EXPECT_EQ(error.message(), std::string(MultilingualG2PModel::encoderFileName) + " not found at " +
                                       (folder / MultilingualG2PModel::encoderFileName).string());
    }
    {
        testsupport::ScopedEnvironmentVariable ci("CI", "true");
        // No reset in between: the same instance sees the changed variable, so the environment is
        // consulted when the call is made, not when the instance is set up.
        EXPECT_EQ(MultilingualG2PModel::shared().phonemize("chat", MultilingualG2PLanguage::french), std::nullopt);
    }

    testsupport::SyntheticModelRegistry registry;
    Toy toy;
    toy.addPronunciation(MultilingualG2PLanguage::french, "chat", "ʃa");
    std::filesystem::create_directories(folder);
    toy.install(registry, folder);
    // The earlier failures do not stick; once the bundles exist, the same instance loads them on
    // its next call.
    EXPECT_EQ(MultilingualG2PModel::shared().phonemize("chat", MultilingualG2PLanguage::french), Phonemes({"ʃ", "a"}));

    // A reset forgets the loaded models: the next call looks for them again.
    MultilingualG2PModel::resetSharedForTesting(options());
    EXPECT_FALSE(MultilingualG2PModel::shared().modelsLoaded());
    // The new options point at the fixture's cache, where this test installed nothing, so the load
    // has to fail.
    EXPECT_THROW(MultilingualG2PModel::shared().ensureModelsAvailable(), MultilingualG2PError);
    // Drops the options that capture this fixture; left in place, a later use of the shared
    // instance would call into a destroyed object.
    MultilingualG2PModel::resetSharedForTesting();
}

}  // namespace
}  // namespace coravox
