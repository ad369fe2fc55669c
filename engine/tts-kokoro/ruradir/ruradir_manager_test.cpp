/*
 * Checks the whole path from text to samples against toy models that record their inputs and can
 * be told to misbehave. The first tests call the static steps directly: noise, sentence splitting,
 * chunking, durations, reading outputs and one run through both models. The fixture tests then
 * drive a complete manager over a temporary home with toy G2P models, a small lexicon and a
 * vocabulary that covers it. Expected noise comes from a second implementation in this file, so an
 * error in the class does not also change the expected values. Prediction counts show how far a
 * call got before it failed.
 */
#include "engine/tts-kokoro/ruradir/ruradir_manager.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-frontend/testing/cmu_pronouncing_dictionary.h"
#include "engine/tts-frontend/testing/toy_g2p_models.h"
#include "engine/tts-kokoro/kokoro_ane_vocab.h"
#include "engine/tts-kokoro/testing/toy_ruradir_models.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"
#include "platform/text/text.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using ruradirtest::ToyAudioShape;
using ruradirtest::ToyRuradirModel;
using ruradirtest::ToyRuradirModels;

// The noise as its description reads, written apart from the class under test.
std::uint64_t referenceRuradirSplitMix(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<float> referenceRuradirNoise(std::size_t count, std::uint64_t seed) {
    std::uint64_t state = seed == 0 ? 0x9E3779B97F4A7C15ull : seed;
    // Dividing by 16777216, which is 2^24, gives the same float as the class's multiplication by
    // 2^-24, so the results can be compared exactly.
    auto uniform = [&state] {
        return (static_cast<float>(referenceRuradirSplitMix(state) >> 40) + 1.0f) / 16777216.0f;
    };
    std::vector<float> values;
    // Appends a pair at a time and leaves out the last sine when the count is odd, although both
    // draws have been made.
    while (values.size() < count) {
        const float u1 = uniform();
        const float u2 = uniform();
        const float r = std::sqrt(-2.0f * std::log(u1));
        const float a = u2 * 6.283185f;
        values.push_back(r * std::cos(a));
        if (values.size() < count) values.push_back(r * std::sin(a));
    }
    return values;
}

TEST(RuradirNoiseTest, FollowsSplitMix64AndBoxMuller) {
    // The reference itself against the published SplitMix64 sequence from state 0.
    std::uint64_t state = 0;
    EXPECT_EQ(referenceRuradirSplitMix(state), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(referenceRuradirSplitMix(state), 0x6E789E6AA1B965F4ull);

    // Exact equality is intended: both sides do the same single-precision operations in the same
    // order.
    EXPECT_EQ(RuradirNoise::gaussian(8, 5), referenceRuradirNoise(8, 5));
    // Seed 0 starts from the gamma, which is where the seed of that value starts as well.
    EXPECT_EQ(RuradirNoise(0).state(), 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(RuradirNoise::gaussian(8, 0), referenceRuradirNoise(8, 0));
    EXPECT_EQ(RuradirNoise::gaussian(8, 0), RuradirNoise::gaussian(8, 0x9E3779B97F4A7C15ull));
    // Neighbouring seeds must differ, because consecutive chunks get consecutive seeds.
    EXPECT_NE(RuradirNoise::gaussian(8, 0), RuradirNoise::gaussian(8, 1));
    // An odd count drops the last sine: the pairs before it are unchanged.
    const std::vector<float> six = referenceRuradirNoise(6, 5);
    EXPECT_EQ(RuradirNoise::gaussian(5, 5), std::vector<float>(six.begin(), six.begin() + 5));

    // A zero draw would make the logarithm infinite, so the lower bound is strict while 1 itself
    // is allowed.
    RuradirNoise noise(7);
    for (int i = 0; i < 1000; ++i) {
        const float u = noise.nextUniform();
        ASSERT_GT(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
}

TEST(RuradirManagerTest, SplitsSentencesAtLineBreaksAndEndPunctuationBeforeWhiteSpace) {
    // The "Mr." case records that abbreviations do end a sentence, as no list of exceptions
    // exists. The "\r\n" and U+2028 case covers other line breaks with blanks around them, and
    // "3.5 apples.No blank" shows that a stop without white space after it does not split.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Hello world\nthe cat", {"Hello world", "the cat"}},
        {"Hello world. The cat", {"Hello world.", "The cat"}},
        {"Mr. Smith went home.", {"Mr.", "Smith went home."}},
        {"Wait! Really? Yes\u2026 fine", {"Wait!", "Really?", "Yes\u2026", "fine"}},
        {"  one\r\n\r\n  two \u2028three\u2029", {"one", "two", "three"}},
        {"3.5 apples.No blank", {"3.5 apples.No blank"}},
        {"", {}},
        {" \n\t \n", {}},
    };
    for (const auto& [text, sentences] : cases) EXPECT_EQ(RuradirManager::splitSentences(text), sentences) << text;
}

TEST(RuradirManagerTest, ChunksLongPhonemeStringsByScalars) {
    std::string unbroken;
    // The schwa takes two bytes in UTF-8, so the string has 2400 bytes but 1200 scalars. A limit
    // counted in bytes would give other lengths than 510 + 510 + 180.
    for (int i = 0; i < 1200; ++i) unbroken += "\u0259";
    std::vector<int> lengths;
    for (const std::string& chunk : RuradirManager::phonemeChunks(unbroken))
        lengths.push_back(static_cast<int>(platform::text::scalars(chunk).size()));
    EXPECT_EQ(lengths, (std::vector<int>{510, 510, 180}));

    // A break character inside the window is preferred to the hard cut.
    const std::string broken = std::string(300, 'a') + ", " + std::string(300, 'b');
    // The comma stays with the first chunk, and the blank after it belongs to neither. The string
    // has 602 characters, so a hard cut would have come at 510, inside the run of "b".
    EXPECT_EQ(RuradirManager::phonemeChunks(broken),
              (std::vector<std::string>{std::string(300, 'a') + ",", std::string(300, 'b')}));
}

TEST(RuradirManagerTest, FrameDurationsDivideBySpeedRoundHalfToEvenAndKeepOneFrame) {
    struct Case {
        std::vector<float> raw;
        float speed;
        std::vector<std::int64_t> frames;
    };
    // In the first case 3 / 2 = 1.5 and 5 / 2 = 2.5 both round to 2, and 0.4 / 2 = 0.2 is raised
    // to 1. In the second, 0.5 rounds to 0 and is raised to 1, as are -7 and 0. The last case adds
    // up to 4000, the largest total still accepted.
    const std::vector<Case> cases = {
        {{3.0f, 5.0f, 0.4f}, 2.0f, {2, 2, 1}},
        {{2.5f, 3.5f, 0.5f, -7.0f, 0.0f}, 1.0f, {2, 4, 1, 1, 1}},
        {{1.0f, 4.0f}, 0.5f, {2, 8}},
        {{3999.0f, 0.2f}, 1.0f, {3999, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(RuradirManager::frameDurations(c.raw, c.speed), c.frames);

    // 3999 + 1 + 1 = 4001 is one past the limit, and the message has to give the full sum.
    const auto overflow = testsupport::thrownBy<RuradirError>(
        [] { RuradirManager::frameDurations(std::vector<float>{3999.0f, 1.0f, 1.0f}, 1.0f); });
    EXPECT_EQ(overflow.kind(), RuradirError::Kind::durationOverflow);
    EXPECT_STREQ(overflow.what(), "Predicted duration 4001 frames exceeds the model limit (4000); shorten the input.");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The inputs take different ways out: two are not finite to begin with, 1e30 is past the int64
    // range, and 3e38 becomes infinite only when divided by 0.01. The last pair fits value by
    // value, as 9e18 is below 2^63, and fails in the addition.
    const std::vector<std::pair<std::vector<float>, float>> unusable = {
        {{1.0f, nan}, 1.0f},
        {{-infinity}, 1.0f},
        {{1e30f}, 1.0f},
        {{3e38f}, 0.01f},
        // Each fits, their sum does not.
        {{9e18f, 9e18f}, 1.0f},
    };
    for (const auto& input : unusable) {
        const auto error = testsupport::thrownBy<RuradirError>(
            [&] { RuradirManager::frameDurations(input.first, input.second); });
        // The sum that leaves the int64 range is a prediction failure too, not a durationOverflow,
        // since there is no total to report.
        EXPECT_EQ(error.kind(), RuradirError::Kind::predictionFailed) << error.what();
        EXPECT_EQ(std::string(error.what()).rfind("Ruradir CoreML prediction failed: ", 0), 0u) << error.what();
    }
    // Positions count from zero, so the NaN in second place is reported at position 1.
    EXPECT_STREQ(testsupport::thrownBy<RuradirError>([&] {
                     RuradirManager::frameDurations(std::vector<float>{1.0f, nan}, 1.0f);
                 }).what(),
                 "Ruradir CoreML prediction failed: duration at position 1 is not finite (nan)");
}

// The value (c, t) of a channel-major channels × length array, as the toy text model makes it.
std::vector<float> expandedRuradirToyRows(const std::vector<std::int32_t>& ids, const std::vector<std::int64_t>& frames,
                                   int channels, float offset) {
    std::vector<float> values;
    for (int c = 0; c < channels; ++c) {
        // For ids {0, 5, 7, 0} with frames {1, 2, 3, 1} and no offset, channel 1 becomes 1000,
        // 1005, 1005, 1007, 1007, 1007, 1000. The channel, the token and the repeat count can all
        // be read off a wrong value.
        for (std::size_t t = 0; t < ids.size(); ++t)
            values.insert(values.end(), frames[t], 1000.0f * c + ids[t] + offset);
    }
    return values;
}

// Both toy models with their shared options, without a manager or a store. `models` must stay the
// first member, because the initialisers of `text` and `acoustic` call it. Tests change the
// options after construction and before run().
struct RuradirToyPair {
    explicit RuradirToyPair(ruradirtest::ToyRuradirOptions options = {}) : models(std::move(options)) {}
    std::vector<float> run(float speed, const std::vector<std::int32_t>& ids, std::uint64_t seed = 1) {
        return RuradirManager::runModels(speed, ids, seed, *text, *acoustic);
    }
    ToyRuradirModels models;
    std::shared_ptr<testsupport::SyntheticModel> text = models.makeModel(ToyRuradirModel::text);
    std::shared_ptr<testsupport::SyntheticModel> acoustic = models.makeModel(ToyRuradirModel::acoustic);
};

TEST(RuradirManagerTest, RunModelsLengthRegulatesChannelMajorFeaturesAndSeedsTheNoise) {
    const std::vector<std::int32_t> ids = {0, 5, 7, 0};
    struct Case {
        std::vector<float> raw;
        float speed;
        std::vector<std::int64_t> frames;
        std::set<std::string> strided;
        ToyAudioShape audio;
    };
    // The first case uses packed outputs at normal speed and gives 7 frames. The second adds
    // padding strides, a flat audio shape and speed 2: 1.5 and 2.5 round to 2, 0.2 is raised to 1
    // and 2 / 2 is 1, so 6 frames.
    const std::vector<Case> cases = {
        {{1.0f, 2.0f, 3.0f, 1.0f}, 1.0f, {1, 2, 3, 1}, {}, ToyAudioShape::batched},
        {{3.0f, 5.0f, 0.4f, 2.0f}, 2.0f, {2, 2, 1, 1}, {"d", "asr_tok", "duration"}, ToyAudioShape::flat},
    };
    for (const Case& c : cases) {
        RuradirToyPair toy;
        toy.models.options().rawDurations = c.raw;
        toy.models.options().stridedOutputs = c.strided;
        toy.models.options().audioShape = c.audio;
        const std::vector<float> audio = toy.run(c.speed, ids, 11);

        std::int64_t f = 0;
        for (const std::int64_t count : c.frames) f += count;
        // The toy keeps the inputs of each run by name; index 0 is the single run of this pair.
        const MultiArray ids0 = toy.models.inputs("input_ids").at(0);
        EXPECT_EQ(ids0.shape(), (MultiArray::Shape{1, 4}));
        EXPECT_EQ(ids0.dataType(), MultiArrayDataType::int32);
        const MultiArray en = toy.models.inputs("en").at(0);
        const MultiArray asr = toy.models.inputs("asr").at(0);
        const MultiArray noise = toy.models.inputs("noise").at(0);
        EXPECT_EQ(en.shape(), (MultiArray::Shape{1, 224, f}));
        EXPECT_EQ(asr.shape(), (MultiArray::Shape{1, 512, f}));
        EXPECT_EQ(noise.shape(), (MultiArray::Shape{1, 1, 600 * f}));
        // Compares every channel at every frame, so swapped axes or a wrong repeat count cannot
        // pass. The 0.5 offset of the second input tells it from the first.
        EXPECT_EQ(en.floatValues(), expandedRuradirToyRows(ids, c.frames, 224, 0.0f));
        EXPECT_EQ(asr.floatValues(), expandedRuradirToyRows(ids, c.frames, 512, 0.5f));
        EXPECT_EQ(noise.floatValues(), referenceRuradirNoise(static_cast<std::size_t>(600 * f), 11));

        // Sample s carries the noise plus channel 0 of both inputs at its frame.
        ASSERT_EQ(audio.size(), static_cast<std::size_t>(600 * f));
        const std::vector<float> noiseValues = noise.floatValues();
        const std::vector<float> en0 = en.floatValues();
        const std::vector<float> asr0 = asr.floatValues();
        // A step of 599 against 600 samples per frame visits every frame at a shifting place:
        // samples 599, 1198 and 1797 lie in frames 0, 1 and 2. The arrays are channel-major, so
        // index s / 600 without an offset is channel 0.
        for (std::size_t s = 0; s < audio.size(); s += 599)
            EXPECT_EQ(audio[s], noiseValues[s] + en0[s / 600] + asr0[s / 600]) << s;
    }
}

TEST(RuradirManagerTest, RunModelsChecksTokenCountAndSpeed) {
    RuradirToyPair toy;
    // 2 and 513 lie just outside the allowed token counts. The speed cases use three tokens, the
    // smallest valid count, so that they get past the first check.
    const std::vector<std::pair<std::pair<std::size_t, float>, std::string>> cases = {
        {{2, 1.0f}, "Ruradir input processing failed: token count 2 out of range (3...512)"},
        {{513, 1.0f}, "Ruradir input processing failed: token count 513 out of range (3...512)"},
        {{3, std::numeric_limits<float>::quiet_NaN()}, "Ruradir input processing failed: speed must be > 0, got nan"},
        {{3, 0.0f}, "Ruradir input processing failed: speed must be > 0, got 0.0"},
        {{3, -1.5f}, "Ruradir input processing failed: speed must be > 0, got -1.5"},
    };
    for (const auto& [input, message] : cases) {
        const std::size_t count = input.first;
        const float speed = input.second;
        const auto error = testsupport::thrownBy<RuradirError>(
            [&] { toy.run(speed, std::vector<std::int32_t>(count, 1)); });
        EXPECT_EQ(error.kind(), RuradirError::Kind::inputProcessingFailed);
        EXPECT_EQ(error.what(), message);
    }
    // Both checks come before the text model is run, so none of these calls may have reached it.
    EXPECT_EQ(toy.models.predictionCount(ToyRuradirModel::text), 0u);
}

TEST(RuradirManagerTest, RunModelsRefusesUnexpectedOutputs) {
    const std::vector<std::int32_t> ids = {0, 1, 0};  // toy durations 1, 2, 1: 4 frames, 2400 samples
    struct Case {
        std::string name;
        std::function<void(ruradirtest::ToyRuradirOptions&)> setUp;
        std::string message;
    };
    // The two shape cases fail for opposite reasons. [1, 2, 1200] holds the expected 2400 values
    // but ends in the wrong length, while [1, 223, 3] ends in the right length but holds 669
    // values instead of 672.
    const std::vector<Case> cases = {
        {"missing", [](auto& o) { o.omittedOutputs = {"asr_tok"}; }, "missing output 'asr_tok'"},
        {"float16", [](auto& o) { o.outputTypes = {{"duration", MultiArrayDataType::float16}}; },
         "output 'duration' is not float32"},
        {"last dimension", [](auto& o) { o.outputShapes = {{"audio", {1, 2, 1200}}}; },
         "output 'audio' has shape [1, 2, 1200], expected 1\u00D72400"},
        {"element count", [](auto& o) { o.outputShapes = {{"d", {1, 223, 3}}}; },
         "output 'd' has shape [1, 223, 3], expected 224\u00D73"},
        {"text failure", [](auto& o) { o.failingModels = {ToyRuradirModel::text}; }, "toy text failed"},
        {"acoustic failure", [](auto& o) { o.failingModels = {ToyRuradirModel::acoustic}; }, "toy acoustic failed"},
        {"non-finite duration",
         [](auto& o) { o.rawDurations = std::vector<float>{1.0f, std::numeric_limits<float>::infinity(), 1.0f}; },
         "duration at position 1 is not finite (inf)"},
    };
    for (const Case& c : cases) {
        // A new pair for each case keeps one case's options out of the next.
        RuradirToyPair toy;
        c.setUp(toy.models.options());
        const auto error = testsupport::thrownBy<RuradirError>([&] { toy.run(1.0f, ids); });
        EXPECT_EQ(error.kind(), RuradirError::Kind::predictionFailed) << c.name;
        // The exact text shows which check fired, since all of these cases share one error kind.
        EXPECT_EQ(error.what(), "Ruradir CoreML prediction failed: " + c.message) << c.name;
    }

    RuradirToyPair overflow;
    // Three ids need three raw durations, and these add up to 4001 frames.
    overflow.models.options().rawDurations = std::vector<float>{3999.0f, 1.0f, 1.0f};
    EXPECT_STREQ(testsupport::thrownBy<RuradirError>([&] { overflow.run(1.0f, ids); }).what(),
                 "Predicted duration 4001 frames exceeds the model limit (4000); shorten the input.");
    // The text model has to run to give the durations, but the acoustic model must not be started
    // once they are refused.
    EXPECT_EQ(overflow.models.predictionCount(ToyRuradirModel::acoustic), 0u);
}

TEST(RuradirManagerTest, ReadOutputFollowsTheStridesOfLowRankArrays) {
    // A one-dimensional output has no channel stride; a padded two-dimensional one is read by its
    // strides, not by its memory order.
    MultiArray flat({3}, MultiArrayDataType::float32);
    for (int i = 0; i < 3; ++i) flat.setValue(static_cast<std::size_t>(i), 10.0 + i);
    // Each row is three values and a -1 as padding. The strides {4, 1} step over it, so a -1 in
    // the result would mean the values were read in memory order.
    std::vector<float> storage = {1, 2, 3, -1, 4, 5, 6, -1};
    const MultiArray padded = MultiArray::wrapping(storage.data(), storage.size() * sizeof(float), {2, 3},
                                                   MultiArrayDataType::float32, {4, 1}, {});
    const platform::ml::DictionaryFeatureProvider result({{"flat", flat}, {"padded", padded}});
    EXPECT_EQ(RuradirManager::readOutput(result, "flat", 1, 3), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(RuradirManager::readOutput(result, "padded", 2, 3), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// A model folder with the toy Ruradir models, and a home whose synthesis cache holds the toy
// English G2P models and a lexicon of a few dictionary words. Nothing is downloaded: the hub
// address points at a closed port on the loopback, so a download would fail at once.
class RuradirManagerFixture : public ::testing::Test {
protected:
    // The order matters. The G2P files are in place before the shared model is reset to this
    // folder, and the lexicon is written before the model folder is laid out, because writing it
    // adds the symbols the vocabulary file needs.
    RuradirManagerFixture() {
        kokoroFolder = home.path() / ".cache" / "coravox" / "Models" / "kokoro";
        std::filesystem::create_directories(kokoroFolder);
        g2p.install(registry, kokoroFolder);
        g2ptest::writeToyG2PVocabulary(kokoroFolder, g2ptest::toyG2PVocabulary());
        // The G2P model is one shared object, so it has to be pointed at this fixture's home; the
        // empty environment keeps the machine's own settings out.
        G2PModel::resetSharedForTesting(
            {[path = home.path() / ".cache" / "coravox"] { return path; }, fixedEnvironment({})});
        // Fills vocabularyEntries as well as writing the file, so it has to run before the
        // vocabulary JSON is made below.
        writeLexicon();
        ruradirtest::ToyRuradirLayout layout;
        layout.vocabJson = ruradirtest::toyRuradirVocabJson(vocabularyEntries);
        variantFolder =
            ruradirtest::layOutToyRuradirVariant(registry, home.path() / "models", RuradirVariant::int8, toy, layout);
        // The fixture's own copy, read from the same file the manager uses, lets a test work out
        // expected ids without asking the manager.
        vocabulary = KokoroAneVocab::load(variantFolder / "vocab.json");
    }
    // Resets the shared G2P model so that the next test does not get one tied to this home.
    ~RuradirManagerFixture() override { G2PModel::resetSharedForTesting(); }

    static ModelHub::TransferContext closedHub() {
        ModelHub::TransferContext context;
        context.environment = fixedEnvironment({{"REGISTRY_URL", "http://127.0.0.1:9"}});
        return context;
    }

    std::unique_ptr<RuradirManager> makeManager() {
        return std::make_unique<RuradirManager>(RuradirVariant::int8, home.path() / "models",
                                                platform::ml::ComputeUnits::cpuOnly, closedHub());
    }
    std::unique_ptr<RuradirManager> initializedManager() {
        auto manager = makeManager();
        manager->initialize();
        return manager;
    }

    // The ids each text-model run got, as the vocabulary encodes a phoneme string.
    std::vector<std::vector<std::int32_t>> textRuns() const {
        std::vector<std::vector<std::int32_t>> runs;
        // The toy's record grows over the whole test, so a test with several calls must note the
        // earlier count or use fixed indices.
        for (const MultiArray& ids : toy.inputs("input_ids")) {
            std::vector<std::int32_t> run;
            // The values come back as doubles, which hold every 32-bit id exactly.
            for (const double value : ids.values()) run.push_back(static_cast<std::int32_t>(value));
            runs.push_back(run);
        }
        return runs;
    }

    // Dictionary words and two of our own with a tap and a glottal stop; the vocabulary gets every
    // symbol they use, beside the toy one's.
    void writeLexicon() {
        // Static, so the dictionary is loaded once for all fixture tests that run in one process.
        static const cmutest::CmuLexicon cmu = cmutest::loadCmuLexicon();
        nlohmann::json lower = nlohmann::json::object();
        auto add = [&](const std::string& word, const std::vector<std::string>& phonemes) {
            lower[word] = phonemes;
            for (const std::string& phoneme : phonemes) {
                // A phoneme entry may hold more than one character, and the vocabulary is keyed by
                // character. emplace leaves a symbol that already has an id as it is.
                for (const std::string& character : platform::text::graphemes(phoneme))
                    vocabularyEntries.emplace(character, static_cast<std::int32_t>(vocabularyEntries.size() + 1));
            }
        };
        // at() throws if the dictionary lacks one of these words, so a gap shows up here and not
        // as a changed phoneme string in a test.
        for (const char* word : {"hello", "world", "the", "cat", "mister", "smith", "went", "home"})
            add(word, cmu.lower.at(word));
        // These two entries hold the symbols that phonemes() replaces, U+027E and U+0294.
        add("butter", {"b", "ˈ", "ʌ", "ɾ", "ɚ"});
        add("button", {"b", "ˈ", "ʌ", "ʔ", "n"});
        const nlohmann::json payload = {{"lower", lower}, {"caseSensitive", {{"Smith", cmu.lower.at("smith")}}}};
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(kokoroFolder / LexiconAssetCache::fileName) << payload.dump();
    }

    // Declared first because homeVariable is built from its path; it is also destroyed last, after
    // the members that depend on it.
    testsupport::TempDir home;
    testsupport::ScopedEnvironmentVariable homeVariable{"HOME", home.path().string()};
    testsupport::SyntheticModelRegistry registry;
    // Every word the lexicon lacks comes out of the G2P as "æb".
    g2ptest::ToyG2PModels g2p{g2ptest::ToyG2POptions{
        16, {g2ptest::ToyG2PStep::token(4), g2ptest::ToyG2PStep::token(5)}, 2, false, 5, false, false, {}}};
    // Starts as the toy vocabulary and grows in writeLexicon().
    std::map<std::string, std::int32_t> vocabularyEntries = ruradirtest::toyRuradirVocabulary();
    ToyRuradirModels toy;
    std::filesystem::path kokoroFolder;
    std::filesystem::path variantFolder;
    KokoroAneVocab vocabulary;
};

std::string repeatedRuradirUnit(std::string_view unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

TEST_F(RuradirManagerFixture, EverythingWaitsForInitialize) {
    auto manager = makeManager();
    EXPECT_FALSE(manager->isAvailable());
    // The calls fail at two places. "Hello world." and phonemes() stop at the front-end flag,
    // while the empty text has no sentence to phonemize and the phoneme string skips the front
    // end, so both are stopped by the store.
    const std::vector<std::function<void()>> calls = {
        [&] { manager->synthesize("Hello world."); },
        [&] { manager->synthesize(""); },
        [&] { manager->synthesize(RuradirManager::Phonemes{"abc"}); },
        [&] { manager->phonemes("Hello"); },
    };
    for (const auto& call : calls) {
        const auto error = testsupport::thrownBy<RuradirError>(call);
        EXPECT_EQ(error.kind(), RuradirError::Kind::notInitialized);
        EXPECT_STREQ(error.what(), "Ruradir backend is not initialized; call initialize() first.");
    }
    EXPECT_EQ(toy.predictionCount(ToyRuradirModel::text), 0u);

    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    // The same pointer twice means the lexicon was loaded and the phonemizer cached; a fallback
    // would be a new object each time.
    EXPECT_EQ(manager->loadEnglishPhonemizer(), manager->loadEnglishPhonemizer());
}

TEST_F(RuradirManagerFixture, InputWithoutSpeakablePhonemesFails) {
    auto manager = initializedManager();
    // The first two have no sentence after trimming. The other two do reach the encoder but come
    // back with fewer than three ids, so their chunks are skipped.
    const std::vector<std::function<void()>> calls = {
        [&] { manager->synthesize(""); },
        [&] { manager->synthesize(" \n\t\n "); },
        [&] { manager->synthesize(RuradirManager::Phonemes{"@@@#"}); },
        [&] { manager->synthesize(RuradirManager::Phonemes{"   "}); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The phonemizer would fail a blank text with its own error.
        EXPECT_STREQ(testsupport::thrownBy<RuradirError>(calls[i]).what(),
                     "Ruradir input processing failed: no speakable phonemes in input")
            << i;
    }
    EXPECT_EQ(toy.predictionCount(ToyRuradirModel::text), 0u);
    // Blank text must not reach the G2P model either.
    EXPECT_TRUE(g2p.encoderInputs().empty());
}

TEST_F(RuradirManagerFixture, PhonemisesEachSentenceOnItsOwn) {
    auto manager = initializedManager();
    // The expected pieces are written out, so the splitting is checked as well as the ids. "Mr."
    // alone becomes a model run of its own.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Hello world\nthe cat", {"Hello world", "the cat"}},
        {"Hello world. The cat.", {"Hello world.", "The cat."}},
        {"Mr. Smith went home.", {"Mr.", "Smith went home."}},
        {"Hello world the cat.", {"Hello world the cat."}},
    };
    for (const auto& [text, sentences] : cases) {
        // Runs of earlier cases stay in the record, so only those after `before` belong to this
        // text.
        const std::size_t before = textRuns().size();
        manager->synthesize(text);
        std::vector<std::vector<std::int32_t>> expected;
        for (const std::string& sentence : sentences)
            expected.push_back(vocabulary.encode(manager->phonemes(sentence)));
        const auto runs = textRuns();
        EXPECT_EQ(std::vector<std::vector<std::int32_t>>(runs.begin() + before, runs.end()), expected) << text;
    }
    // Spelled out in full, because the loop above takes its expected ids from phonemes() itself
    // and would not notice a wrong phoneme.
    EXPECT_EQ(manager->phonemes("Hello world."), "h\u0259l\u02c8O w\u02c8\u025c\u0279ld.");
    // The tap and the glottal stop become the vocabulary's "T" and "t".
    EXPECT_EQ(manager->phonemes("butter button"), "b\u02c8\u028cT\u025a b\u02c8\u028ctn");
}

TEST_F(RuradirManagerFixture, ChunksGetConsecutiveSeedsAndTheSameSeedGivesTheSameSamples) {
    auto manager = initializedManager();
    // 1200 phonemes are cut into 510, 510 and 180, and encoding adds two ids to each, hence the
    // 512, 512 and 182 below.
    const std::string phonemes = repeatedRuradirUnit("a", 1200);
    const std::vector<float> samples = manager->synthesize(RuradirManager::Phonemes{phonemes}, 1.0f, 5);

    const auto runs = textRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].size(), 512u);
    EXPECT_EQ(runs[1].size(), 512u);
    EXPECT_EQ(runs[2].size(), 182u);
    const auto noises = toy.inputs("noise");
    ASSERT_EQ(noises.size(), 3u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each chunk's noise restarts from its own seed, here 5, 6 and 7, and does not carry on
        // from the chunk before.
        EXPECT_EQ(noises[i].floatValues(), RuradirNoise::gaussian(noises[i].count(), 5 + i)) << i;
        total += noises[i].count();
    }
    EXPECT_EQ(samples.size(), total);

    // Both comparisons synthesize three chunks again, which brings the recorded noise inputs to
    // nine.
    EXPECT_EQ(manager->synthesize(RuradirManager::Phonemes{phonemes}, 1.0f, 5), samples);
    EXPECT_NE(manager->synthesize(RuradirManager::Phonemes{phonemes}, 1.0f, 6), samples);

    // Seed 0: the first chunk starts from the gamma, the second from seed 1.
    manager->synthesize(RuradirManager::Phonemes{repeatedRuradirUnit("a", 600)}, 1.0f, 0);
    const auto zero = toy.inputs("noise");
    // Nine inputs from the three calls above plus two from 600 phonemes, cut into 510 and 90, so
    // this call's inputs are at 9 and 10.
    ASSERT_EQ(zero.size(), 11u);
    EXPECT_EQ(zero[9].floatValues(), referenceRuradirNoise(zero[9].count(), 0x9E3779B97F4A7C15ull));
    EXPECT_EQ(zero[10].floatValues(), referenceRuradirNoise(zero[10].count(), 1));

    // The seed wraps around past the largest value.
    manager->synthesize(RuradirManager::Phonemes{repeatedRuradirUnit("a", 600)}, 1.0f,
                        std::numeric_limits<std::uint64_t>::max());
    const auto wrapped = toy.inputs("noise");
    // Index 11 is the chunk with the largest seed and 12 the one after it, where the sum has
    // wrapped to 0.
    EXPECT_EQ(wrapped[12].floatValues(), referenceRuradirNoise(wrapped[12].count(), 0));

    // The same promise for the text route, with one chunk for each of the two sentences.
    const std::vector<float> spoken = manager->synthesize("Hello world. The cat.", 1.0f, 9);
    EXPECT_EQ(manager->synthesize("Hello world. The cat.", 1.0f, 9), spoken);
}

TEST_F(RuradirManagerFixture, SpeedAndDurationLimitsReachTheCaller) {
    auto manager = initializedManager();
    EXPECT_STREQ(testsupport::thrownBy<RuradirError>([&] {
                     manager->synthesize(RuradirManager::Phonemes{"abc"}, std::numeric_limits<float>::quiet_NaN());
                 }).what(),
                 "Ruradir input processing failed: speed must be > 0, got nan");
    // "ab" encodes to four ids, so four durations are needed; they add up to 1 + 3998 + 1 + 1 =
    // 4001.
    toy.options().rawDurations = std::vector<float>{1.0f, 3998.0f, 1.0f, 1.0f};
    EXPECT_STREQ(testsupport::thrownBy<RuradirError>([&] {
                     manager->synthesize(RuradirManager::Phonemes{"ab"});
                 }).what(),
                 "Predicted duration 4001 frames exceeds the model limit (4000); shorten the input.");
    // Changing the options between calls is enough, as the same toy models serve the manager's
    // next prediction.
    toy.options().rawDurations = std::vector<float>{1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f};
    EXPECT_EQ(testsupport::thrownBy<RuradirError>([&] { manager->synthesize(RuradirManager::Phonemes{"ab"}); }).kind(),
              RuradirError::Kind::predictionFailed);
}

TEST_F(RuradirManagerFixture, ANonFiniteAcousticSampleIsNoAudio) {
    auto manager = initializedManager();
    // "ab" is four ids; at one frame each, token 2 covers samples 1200 to 1799.
    toy.options().rawDurations = std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f};
    // Infinity is tried beside NaN because a check for NaN alone would let it through.
    for (const float level : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(level);
        // The acoustic toy adds channel 0 of "en" to every sample of its frame.
        std::vector<float> prosody(224 * 4, 0.0f);
        // Index 2 of the channel-major 224 × 4 array is channel 0 at token 2, the channel the toy
        // adds to its audio.
        prosody[2] = level;
        toy.options().prosody = prosody;
        const auto error = testsupport::thrownBy<NonFiniteModelOutputError>(
            [&] { manager->synthesize(RuradirManager::Phonemes{"ab"}); });
        EXPECT_EQ(error.model(), "Ruradir acoustic");
        EXPECT_EQ(error.output(), "audio");
        // With one frame per token, token 2 begins at sample 2 × 600 = 1200, and the error names
        // the first bad sample.
        EXPECT_EQ(error.index(), 1200u);
    }
    // One run for each level: the samples are checked after the acoustic model has returned.
    EXPECT_EQ(toy.predictionCount(ToyRuradirModel::acoustic), 2u);
}

TEST_F(RuradirManagerFixture, CancellationBetweenChunksReturnsNoAudio) {
    auto manager = initializedManager();
    std::stop_source stop;
    // Asks for the stop while the first chunk's acoustic model is running, the latest point before
    // the loop checks the token again.
    toy.options().onEvaluate = [&](ToyRuradirModel model) {
        if (model == ToyRuradirModel::acoustic) stop.request_stop();
    };
    EXPECT_THROW(manager->synthesize(RuradirManager::Phonemes{repeatedRuradirUnit("a", 1200)}, 1.0f, 1,
                                     stop.get_token()),
                 platform::CancellationError);
    // The first of three chunks is finished and the second never starts, so each model has run
    // once.
    EXPECT_EQ(toy.predictionCount(ToyRuradirModel::acoustic), 1u);
    EXPECT_EQ(toy.predictionCount(ToyRuradirModel::text), 1u);
}

TEST_F(RuradirManagerFixture, CleanupUnloadsUntilTheNextInitialize) {
    auto manager = initializedManager();
    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    // Created after cleanup(), so it holds only what the calls below log.
    const ScopedAppLogTap tap("RuradirManager");
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { manager->synthesize(RuradirManager::Phonemes{"abc"}); },
             [&] { manager->synthesize("Hello world."); },
         }) {
        // The phoneme string fails at the store at once. The text still passes the front-end flag,
        // which cleanup() leaves set, and is phonemized before the store refuses it, so there is
        // exactly one warning.
        EXPECT_EQ(testsupport::thrownBy<RuradirError>(call).kind(), RuradirError::Kind::notInitialized);
    }
    // Without the store's vocabulary the phonemizer falls back to the G2P model alone.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              (std::vector<std::string>{"English lexicon unavailable (Ruradir backend is not initialized; call "
                                        "initialize() first.); using BART G2P only"}));
    // Shows that the words did go through the G2P model, as the warning says.
    EXPECT_FALSE(g2p.encoderInputs().empty());

    // Only the store is loaded again here; the next text builds a new phonemizer from its
    // vocabulary.
    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_FALSE(manager->synthesize("Hello world.").empty());
}

}  // namespace
}  // namespace coravox
