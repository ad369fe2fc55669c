/*
 * Checks the stateful session factory, and the synthesizer entries beside it, with toy models in
 * place of real ones. The fixture writes a toy pack into a temporary folder, loads a store that
 * counts its reads, and passes it to the factory while a scoped record decides whether the runtime
 * counts as stateful. Errors are then compared by kind and message, the read count shows how early
 * a refusal came, and spoken frames are drained and compared sample by sample.
 */
#include "engine/tts-pocket/pocket_tts_state_session_factory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/system/system_info.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_session.h"
#include "engine/tts-pocket/pocket_tts_synthesizer.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_state_model.h"
#include "platform/files/file_access.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace pocketstatefactorytest {

namespace fs = std::filesystem;
using PocketTtsSynthesizer::AudioFrame;
using PocketTtsSynthesizer::makeStateSession;
using testsupport::thrownBy;

// Starts from the current record and changes one flag, so the other capabilities stay as they are.
// The caller must keep the ScopedCapabilities built from it in a named local for as long as the
// setting is needed.
SystemInfo::Capabilities statefulRuntime(bool available) {
    SystemInfo::Capabilities record = SystemInfo::capabilities();
    record.macOS15OrLater = available;
    return record;
}

// Counts the reads of the store's overridable accessors.
class PocketCountingStore : public PocketTtsModelStore {
public:
    using PocketTtsModelStore::PocketTtsModelStore;

    // Together with mimiDecoder and repoDir this covers three of the five accessors the factory
    // calls. It reads constants first, so a count of zero shows that it stopped before touching
    // the store.
    PocketTtsConstantsBundle constants() const override {
        ++reads;
        return PocketTtsModelStore::constants();
    }
    ModelPtr mimiDecoder() const override {
        ++reads;
        return PocketTtsModelStore::mimiDecoder();
    }
    fs::path repoDir() const override {
        ++reads;
        return PocketTtsModelStore::repoDir();
    }

    // Mutable because the accessors are const, and atomic so that a read from another thread would
    // be counted without a data race.
    mutable std::atomic<int> reads = 0;
};

// Speaks one text and collects its frames. finish comes before the loop because the loop ends only
// when the stream does, and a session still open for more text would have no reason to end it.
std::vector<AudioFrame> spokenFrames(PocketTtsSession& session, const std::string& text) {
    session.enqueue(text);
    session.finish();
    std::vector<AudioFrame> frames;
    while (auto frame = session.frames().next()) frames.push_back(std::move(*frame));
    return frames;
}

class PocketTtsStateSessionFactoryTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Makes a store on a pack of its own. For the stateful placement the bundle and decoder
    // factories are replaced by the logging toys; the other placements keep the toy pack's
    // defaults.
    std::shared_ptr<PocketCountingStore> store(PocketTtsModelPlacement placement, bool load) {
        pockettest::ToyPackOptions options;
        options.placement = placement;
        if (placement == PocketTtsModelPlacement::aneState) {
            pockettest::ToyStateModelOptions stateOptions;
            // The toy must have as many layers as the language's model, since the session takes
            // its layer count from there and not from the toy's default.
            stateOptions.layers = transformerLayers(PocketTtsLanguage::english);
            // Speech ends after a few frames, before the toy's latent leaves the float16 range.
            stateOptions.eosAfterSteps = 3;
            // A lambda can't capture a member by itself, so the pointer is copied to a local
            // first. The factory then shares ownership of the log.
            auto log = log_;
            options.factories["pocket_state.mlmodelc"] =
                [stateOptions, log](const platform::ml::ModelConfiguration& configuration)
                -> std::shared_ptr<platform::ml::Model> {
                // One bundle serves both functions, and the requested function name picks the
                // model. Both toys get the same options and log.
                if (configuration.functionName == "prefill") {
                    return pockettest::makeToyPrefillModel(stateOptions, log, configuration);
                }
                return pockettest::makeToyGenerateModel(stateOptions, log, configuration);
            };
            options.factories["mimi_decoder.mlmodelc"] = [](const platform::ml::ModelConfiguration&)
                -> std::shared_ptr<platform::ml::Model> { return pockettest::makeToyMimiDecoder(); };
        }
        // Each store its own models root, so that bundles of two placements never share a location.
        const fs::path& root = roots_.emplace_back(std::make_unique<testsupport::TempDir>())->path();
        pockettest::makeToyPack(registry_, root, options);
        auto made = std::make_shared<PocketCountingStore>(PocketTtsLanguage::english, root,
                                                          PocketTtsPrecision::fp16, placement,
                                                          PocketTtsComputeUnits::defaultUnits());
        if (load) made->loadIfNeeded(context);
        // Loading may itself go through the counted accessors, so the count starts again from zero
        // here.
        made->reads = 0;
        return made;
    }

    // Keeps the folders alive until the test ends. Each TempDir sits behind its own pointer, so it
    // stays where it is when the vector grows.
    std::vector<std::unique_ptr<testsupport::TempDir>> roots_;
    testsupport::SyntheticModelRegistry registry_;
    std::shared_ptr<pockettest::ToyStateLog> log_ = std::make_shared<pockettest::ToyStateLog>();
};

