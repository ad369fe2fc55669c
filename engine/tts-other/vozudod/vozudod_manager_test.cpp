#include "engine/tts-other/vozudod/vozudod_manager.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/environment.h"
#include "engine/tts-other/styletts2/testing/styletts2_fake_g2p.h"
#include "engine/tts-other/vozudod/testing/vozudod_toy_repo.h"
#include "platform/ml/model_description.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::ComputeUnits;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using testsupport::thrownBy;

constexpr std::int64_t kVozudodTestChannels = 192;  // micro

// Encoder stand-in: "m_p" carries token id / 100 plus channel / 1000 at every channel of a
// token, "logs_p" is −1 everywhere and "logw" is 0, so every token lasts one frame at speed 1.
// Decoder stand-in: each frame's 256 "audio" samples carry tanh of the frame's channel-0 latent
// value, so a wrong seed, ordering or frame shows in the samples.
std::shared_ptr<platform::ml::Model> vozudodTestEncoder(std::shared_ptr<std::atomic<int>> predictions) {
    const std::int64_t c = kVozudodTestChannels;
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("tokens", {1, 512}, MultiArrayDataType::int32),
         platform::ml::multiArrayFeature("x_mask", {1, 1, 512}, MultiArrayDataType::float32)},
        {platform::ml::multiArrayFeature("m_p", {1, c, 512}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("logs_p", {1, c, 512}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("logw", {1, 1, 512}, MultiArrayDataType::float32)});
    // The closure holds its own reference to the counter, so the count stays valid for as long as
    // the model does.
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [c, predictions](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                 platform::ml::PredictionContext& output) {
            // Lets a test prove that an input was turned away before it reached the encoder.
            ++*predictions;
            const MultiArray tokens = testsupport::inputArray(input, "tokens");
            MultiArray mean({1, c, 512}, MultiArrayDataType::float32);
            MultiArray logStd({1, c, 512}, MultiArrayDataType::float32);
            MultiArray logw({1, 1, 512}, MultiArrayDataType::float32);
            for (std::int64_t ch = 0; ch < c; ++ch) {
                for (std::int64_t t = 0; t < 512; ++t) {
                    // Position in the flattened {1, c, 512} array, channel by channel: channel 2,
                    // token 3 is 2 · 512 + 3 = 1027.
                    const auto i = static_cast<std::size_t>(ch * 512 + t);
                    // Token id 43 at channel 5 gives 0.43 + 0.005 = 0.435, so a swapped token and
                    // a swapped channel both change the value.
                    mean.setValue(i, tokens.value(static_cast<std::size_t>(t)) / 100.0 + static_cast<double>(ch) / 1000.0);
                    logStd.setValue(i, -1.0);
                }
            }
            output.setOutput("m_p", mean);
            output.setOutput("logs_p", logStd);
            output.setOutput("logw", logw);
        });
}

