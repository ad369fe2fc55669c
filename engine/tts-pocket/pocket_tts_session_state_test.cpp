/*
 * Drives the stateful session end to end over toy models and checks what reaches the model, the
 * log and the listener. The fixture writes a toy pack, loads it into a store and gives sessions
 * its models; the toy calls land in one shared log with their function, position and row count.
 * Tests enqueue texts, finish or cancel, read the frames, then compare the call log with the
 * voice's position and the text's token count. That log lives as long as the fixture, so a test
 * with several cases measures from its size before each case.
 */
#include "engine/tts-pocket/pocket_tts_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"
#include "engine/tts-pocket/pocket_tts_state_session_factory.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_state_model.h"
#include "platform/ml/float16.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace pocketsessionstatetest {

using AudioFrame = PocketTtsSynthesizer::AudioFrame;
using Level = AppLogger::Level;
using testsupport::thrownBy;

constexpr std::uint64_t kSeed = 42;
constexpr float kTemperature = 0.7f;
// Floats in one voice-prompt row, and the stride from one position to the next in the toy's cache
// buffer.
constexpr std::size_t kRow = 1024;

// What one drained session gave: its frames, then the error that ended them, if any.
struct Drained {
    std::vector<AudioFrame> frames;
    std::optional<PocketTTSError> error;
};

// Reads until the stream ends, so the session must have been finished or must fail; otherwise
// next() keeps waiting. Frames received before an error are kept. Other exception types pass
// through and fail the test.
Drained drain(PocketTtsSession& session) {
    Drained drained;
    try {
        while (auto frame = session.frames().next()) drained.frames.push_back(std::move(*frame));
    } catch (const PocketTTSError& error) {
        drained.error = error;
    }
    return drained;
}

// The token count the toy tokenizer gives a chunk's prepared text.
std::size_t tokenCount(const PocketTtsConstantsBundle& constants, const std::string& text) {
    // Prepares the text as the session does for a chunk that is not mid-sentence, so what the
    // preparation adds or changes counts towards the tokens.
    const std::string prepared = PocketTtsSynthesizer::prepareText(text, false, PocketTtsLanguage::english).first;
    std::string marked = "\u2581";
    // One marker stands before the text and one replaces each space, so "a b" becomes "▁a▁b";
    // padding spaces give a marker each.
    for (const char c : prepared) marked += c == ' ' ? std::string("\u2581") : std::string(1, c);
    return constants.tokenizer.viterbiEncode(marked).size();
}

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// An English stateful pack whose bundle is the toy stateful model (six layers) and whose Mimi
// decoder is the toy one, loaded into a store.
class PocketTtsSessionStateTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Writes the pack, then loads it as the fp16 English stateful placement. Callers tune the toy
    // through the options; the layer count, the placement and the two model factories are set here
    // whatever they pass.
    std::shared_ptr<PocketTtsModelStore> loadStore(pockettest::ToyStateModelOptions stateOptions = {},
                                                   pockettest::ToyPackOptions packOptions = {}) {
        // The session converts stored voices for this many layers, so the toy must have the same
        // count.
        stateOptions.layers = transformerLayers(PocketTtsLanguage::english);
        // Speech ends after a few frames, before the toy's latent leaves the float16 range.
        if (!stateOptions.eosAfterSteps) stateOptions.eosAfterSteps = 3;
        packOptions.placement = PocketTtsModelPlacement::aneState;
        auto log = log_;
        packOptions.factories["pocket_state.mlmodelc"] =
            [stateOptions, log](const platform::ml::ModelConfiguration& configuration)
            -> std::shared_ptr<platform::ml::Model> {
            // The configuration's function name picks the model. Both get the same options and
            // log, and a name other than prefill gives the generate model.
            if (configuration.functionName == "prefill") {
                return pockettest::makeToyPrefillModel(stateOptions, log, configuration);
            }
            return pockettest::makeToyGenerateModel(stateOptions, log, configuration);
        };
        packOptions.factories["mimi_decoder.mlmodelc"] = [](const platform::ml::ModelConfiguration&)
            -> std::shared_ptr<platform::ml::Model> { return pockettest::makeToyMimiDecoder(); };
        pack_ = pockettest::makeToyPack(registry_, temp_.path(), packOptions);
        auto store = std::make_shared<PocketTtsModelStore>(PocketTtsLanguage::english, temp_.path(),
                                                           PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState,
                                                           PocketTtsComputeUnits::defaultUnits());
        store->loadIfNeeded(context);
        return store;
    }

    // A session made straight from the store's parts, with constants the caller may change.
    std::shared_ptr<PocketTtsSession> directSession(const PocketTtsModelStore& store, PocketTtsConstantsBundle constants,
                                                    PocketTtsVoiceData voice) {
        // Made before the call below, whose arguments move constants away.
        auto bos = PocketTtsSynthesizer::bosEmbeddingArray(constants.bosEmbedding);
        // Goes past makeStateSession() so that a test can spoil one constant without rewriting the
        // pack.
        auto session = PocketTtsSession::makeAneState(
            kTemperature, store.stateModels(), std::move(voice),
            PocketTtsSynthesizer::initialMimiState(store.repoDir(), store.mimiDecoderKeys()), std::move(constants),
            store.mimiDecoder(), store.mimiDecoderKeys(), std::move(bos), kSeed, PocketTtsLanguage::english, 512);
        session->start();
        return session;
    }

    // Keeps the order of the run, so index 0 is the first call of that function since the fixture
    // was made.
    std::vector<pockettest::ToyStateLog::Call> calls(const std::string& function) const {
        std::vector<pockettest::ToyStateLog::Call> found;
        for (const auto& call : log_->calls()) {
            if (call.function == function) found.push_back(call);
        }
        return found;
    }

    // Reports a system with stateful predictions for the fixture's whole life, so the tests do not
    // depend on the host. Declared before the members below, it is undone after they are
    // destroyed.
    const SystemInfo::ScopedCapabilities capable_{[] {
        SystemInfo::Capabilities record = SystemInfo::capabilities();
        record.macOS15OrLater = true;
        return record;
    }()};
    testsupport::TempDir temp_;
    testsupport::SyntheticModelRegistry registry_;
    std::shared_ptr<pockettest::ToyStateLog> log_ = std::make_shared<pockettest::ToyStateLog>();
    pockettest::ToyPack pack_;
};