// A null store is reported whether or not the runtime is stateful, so that check comes first. With
// a loaded store the runtime message follows, and the store must not have been read by then.
TEST_F(PocketTtsStateSessionFactoryTest, TheStoreAndTheRuntimeAreCheckedBeforeAnythingIsRead) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        const SystemInfo::ScopedCapabilities gate(statefulRuntime(available));
        const auto error = thrownBy<PocketTTSError>(
            [] { makeStateSession(nullptr, PocketTtsVoiceData{}, 0.7f, 1, PocketTtsLanguage::english, 512); });
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
        EXPECT_EQ(error.message(), "PocketTtsSynthesizer requires a model store context.");
    }

    // The lambda confines the stateful setting to the loading: its gate is gone before the next
    // one, which switches the capability off, is made.
    const auto loaded = [&] {
        const SystemInfo::ScopedCapabilities gate(statefulRuntime(true));
        return store(PocketTtsModelPlacement::aneState, true);
    }();
    const SystemInfo::ScopedCapabilities gate(statefulRuntime(false));
    const auto error = thrownBy<PocketTTSError>(
        [&] { makeStateSession(loaded, PocketTtsVoiceData{}, 0.7f, 1, PocketTtsLanguage::english, 512); });
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
    EXPECT_EQ(error.message(),
              "PocketTTS `.aneState` placement requires a model runtime with stateful predictions and multifunction "
              "models.");
    EXPECT_EQ(loaded->reads, 0);
}

// Three entries share one rule and must apply it before reading the store. The store is loaded and
// the runtime stateful, so the temperature is the only thing left to refuse.
TEST_F(PocketTtsStateSessionFactoryTest, ATemperatureNotFiniteOrBelowZeroIsRefusedByEveryEntryBeforeAnyRead) {
    const SystemInfo::ScopedCapabilities gate(statefulRuntime(true));
    const auto stateful = store(PocketTtsModelPlacement::aneState, true);
    using Entry = std::function<void(float)>;
    const std::vector<std::pair<const char*, Entry>> entries = {
        {"state session",
         [&](float t) { makeStateSession(stateful, PocketTtsVoiceData{}, t, 1, PocketTtsLanguage::english, 512); }},
        {"session",
         [&](float t) { PocketTtsSynthesizer::makeSession(stateful, PocketTtsVoiceData{}, t, 1, PocketTtsLanguage::english); }},
        {"streaming synthesis",
         [&](float t) {
             PocketTtsSynthesizer::synthesizeStreaming(stateful, "Hello there.", PocketTtsVoiceData{}, t, 1, 512,
                                                       PocketTtsLanguage::english);
         }},
    };
    for (const auto& [name, entry] : entries) {
        for (const float temperature : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                        -0.5f}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(temperature));
            try {
                entry(temperature);
                // Reached only when the entry returned without throwing.
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& error) {
                // rfind with position 0 matches at the very start or not at all, so this is a
                // prefix test and the rest of the message may vary.
                EXPECT_EQ(std::string(error.what()).rfind("PocketTTS temperature must be a finite number of at least 0", 0),
                          0u)
                    << error.what();
            }
        }
    }
    EXPECT_EQ(stateful->reads, 0);
    EXPECT_TRUE(log_->calls().empty());
    // 0 is a temperature: the noise is then all zeros.
    makeStateSession(stateful, PocketTtsVoiceData{}, 0.0f, 1, PocketTtsLanguage::english, 512)->cancel();
}