// Returns a factory for one decoder size. The bucket is the number of frames the model takes, and
// it fixes all the shapes, the audio being bucket · 256 samples long. It is copied into both
// closures because the inner one outlives the call that builds the model.
testsupport::SyntheticModelRegistry::Factory vozudodTestDecoder(std::int64_t bucket) {
    return [bucket](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
        const std::int64_t c = kVozudodTestChannels;
        auto description = testsupport::describedModel(
            {platform::ml::multiArrayFeature("z_p", {1, c, bucket}, MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("y_mask", {1, 1, bucket}, MultiArrayDataType::float32)},
            {platform::ml::multiArrayFeature("audio", {1, 1, bucket * 256}, MultiArrayDataType::float32)});
        return std::make_shared<testsupport::SyntheticModel>(
            std::move(description), [bucket](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                             platform::ml::PredictionContext& output) {
                const MultiArray z = testsupport::inputArray(input, "z_p");
                MultiArray audio({1, 1, bucket * 256}, MultiArrayDataType::float32);
                for (std::int64_t s = 0; s < bucket * 256; ++s) {
                    // Integer division maps samples 0–255 to frame 0 and sample 600 to frame 2. An
                    // index below bucket stays within channel 0 of the flattened latent.
                    audio.setValue(static_cast<std::size_t>(s), std::tanh(z.value(static_cast<std::size_t>(s / 256))));
                }
                output.setOutput("audio", audio);
            });
    };
}

// Models of the micro variant on disk and served; the English front end's files in place (the
// lexicon below HOME, where the front end always reads it), so nothing is fetched.
struct VozudodManagerRig {
    // Declared first because home and models are built from its path. Members are destroyed in
    // reverse order, so the HOME override ends before the folder it points to goes.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
    std::filesystem::path models = temp.path() / "models";
    std::shared_ptr<std::atomic<int>> encoderPredictions = std::make_shared<std::atomic<int>>(0);
    std::filesystem::path encoderBundle;

    VozudodManagerRig() {
        const std::filesystem::path folder = vozudodtest::writeVozudodVariant(models, VozudodVariant::micro);
        encoderBundle = folder / "encoder.mlmodelc";
        // A local copy lets the factory capture the shared counter instead of the rig itself.
        auto predictions = encoderPredictions;
        vozudodtest::registerVozudodEncoder(registry, folder, [predictions](const platform::ml::ModelConfiguration&) {
            return vozudodTestEncoder(predictions);
        });
        vozudodtest::registerVozudodDecoders(registry, folder, vozudodTestDecoder);
        for (const char* name : {"g2p_vocab.json", "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}) {
            testsupport::writeFile(models / "kokoro" / name, "{}");
        }
        // The ready line tested below reports 3 entries, the number of lower-case words here; the
        // case-sensitive one is not in that figure. Adding a word to "lower" changes the expected
        // log text. The "8" in "spam" is deliberately not a symbol.
        testsupport::writeFile(temp.path() / ".cache" / "coravox" / "Models" / "kokoro" / "us_lexicon_cache.json",
                               R"({"lower": {"hello": ["h", "ɛ", "l", "o"], "world": ["w", "ɜ", "l", "d"],
                                             "spam": ["s", "p", "8"]},
                                   "caseSensitive": {"U": ["j", "u"]}})");
    }

    // Hands back a manager that is not yet initialized, so a test can look at the state before
    // loading. Without a G2P it gets a new fake one.
    std::unique_ptr<VozudodManager> manager(float speed = 1.0f, std::shared_ptr<G2PModel> g2p = nullptr,
                                            ComputeUnits units = ComputeUnits::all, float noiseScale = 0.667f) {
        if (!g2p) g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>();
        // The constructor takes the noise scale before the speed, the reverse of this helper's
        // parameters; both are floats, so the compiler would not notice a swap.
        return std::make_unique<VozudodManager>(VozudodVariant::micro, models, units, noiseScale, speed,
                                                VozudodManagerOptions{.context = {}, .g2p = std::move(g2p)});
    }
};