// The float count is separate from promptLength so that a prompt can be too short for its length.
// Row r holds 0.25 * (r % 8): row 5 is 1.25 and row 8 is 0 again.
PocketTtsVoiceData clonedVoice(std::int64_t promptLength, std::size_t floats) {
    PocketTtsVoiceData voice;
    voice.promptLength = promptLength;
    voice.audioPrompt.resize(floats);
    for (std::size_t i = 0; i < floats; ++i) voice.audioPrompt[i] = 0.25f * static_cast<float>(i / kRow % 8);
    return voice;
}

// Covers the three sources of a voice snapshot and shows that the second utterance reuses it: one
// snapshot line, and no second voice prefill.
TEST_F(PocketTtsSessionStateTest, TheVoiceSnapshotComesFromTheVoiceAndIsLoggedOnce) {
    struct Case {
        std::string name;
        std::optional<std::string> builtIn;  // a pack voice (a stored cache), else a prompt of promptLength frames
        std::int64_t promptLength;
        std::int64_t position;
        std::vector<float> voicePrefill;  // valid_len of the voice's own prefill, none when not prefilled
    };
    const std::vector<Case> cases = {
        {"no prompt, no snapshot", std::nullopt, 0, 0, {}},
        {"stored cache", "alba", 0, 3, {}},
        {"cloned voice of 125 frames", std::nullopt, 125, 126, {126.0f}},
    };
    pockettest::ToyPackOptions packOptions;
    // Gives the stored voice three positions, the 3 expected in the second case.
    packOptions.voiceSeqLen = 3;
    const auto store = loadStore({}, packOptions);
    const auto constants = store->constants();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by the cases; calls past this count belong to this one.
        const std::size_t before = calls("prefill").size();
        const PocketTtsVoiceData voice =
            c.builtIn ? store->voiceData(*c.builtIn, context) : clonedVoice(c.promptLength, c.promptLength * kRow);

        ScopedAppLogTap tap("PocketTtsSession");
        const auto session =
            PocketTtsSynthesizer::makeStateSession(store, voice, kTemperature, kSeed, PocketTtsLanguage::english, 512);
        session->enqueue("Hello there.");
        session->enqueue("Bye now.");
        session->finish();
        const Drained drained = drain(*session);
        ASSERT_FALSE(drained.error) << drained.error->what();
        ASSERT_FALSE(drained.frames.empty());
        EXPECT_EQ(drained.frames.back().utteranceIndex, 1);

        const auto info = tap.messages(Level::info);
        EXPECT_EQ(withPrefix(info, "Session state voice snapshot ready at position "),
                  (std::vector<std::string>{"Session state voice snapshot ready at position " +
                                            std::to_string(c.position)}));
        const auto all = calls("prefill");
        const std::vector<pockettest::ToyStateLog::Call> prefills(all.begin() + static_cast<std::ptrdiff_t>(before),
                                                                  all.end());
        // One prefill per text plus the voice's own: 0 + 2 for a stored or empty voice, 1 + 2 for
        // the cloned one.
        ASSERT_EQ(prefills.size(), c.voicePrefill.size() + 2);
        if (!c.voicePrefill.empty()) {
            // The voice goes into a reset cache with the start embedding counted: 125 + 1 = 126
            // rows.
            EXPECT_EQ(prefills[0].position, 0.0f);
            EXPECT_EQ(prefills[0].validLen, c.voicePrefill[0]);
        }
        // Every chunk, in either utterance, starts from the restored voice.
        const std::size_t first = c.voicePrefill.size();
        EXPECT_EQ(prefills[first].position, static_cast<float>(c.position));
        EXPECT_EQ(prefills[first + 1].position, static_cast<float>(c.position));
        EXPECT_EQ(prefills[first].validLen, static_cast<float>(tokenCount(constants, "Hello there.")));
        // Both lines count from the voice, not from the end of the first text; without the restore
        // the second would be higher by the positions the first chunk used.
        EXPECT_EQ(withPrefix(info, "State KV prefilled to position "),
                  (std::vector<std::string>{
                      "State KV prefilled to position " +
                          std::to_string(c.position + static_cast<std::int64_t>(tokenCount(constants, "Hello there."))),
                      "State KV prefilled to position " +
                          std::to_string(c.position + static_cast<std::int64_t>(tokenCount(constants, "Bye now.")))}));
        // Two lines with index 0: chunk numbering begins again with each utterance.
        EXPECT_EQ(withPrefix(info, "Session chunk 0 (state): '").size(), 2u);
    }
}