// Passes the factory's own checks each time, so that the error comes from further in: from the
// store when it has no state models, and from the session when the token budget is zero.
TEST_F(PocketTtsStateSessionFactoryTest, TheStoresErrorsAndTheBudgetRulesPassThrough) {
    const SystemInfo::ScopedCapabilities gate(statefulRuntime(true));
    // Constants loaded, but no stateful bundle: the store of another placement.
    const auto other = store(PocketTtsModelPlacement::gpu, true);
    auto error = thrownBy<PocketTTSError>(
        [&] { makeStateSession(other, PocketTtsVoiceData{}, 0.7f, 1, PocketTtsLanguage::english, 512); });
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
    EXPECT_EQ(error.message(), "PocketTTS state models not loaded");

    const auto stateful = store(PocketTtsModelPlacement::aneState, true);
    error = thrownBy<PocketTTSError>(
        [&] { makeStateSession(stateful, PocketTtsVoiceData{}, 0.7f, 1, PocketTtsLanguage::english, 0); });
    EXPECT_EQ(error.message(), "PocketTTS maxTokensPerChunk must be greater than zero");
    PocketTtsVoiceData farVoice;
    // A 199-row prompt puts the voice's cache position at 200. Of the 512 positions 312 are then
    // left, and the requested 512 tokens are lowered to 311, one below that.
    farVoice.promptLength = 199;
    farVoice.audioPrompt.resize(199 * 1024);
    const auto session = makeStateSession(stateful, farVoice, 0.7f, 1, PocketTtsLanguage::english, 512);
    EXPECT_EQ(session->voiceCachePosition(), 200);
    EXPECT_EQ(session->maxTokensPerChunk(), 311);
    session->cancel();
    // The position and the budget are known without a single prediction, since nothing was
    // enqueued.
    EXPECT_TRUE(log_->calls().empty());
}

// Text without anything to say must give an empty result and not an error, on all three
// placements.
TEST_F(PocketTtsStateSessionFactoryTest, BlankTextGivesNoFramesOnEveryPlacement) {
    const SystemInfo::ScopedCapabilities gate(statefulRuntime(true));
    for (const PocketTtsModelPlacement placement :
         {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::ane, PocketTtsModelPlacement::aneState}) {
        SCOPED_TRACE(std::string(rawValue(placement)));
        const auto loaded = store(placement, true);
        PocketTtsVoiceData voice = loaded->voiceData("alba");
        // The last string ends in a no-break space, which isn't ASCII, so a test for plain ASCII
        // blanks alone wouldn't find it empty.
        for (std::string_view blank : {"", "   ", "\n\t \u00A0"}) {
            SCOPED_TRACE("'" + std::string(blank) + "'");
            const PocketTtsSynthesizer::SynthesisResult result = PocketTtsSynthesizer::synthesize(
                loaded, blank, voice, 0.7f, 1, false, PocketTtsConstants::maxTokensPerChunk, PocketTtsLanguage::english);
            EXPECT_EQ(result.frameCount, 0);
            EXPECT_TRUE(result.samples.empty());
        }
        // Something to say still speaks.
        const PocketTtsSynthesizer::SynthesisResult spoken = PocketTtsSynthesizer::synthesize(
            loaded, "Hello there.", voice, 0.7f, 1, false, PocketTtsConstants::maxTokensPerChunk,
            PocketTtsLanguage::english);
        // Guards the checks above: without it, a store that couldn't speak at all would pass them
        // too.
        EXPECT_GT(spoken.frameCount, 0);
    }
}