// Builds the expected audio of two chunks: the pause between them is exact zeros, so the results
// can be compared sample for sample.
std::vector<float> vozudodJoined(const std::vector<float>& first, std::size_t zeros, const std::vector<float>& second) {
    std::vector<float> joined = first;
    joined.insert(joined.end(), zeros, 0.0f);
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

TEST(VozudodSymbols, TableHolds178ScalarsAndTheLaterApostropheWins) {
    const std::vector<char32_t>& table = vozudodSymbolTable();
    ASSERT_EQ(table.size(), 178u);
    EXPECT_EQ(table[0], U'_');
    EXPECT_EQ(table[16], U' ');
    EXPECT_EQ(table[174], U'\'');
    EXPECT_EQ(table[175], U'\u0329');
    EXPECT_EQ(table[177], U'\u1D7B');
    // The apostrophe stands at 174 and 176 and the map keeps the later position, which is why 178
    // table slots give only 177 ids.
    EXPECT_EQ(vozudodSymbolIds().at(U'\''), 176);
    // 177 distinct scalars: the apostrophe is listed twice.
    EXPECT_EQ(vozudodSymbolIds().size(), 177u);
    EXPECT_EQ(vozudodAllowedTokens().size(), 177u);
    // Looks each symbol up by its id and back again. It holds for the apostrophe too: slot 174
    // leads to id 176, which has the same character.
    for (char32_t symbol : table) {
        EXPECT_EQ(table[static_cast<std::size_t>(vozudodSymbolIds().at(symbol))], symbol);
    }
    EXPECT_TRUE(vozudodAllowedTokens().count("\u0259"));
    EXPECT_FALSE(vozudodAllowedTokens().count("8"));
}

// n ids become 2n + 1, with a 0 before, between and after them: "a b" has ids 43, 16, 44 and gives
// seven. Empty input still gives a single 0. Characters outside the table are dropped before
// interleaving, so "a1'" behaves like "a'". The id of "_" is itself 0, which is why the fifth case
// starts with three zeros.
TEST(VozudodSymbols, IdsAreTokenizedAndInterleavedWithBlanks) {
    struct Case {
        const char* phonemes;
        std::vector<std::int32_t> ids;
    };
    const std::vector<Case> cases = {
        {"a b", {0, 43, 0, 16, 0, 44, 0}},
        {"", {0}},
        {"123", {0}},  // digits are not symbols
        {"a1'", {0, 43, 0, 176, 0}},
        {"_;\u1D7B", {0, 0, 0, 1, 0, 177, 0}},
        {"\u0251\u2198", {0, 69, 0, 173, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VozudodManager::interleaveBlanks(VozudodManager::tokenize(c.phonemes)), c.ids) << c.phonemes;
    }
}

// At 24000 samples per second the pauses run from 280 ms after "?" (6720) down to 80 ms (1920) for
// letters, empty chunks and marks without a length of their own. A trailing space is ignored, so
// "a? " counts as a question, while the mark in "?a" is not last and has no effect. The ellipsis
// and the long dash get the default pause even though chunks may be cut after them.
TEST(VozudodSymbols, PauseFollowsTheLastCharacterOfThePreviousChunk) {
    struct Case {
        const char* chunk;
        std::int64_t samples;
    };
    const std::vector<Case> cases = {
        {"a?", 6720}, {"a!", 5760}, {"a.", 5280}, {"a;", 3840}, {"a:", 3120}, {"a,", 2160},
        {"ab", 1920}, {"", 1920},   {"a? ", 6720}, {"a\u2026", 1920}, {"a\u2014", 1920}, {"?a", 1920},
    };
    for (const Case& c : cases) EXPECT_EQ(VozudodManager::pauseSamples(c.chunk), c.samples) << c.chunk;
}

// The two cast values lie outside the named enumerators; the label function has to answer
// "unknown" for them instead of relying on a complete set of cases.
TEST(VozudodSymbols, ComputeUnitsHaveTheirLabels) {
    struct Case {
        ComputeUnits units;
        const char* label;
    };
    const std::vector<Case> cases = {
        {ComputeUnits::cpuOnly, "cpuOnly"},
        {ComputeUnits::cpuAndGPU, "cpuAndGPU"},
        {ComputeUnits::all, "all"},
        {ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
        {static_cast<ComputeUnits>(7), "unknown"},
        {static_cast<ComputeUnits>(-1), "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(VozudodManager::computeUnitsLabel(c.units), c.label);
}

TEST(VozudodManager, NothingLoadedBeforeInitializeAndAfterCleanup) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    EXPECT_EQ(manager->sampleRate(), 24000);
    EXPECT_FALSE(manager->isAvailable());
    // Tries both overloads, text and phonemes, because either must refuse to run without loaded
    // models.
    const auto expectNotInitialized = [&] {
        EXPECT_EQ(thrownBy<VozudodError>([&] { manager->synthesize("hello", 1); }).kind(),
                  VozudodError::Kind::notInitialized);
        EXPECT_EQ(thrownBy<VozudodError>([&] { manager->synthesize(VozudodManager::Ipa{"a b"}, 1); }).kind(),
                  VozudodError::Kind::notInitialized);
    };
    expectNotInitialized();
    // Neither constructing the manager nor the refused calls may load a model.
    EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 0u);

    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    const std::vector<float> before = manager->synthesize(VozudodManager::Ipa{"a b"}, 5);
    // "a b" is three symbols, seven ids once interleaved with blanks, at one frame of 256 samples
    // each: 1792 samples.
    EXPECT_EQ(before.size(), 7u * 256u);

    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    expectNotInitialized();

    // A second life loads again and renders the same.
    manager->initialize();
    // The registry's count runs across both lives of the manager, so 2 means one load for each
    // initialize() and shows that cleanup() dropped the first model.
    EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 2u);
    // The same seed must give the same samples, so nothing from the first life may leak into the
    // second.
    EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 5), before);
}