// Rebuilds the first two frames by hand from the toy's formula, so a wrong input, noise draw or
// cache row shows in the samples.
TEST_F(PocketTtsSessionStateTest, TheFirstSequenceIsTheStartEmbeddingAndLaterOnesThePreviousLatent) {
    const auto store = loadStore();
    const PocketTtsConstantsBundle constants = store->constants();
    const auto session = PocketTtsSynthesizer::makeStateSession(store, PocketTtsVoiceData{}, kTemperature, kSeed,
                                                                PocketTtsLanguage::english, 512);
    session->enqueue("Hello there.");
    session->finish();
    const Drained drained = drain(*session);
    ASSERT_FALSE(drained.error) << drained.error->what();
    ASSERT_GE(drained.frames.size(), 2u);

    const auto generates = calls("generate");
    ASSERT_GE(generates.size(), 2u);
    // With no voice rows the text starts at 0, so the first step's position is the text's token
    // count.
    const auto p = static_cast<std::size_t>(generates[0].position);
    EXPECT_EQ(p, tokenCount(constants, "Hello there."));
    // Read after the session has ended. Later steps write at later positions, so rows p - 1 and p
    // still hold what steps 0 and 1 read.
    const auto kCache = log_->buffer("k_cache0");
    ASSERT_TRUE(kCache.has_value());

    // The toy's latent is sequence + noise + k_cache0 at the position before; its Mimi decoder adds
    // the frames decoded so far to every sample. The session draws the noise from its own source.
    SeededRNG rng(kSeed);
    // Drawn in step order, one draw per step, as the session does.
    const std::vector<float> noise0 = PocketTtsSynthesizer::flowNoise(kTemperature, rng);
    const std::vector<float> noise1 = PocketTtsSynthesizer::flowNoise(kTemperature, rng);
    std::vector<float> latent0(32);
    for (std::size_t j = 0; j < 32; ++j) {
        // Row p - 1 belongs to the last text token: with 12 tokens, step 0 runs at 12 and reads
        // row 11.
        const float before = static_cast<float>(kCache->value((p - 1) * kRow + j));
        latent0[j] = constants.bosEmbedding[j] + noise0[j] + before;
        EXPECT_NEAR(drained.frames[0].samples[j], latent0[j], 1e-5f) << j;
        // The decoder repeats the 32 latent values along the frame, so the next 32 samples match
        // them too.
        EXPECT_NEAR(drained.frames[0].samples[j + 32], latent0[j], 1e-5f) << j;
    }
    for (std::size_t j = 0; j < 32; ++j) {
        // Step 0 wrote its sequence (the start embedding) into k_cache0 at p.
        const float written = platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(constants.bosEmbedding[j]));
        // The cache holds float16, so the start embedding is compared after the same rounding.
        EXPECT_EQ(static_cast<float>(kCache->value(p * kRow + j)), written) << j;
        // Step 1 gets latent0 as its sequence and reads row p; the 1.0 is the one frame already
        // decoded.
        EXPECT_NEAR(drained.frames[1].samples[j], latent0[j] + noise1[j] + written + 1.0f, 1e-4f) << j;
    }
    EXPECT_EQ(drained.frames[0].frameIndex, 0);
    EXPECT_EQ(drained.frames[1].frameIndex, 1);
    EXPECT_EQ(drained.frames[0].utteranceIndex, 0);
}