// The temperature has to be above zero here, because at 0 the noise is all zeros and no seed could
// make a difference.
TEST_F(PocketTtsStateSessionFactoryTest, TheSeedDecidesTheNoise) {
    const SystemInfo::ScopedCapabilities gate(statefulRuntime(true));
    const auto stateful = store(PocketTtsModelPlacement::aneState, true);
    // Opens a new session for each call, so no decoder or cache state carries over and the seed is
    // the only thing that varies.
    const auto speak = [&](std::optional<std::uint64_t> seed) {
        const auto session = makeStateSession(stateful, PocketTtsVoiceData{}, 0.7f, seed, PocketTtsLanguage::english, 512);
        return spokenFrames(*session, "Hello there.");
    };
    const std::vector<AudioFrame> first = speak(7);
    // Two empty lists would compare equal and make the next check meaningless.
    ASSERT_FALSE(first.empty());
    const auto samples = [](const std::vector<AudioFrame>& frames) {
        std::vector<std::vector<float>> all;
        for (const AudioFrame& frame : frames) all.push_back(frame.samples);
        return all;
    };
    EXPECT_EQ(samples(speak(7)), samples(first));
    EXPECT_NE(samples(speak(8)), samples(first));
    // Without a seed every call draws its own.
    EXPECT_NE(samples(speak(std::nullopt)), samples(speak(std::nullopt)));
}

// The decoder's starting state is read from the pack folder for each session, so files written
// after the store was loaded still take effect. The seed stays at 3 throughout, which leaves the
// files as the only cause of a difference.
TEST_F(PocketTtsStateSessionFactoryTest, TheMimiStateStartsFromThePacksFilesWhereTheyFit) {
    const SystemInfo::ScopedCapabilities gate(statefulRuntime(true));
    const auto stateful = store(PocketTtsModelPlacement::aneState, true);
    const auto speak = [&] {
        const auto session = makeStateSession(stateful, PocketTtsVoiceData{}, 0.7f, 3, PocketTtsLanguage::english, 512);
        return spokenFrames(*session, "Hello there.");
    };
    // No init-state folder at all.
    const std::vector<AudioFrame> fromZeros = speak();
    ASSERT_FALSE(fromZeros.empty());

    const fs::path folder = stateful->repoDir() / "constants_bin" / "mimi_init_state";
    fs::create_directories(folder);
    const std::vector<pockettest::ToyMimiState> states = pockettest::toyMimiStates();
    // A wrongly sized file counts as missing.
    platform::writeFileAtomically(folder / (states.front().input + ".bin"), std::string(7, '\0'));
    const std::vector<AudioFrame> wrongSize = speak();
    // The sizes are asserted first because front() on an empty vector would be undefined.
    ASSERT_EQ(wrongSize.size(), fromZeros.size());
    EXPECT_EQ(wrongSize.front().samples, fromZeros.front().samples);

    // The first state input (one element) starting at 5 shifts every sample of the toy decoder by 5.
    const float five = 5.0f;
    // Writes the float's four bytes in the machine's own order, without a header; for a
    // one-element state that is exactly the expected size.
    platform::writeFileAtomically(folder / (states.front().input + ".bin"),
                                  std::string(reinterpret_cast<const char*>(&five), sizeof five));
    const std::vector<AudioFrame> fromFile = speak();
    ASSERT_EQ(fromFile.size(), fromZeros.size());
    for (std::size_t j = 0; j < 64; ++j) {
        // Compares with a small tolerance, since adding 5 in float can round the last bits
        // differently from the toy's own sum.
        EXPECT_FLOAT_EQ(fromFile.front().samples[j], fromZeros.front().samples[j] + 5.0f) << j;
    }
}

}  // namespace pocketstatefactorytest
}  // namespace coravox