// An unnamed compute unit value changes only the label in the log; initialisation still succeeds.
TEST(VozudodManager, InitializeTwiceLoadsOnceAndLogsTheReadyLine) {
    struct Case {
        ComputeUnits units;
        const char* line;
    };
    const std::vector<Case> cases = {
        {ComputeUnits::all, "Vozudod micro ready \u2014 lexicon 3 entries, compute all"},
        {ComputeUnits::cpuOnly, "Vozudod micro ready \u2014 lexicon 3 entries, compute cpuOnly"},
        {static_cast<ComputeUnits>(9), "Vozudod micro ready \u2014 lexicon 3 entries, compute unknown"},
    };
    for (const Case& c : cases) {
        VozudodManagerRig rig;
        auto g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>();
        auto manager = rig.manager(1.0f, g2p, c.units);
        // Must exist before initialize(), whose messages it collects.
        ScopedAppLogTap tap("VozudodManager");
        manager->initialize();
        manager->initialize();
        EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 1u);
        EXPECT_EQ(g2p->vocabularyLoads(), 1);
        // Comparing the whole list, not searching it, also fails if the second initialize() logs
        // the line again.
        EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{c.line});
        EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
    }
}

// The rig has the files in place already, so this covers creation and loading without a download.
TEST(VozudodManager, DownloadAndCreateReturnsAReadyManager) {
    VozudodManagerRig rig;
    auto manager = VozudodManager::downloadAndCreate(
        VozudodVariant::micro, rig.models, ComputeUnits::cpuOnly,
        VozudodManagerOptions{.context = {}, .g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>()});
    EXPECT_TRUE(manager->isAvailable());
    // Read before the second manager initializes, while the last recorded configuration is still
    // the one downloadAndCreate() passed on.
    EXPECT_EQ(rig.registry.lastConfiguration(rig.encoderBundle)->computeUnits, ComputeUnits::cpuOnly);
    // Default noise scale and speed: the same samples as a manager made with 0.667 and 1.
    auto explicitManager = rig.manager(1.0f, nullptr, ComputeUnits::cpuOnly, 0.667f);
    explicitManager->initialize();
    EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 3),
              explicitManager->synthesize(VozudodManager::Ipa{"a b"}, 3));
}

// Both calls use seed 11, so equal samples mean equal phonemes. The expected string shows what the
// front end does: capitals find the lower-case entry, and a punctuation mark becomes a token of
// its own with a space before it.
TEST(VozudodManager, TextGoesThroughTheLexiconToTheSamePhonemes) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    // "spam" keeps only the allowed tokens of its entry ("8" is not a symbol).
    EXPECT_EQ(manager->synthesize("Hello world, spam.", 11),
              manager->synthesize(VozudodManager::Ipa{"h\u025Blo w\u025Cld , sp ."}, 11));
}