TEST_F(PocketTtsSessionStateTest, ACacheFilledByTheTextLeavesNoBudgetAndFailsAsExhausted) {
    // The toy's prefill reports a position past the rows it wrote: the text fills the cache.
    testsupport::TempDir constantsRoot;
    const auto files = pockettest::writeToyPackFiles(constantsRoot.path(), {});
    // The bonus must be known before the store is loaded, so the tokens are counted with constants
    // from a pack written to its own directory.
    const std::size_t tokens = tokenCount(PocketTtsConstantsLoader::load(files.languageRoot), "Hello there.");
    pockettest::ToyStateModelOptions stateOptions;
    // The toy adds this to the position it reports: with 12 tokens the bonus is 500 and the text
    // ends at 512.
    stateOptions.newPositionBonus = static_cast<float>(512 - tokens);
    const auto store = loadStore(stateOptions);

    ScopedAppLogTap tap("PocketTtsSession");
    const auto session = PocketTtsSynthesizer::makeStateSession(store, PocketTtsVoiceData{}, kTemperature, kSeed,
                                                                PocketTtsLanguage::english, 512);
    session->enqueue("Hello there.");
    session->enqueue("Never spoken.");
    session->finish();
    const Drained drained = drain(*session);
    EXPECT_TRUE(drained.frames.empty());
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->message(),
              "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended at "
              "position 512, capacity 512");
    // The budget is 0, so the failure comes before any step; the second text is not even
    // prefilled.
    EXPECT_TRUE(calls("generate").empty());
    EXPECT_EQ(calls("prefill").size(), 1u);
    EXPECT_EQ(withPrefix(tap.messages(Level::info), "State KV prefilled to position "),
              (std::vector<std::string>{"State KV prefilled to position 512"}));
}