TEST(VozudodManager, AFrontEndFailureLeavesPhonemeInputWorking) {
    // The G2P cannot load (no vocabulary in its cache); with "CI" set it then answers nothing,
    // without it every word fails. Either way text has no words and phonemes still render.
    for (const bool ci : {true, false}) {
        VozudodManagerRig rig;
        std::map<std::string, std::string, std::less<>> variables;
        if (ci) variables.emplace("CI", "true");
        // Only the G2P looks here. The rig's own models folder does hold a g2p_vocab.json, so the
        // encoder and decoders still load.
        const std::filesystem::path emptyCache = rig.temp.path() / "empty-cache";
        auto g2p = std::make_shared<G2PModel>(G2PModel::Options{
            .cacheDirectory = [emptyCache] { return emptyCache; }, .environment = fixedEnvironment(variables)});
        auto manager = rig.manager(1.0f, g2p);
        ScopedAppLogTap tap("VozudodManager");
        manager->initialize();
        EXPECT_TRUE(manager->isAvailable());
        // The ready line must not appear when the front end failed, although the manager counts as
        // available.
        EXPECT_TRUE(tap.messages(AppLogger::Level::info).empty());
        const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        // The same detail is expected twice in the warning, inside the parentheses and again at
        // the end, and it names the path that was looked up.
        const std::string detail = "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " +
                                   (emptyCache / "Models" / "kokoro" / "g2p_vocab.json").string();
        EXPECT_EQ(warnings[0], "English frontend load failed (" + detail +
                                   "); text synthesis unavailable, use synthesize(ipa:). Detail: " + detail);

        EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 2).size(), 7u * 256u) << ci;
        const VozudodError error = thrownBy<VozudodError>([&] { manager->synthesize("hello", 2); });
        EXPECT_EQ(error.kind(), VozudodError::Kind::phonemizationFailed) << ci;
        // The error has to quote the text that could not be turned into phonemes.
        EXPECT_NE(error.message().find("input='hello'"), std::string::npos) << error.message();
    }
}

// Renders a two-chunk text at once and compares it with its chunks rendered separately and joined
// by the expected pause.
TEST(VozudodManager, ChunksAreJoinedByThePauseOfThePreviousChunk) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    const std::string first(238, 'a');
    struct Case {
        std::string end;        // closes the first chunk
        std::size_t pause;
    };
    const std::vector<Case> cases = {
        {"?", 6720}, {"!", 5760}, {".", 5280}, {";", 3840}, {":", 3120}, {",", 2160}, {"b", 1920},
        {"\u2026", 1920}, {"\u2014", 1920},
    };
    for (const Case& c : cases) {
        // 239 characters, then one past the limit: the cut falls after the break character or,
        // for a letter, at the space.
        const std::string chunk = first + c.end;
        // 238 letters, the closing character and " ab" make 242 characters, just over the limit of
        // 240. The ellipsis and the dash count as one character although they take three bytes in
        // UTF-8. The space after the cut belongs to neither chunk.
        const std::string text = chunk + " ab";
        const std::vector<float> whole = manager->synthesize(VozudodManager::Ipa{text}, 40);
        // Chunk i renders with seed 40 + i.
        const std::vector<float> expected =
            vozudodJoined(manager->synthesize(VozudodManager::Ipa{chunk}, 40), c.pause,
                          manager->synthesize(VozudodManager::Ipa{"ab"}, 41));
        EXPECT_EQ(whole, expected) << c.end;
    }
}