// Each bad voice must fail with its own message before the engine runs. The cases cover start
// embeddings on both sides of 1024 floats and a prompt one float short of four rows.
TEST_F(PocketTtsSessionStateTest, AClonedVoiceNeedsAWholeStartEmbeddingAndAWholePrompt) {
    const auto store = loadStore();
    struct Case {
        std::string name;
        std::optional<std::vector<float>> bosBeforeVoice;
        PocketTtsVoiceData voice;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no start embedding", std::nullopt, clonedVoice(4, 4 * kRow),
         "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
         "(Coravox #592 fix)."},
        {"short start embedding", std::vector<float>(1000, 0.5f), clonedVoice(4, 4 * kRow),
         "bos_before_voice has 1000 floats, expected 1024"},
        {"long start embedding", std::vector<float>(2048, 0.5f), clonedVoice(4, 4 * kRow),
         "bos_before_voice has 2048 floats, expected 1024"},
        {"short prompt", pockettest::toyBosBeforeVoice(), clonedVoice(4, 4 * kRow - 1),
         "PocketTTS voice prompt has 4095 floats, expected at least 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts calls of both functions, so a voice prefill made before the refusal would show.
        const std::size_t before = log_->calls().size();
        PocketTtsConstantsBundle constants = store->constants();
        constants.bosBeforeVoice = c.bosBeforeVoice;
        ScopedAppLogTap tap("PocketTtsSession");
        const auto session = directSession(*store, std::move(constants), c.voice);
        session->enqueue("Hello there.");
        session->finish();
        const Drained drained = drain(*session);
        EXPECT_TRUE(drained.frames.empty());
        ASSERT_TRUE(drained.error.has_value());
        EXPECT_EQ(drained.error->kind(), PocketTTSError::Kind::processingFailed);
        EXPECT_EQ(drained.error->message(), c.message);
        // Refused before the engine ran anything, and no snapshot was kept.
        EXPECT_EQ(log_->calls().size(), before);
        EXPECT_TRUE(withPrefix(tap.messages(Level::info), "Session state voice snapshot").empty());
    }

    // The same voice with a whole start embedding and prompt is prefilled as five rows.
    PocketTtsConstantsBundle constants = store->constants();
    const auto session = directSession(*store, constants, clonedVoice(4, 4 * kRow));
    session->enqueue("Hello there.");
    session->finish();
    const Drained drained = drain(*session);
    ASSERT_FALSE(drained.error) << drained.error->what();
    // The refused cases logged no calls, so prefill 0 is this voice and prefill 1 the text, which
    // starts at 4 + 1 = 5.
    const auto prefills = calls("prefill");
    ASSERT_EQ(prefills.size(), 2u);
    EXPECT_EQ(prefills[0].validLen, 5.0f);
    EXPECT_EQ(prefills[1].position, 5.0f);
}

// The layer count is checked while the stored cache is converted, before the engine runs; the
// error reaches the reader through frames().
TEST_F(PocketTtsSessionStateTest, AWrongStoredCacheEndsTheSessionWithTheSnapshotError) {
    pockettest::ToyPackOptions packOptions;
    packOptions.voiceSeqLen = 3;
    const auto store = loadStore({}, packOptions);
    PocketTtsVoiceData voice = store->voiceData("alba", context);
    voice.cacheSnapshot->layers.pop_back();
    const auto session =
        PocketTtsSynthesizer::makeStateSession(store, voice, kTemperature, kSeed, PocketTtsLanguage::english, 512);
    session->enqueue("Hello there.");
    session->finish();
    const Drained drained = drain(*session);
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->message(), "voice snapshot layer count 5 != model layer count 6");
    EXPECT_TRUE(log_->calls().empty());
}

// No finish() is needed here: cancel() returns once generation has ended, so the step count read
// after it is final.
TEST_F(PocketTtsSessionStateTest, CancelStopsTheStatefulChunkAfterTheStepUnderWay) {
    const auto store = loadStore();
    const auto session = PocketTtsSynthesizer::makeStateSession(store, PocketTtsVoiceData{}, kTemperature, kSeed,
                                                                PocketTtsLanguage::english, 512);
    session->enqueue("One two three four five six seven eight nine ten.");
    const auto first = session->frames().next();
    ASSERT_TRUE(first.has_value());
    session->cancel();
    const std::size_t steps = calls("generate").size();
    std::vector<AudioFrame> rest;
    while (auto frame = session->frames().next()) rest.push_back(std::move(*frame));
    // The stream ends normally with no frame but those of the steps run; nothing runs after cancel().
    EXPECT_LE(rest.size() + 1, steps);
    EXPECT_EQ(calls("generate").size(), steps);
    session->enqueue("Dropped.");
    // Still the one prefill of the first text: the new text is dropped, and the empty voice needed
    // none.
    EXPECT_EQ(calls("prefill").size(), 1u);
}

}  // namespace pocketsessionstatetest
}  // namespace coravox