// In the first two cases the only break is at character 101, so the cut comes there and not at
// 240. 300 letters without a break are cut hard into 240 and 60. Spaces around the text are
// stripped, so the last case is one chunk.
TEST(VozudodManager, ChunkingCutsAtTheLastBreakWithin240Characters) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    struct Case {
        std::string text;
        std::vector<std::string> chunks;
    };
    const std::string a100(100, 'a');
    const std::string b200(200, 'b');
    const std::vector<Case> cases = {
        {a100 + "\u2026" + b200, {a100 + "\u2026", b200}},
        {a100 + "," + b200, {a100 + ",", b200}},
        {std::string(300, 'a'), {std::string(240, 'a'), std::string(60, 'a')}},
        {"  " + a100 + "  ", {a100}},
    };
    for (const Case& c : cases) {
        const std::vector<float> whole = manager->synthesize(VozudodManager::Ipa{c.text}, 7);
        std::vector<float> expected = manager->synthesize(VozudodManager::Ipa{c.chunks[0]}, 7);
        for (std::size_t i = 1; i < c.chunks.size(); ++i) {
            // Takes the pause from pauseSamples(), whose values have their own test, so a failure
            // here points to the cutting. The seed grows with the chunk's index: chunk 1 renders
            // with 7 + 1 = 8.
            expected = vozudodJoined(expected, static_cast<std::size_t>(VozudodManager::pauseSamples(c.chunks[i - 1])),
                                     manager->synthesize(VozudodManager::Ipa{c.chunks[i]}, 7 + i));
        }
        EXPECT_EQ(whole, expected) << c.text.size();
    }
}

TEST(VozudodManager, ASilentChunkStillLeavesItsPause) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    // The middle chunk holds only digits: no audio, but its pause (after a letter) stays, and
    // the pause before it goes too.
    const std::string first = std::string(239, 'a') + "?";
    // 240 digits fill a chunk by themselves, just as the 239 letters and "?" before them do.
    const std::string digits = std::string(239, '1') + "2";
    const std::vector<float> whole = manager->synthesize(VozudodManager::Ipa{first + " " + digits + " ab"}, 0);
    // "ab" is the third chunk and keeps seed 2, so the silent chunk still uses up its index. The
    // gap is the 1920 samples after the digits alone, neither the 6720 of the "?" nor the sum of
    // 8640.
    const std::vector<float> expected =
        vozudodJoined(manager->synthesize(VozudodManager::Ipa{first}, 0), 1920,
                      manager->synthesize(VozudodManager::Ipa{"ab"}, 2));
    EXPECT_EQ(whole, expected);
}

// Blank input and input without a known symbol fail with different messages: whitespace has
// nothing to speak, while digits pass that check and then yield no tokens, hence no audio. A bad
// speed does not stop initialize(); it is reported by synthesize().
TEST(VozudodManager, InputWithoutSpeechOrWithABadSpeedFails) {
    VozudodManagerRig rig;
    struct Case {
        float speed;
        const char* phonemes;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {1.0f, "", "no speakable phonemes in input"},
        {1.0f, " \t\n ", "no speakable phonemes in input"},
        {1.0f, "123456", "synthesis produced no audio"},
        {0.0f, "a b", "speed must be finite and positive (got 0)"},
        {-1.0f, "a b", "speed must be finite and positive (got -1)"},
        {nan, "a b", "speed must be finite and positive (got nan)"},
        {inf, "a b", "speed must be finite and positive (got inf)"},
    };
    for (const Case& c : cases) {
        auto manager = rig.manager(c.speed);
        manager->initialize();
        // The rig and its counter are shared by all cases, so the check compares with the count
        // just before the call instead of with 0.
        const int predictionsBefore = rig.encoderPredictions->load();
        const VozudodError error =
            thrownBy<VozudodError>([&] { manager->synthesize(VozudodManager::Ipa{c.phonemes}, 1); });
        EXPECT_EQ(error.kind(), VozudodError::Kind::inputProcessingFailed) << c.phonemes;
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(rig.encoderPredictions->load(), predictionsBefore) << "no chunk reached the encoder";
    }
}

// Halving the speed doubles the frames: 7 tokens at 0.25 last 28 frames, or 7168 samples.
TEST(VozudodManager, SpeedDividesTheDurations) {
    VozudodManagerRig rig;
    struct Case {
        float speed;
        std::size_t samples;  // 7 tokens of one frame each at speed 1
    };
    const std::vector<Case> cases = {{1.0f, 7 * 256}, {0.5f, 14 * 256}, {0.25f, 28 * 256}};
    for (const Case& c : cases) {
        auto manager = rig.manager(c.speed);
        manager->initialize();
        EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 1).size(), c.samples) << c.speed;
    }
}

}  // namespace
}  // namespace coravox
