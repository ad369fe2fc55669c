/*
 * Checks the session's threading, ordering and limits with toy models behind the cache-carrying
 * path, plus how a stateful session is made and how it refuses an unsupported system. A rig builds
 * the models and the session; started() launches generation, which speaks queued texts on its own
 * thread while the test reads frames. Hooks run inside flow steps, so a test can enqueue or stop
 * at an exact step. The stream ends through finish(), cancel(), a close or an error, and a test
 * that drains it must have one of these coming.
 */
#include "engine/tts-pocket/pocket_tts_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/system_info.h"
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using PocketTtsSynthesizer::AudioFrame;
using pockettest::ToyStepInfo;

// "▁two" (id 0) and "▁words" (id 1) are whole pieces (a chunk's first letter is capitalised, so
// "▁Two" comes as "▁", "T", "w", "o"); row n of the table holds n + 1.
PocketTtsConstantsBundle pocketSessionConstants() {
    // The scores make whole pieces win: "▁two" costs 1, while "▁", "t", "w", "o" cost 3 + 3 * 4 =
    // 15. The single letters let the capitalised word be encoded as well.
    const auto bytes = spmtest::modelBytes({{"\u2581two", -1.0f, 1},
                                            {"\u2581words", -1.0f, 1},
                                            {"\u2581", -3.0f, 1},
                                            {"s", -4.0f, 1},
                                            {"w", -4.0f, 1},
                                            {"o", -4.0f, 1},
                                            {"r", -4.0f, 1},
                                            {"d", -4.0f, 1},
                                            {"t", -4.0f, 1},
                                            {"T", -4.0f, 1},
                                            {".", -4.0f, 1}});
    std::vector<float> bos(32);
    for (std::size_t i = 0; i < bos.size(); ++i) bos[i] = 0.25f + static_cast<float>(i);
    std::vector<float> table;
    // One row per piece of the model above; a piece added there needs a row here.
    for (int row = 0; row < 11; ++row) table.insert(table.end(), 1024, static_cast<float>(row + 1));
    return PocketTtsConstantsBundle{std::move(bos), std::move(table), SentencePieceTokenizer(bytes),
                                    std::vector<float>(1024, 0.75f)};
}

struct PocketSessionSetup {
    // Null: never the end of speech.
    std::function<float(const ToyStepInfo&)> eos = nullptr;
    std::int64_t voicePosition = 3;
    // True feeds a text's rows in one call, false one row per call.
    bool useCondPrefill = true;
    std::uint64_t seed = 7;
    std::int64_t maxTokensPerChunk = 512;
};

struct PocketSessionRun {
    std::vector<AudioFrame> frames = {};
    std::exception_ptr error = nullptr;
};

// The session over the stand-ins: conditioning and step models that echo the cache (positions
// advance by the rows fed), a flow decoder whose latent is its noise, a Mimi decoder whose samples
// show the latent. `onStep` runs inside every flow step, on the generation thread.
class PocketSessionRig {
public:
    // Builds the models once, and make() hands the same ones to each session. The step model keeps
    // a pointer to this rig, so the rig must stay in place and outlive a session that runs.
    explicit PocketSessionRig(PocketSessionSetup setup) : setup_(std::move(setup)) {
        cacheOptions_.layers = 2;
        // The conditioning and prefill models share this log while flow steps have their own, so a
        // test can count either without filtering.
        cacheOptions_.log = condLog;
        condModel_ = pockettest::makeToyCondStepModel(cacheOptions_);
        prefillModel_ = pockettest::makeToyCondPrefillModel(cacheOptions_);
        auto stepOptions = cacheOptions_;
        stepOptions.log = stepLog;
        stepOptions.eosLogit = [this](const ToyStepInfo& info) {
            // Looked up at each step, so a test may set the hook after started(), as long as it
            // does so before the first enqueue(): the generation thread reads it without a lock.
            if (onStep) onStep(info);
            return setup_.eos ? setup_.eos(info) : -10.0f;
        };
        stepModel_ = pockettest::makeToyFlowLMStepModel(stepOptions);
        pockettest::ToyFlowDecoderOptions flowOptions;
        flowOptions.noiseWeight = 1.0f;
        flowModel_ = pockettest::makeToyFlowDecoder(flowOptions);
        mimiModel_ = pockettest::makeToyMimiDecoder();
        for (const auto& state : pockettest::toyMimiStates()) {
            mimiKeys_.stateMapping.push_back({state.input, state.output});
            mimiKeys_.stateShapes[state.input] = state.shape;
        }
        mimiKeys_.audioOutput = "audio_pcm";
    }

    // An empty cache whose counters claim the voice's rows: each layer has its own counter and all
    // are set alike. No row values are filled in here, as the tests look at positions.
    PocketTtsSynthesizer::KVCacheState voiceCache(std::int64_t position) const {
        auto cache = PocketTtsSynthesizer::emptyKVState(cacheOptions_.layers, false);
        for (auto& counter : cache.positions) counter.dataAs<float>()[0] = static_cast<float>(position);
        return cache;
    }

    // Made, not started.
    std::shared_ptr<PocketTtsSession> make() const {
        auto constants = pocketSessionConstants();
        auto bos = PocketTtsSynthesizer::bosEmbeddingArray(constants.bosEmbedding);
        // An empty directory: the starting Mimi state then has just the shapes in mimiKeys_ to go
        // by.
        testsupport::TempDir noStateFiles;
        auto mimiState = PocketTtsSynthesizer::initialMimiState(noStateFiles.path(), mimiKeys_);
        return PocketTtsSession::makeIO(
            0.7f, voiceCache(setup_.voicePosition), std::move(mimiState), std::move(constants), condModel_,
            prefillModel_, setup_.useCondPrefill, stepModel_, flowModel_, mimiModel_,
            pockettest::toyCacheLayerKeys(cacheOptions_, false), pockettest::toyCacheLayerKeys(cacheOptions_, false),
            pockettest::toyCacheLayerKeys(cacheOptions_, true), mimiKeys_, std::move(bos), setup_.seed,
            PocketTtsLanguage::english, setup_.maxTokensPerChunk);
    }

    std::shared_ptr<PocketTtsSession> started() const {
        auto session = make();
        session->start();
        return session;
    }

    std::function<void(const ToyStepInfo&)> onStep = nullptr;
    std::shared_ptr<pockettest::ToyCacheLog> condLog = std::make_shared<pockettest::ToyCacheLog>();
    std::shared_ptr<pockettest::ToyCacheLog> stepLog = std::make_shared<pockettest::ToyCacheLog>();

private:
    PocketSessionSetup setup_;
    pockettest::ToyCacheModelOptions cacheOptions_;
    std::shared_ptr<testsupport::SyntheticModel> condModel_, prefillModel_, stepModel_, flowModel_, mimiModel_;
    PocketTtsMimiKeys mimiKeys_;
};

// Blocks until the stream ends, so something must finish, cancel or fail the session. Frames
// received before an error stay in the result.
PocketSessionRun pocketSessionDrain(PocketTtsSession& session) {
    PocketSessionRun run;
    try {
        while (auto frame = session.frames().next()) run.frames.push_back(std::move(*frame));
    } catch (...) {
        run.error = std::current_exception();
    }
    return run;
}

// A stored exception is read by throwing it again. Null gives an empty string, so a comparison
// with an expected message fails when there was no error.
std::string pocketSessionErrorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::vector<std::string> pocketSessionLines(const ScopedAppLogTap& tap) {
    std::vector<std::string> lines;
    for (const auto& line : tap.lines()) {
        EXPECT_EQ(line.level, AppLogger::Level::info);
        lines.push_back(line.message);
    }
    return lines;
}

// Holds the flow step of `callIndex` until the session is asked to stop, so that a stop lands
// while that frame's step runs. `reached` is set on entry.
struct PocketStepGate {
    // Steps count from 0, so 2 holds the third step, after two whole frames.
    std::int64_t callIndex = 2;
    // A promise can be set once, so a gate serves one session with one matching step.
    std::promise<void> reached;
    std::atomic<bool> timedOut = false;
    // Atomic because the test thread stores it while the generation thread runs. It must be set
    // before the first enqueue(), since hold() uses it without a null check.
    std::atomic<PocketTtsSession*> session = nullptr;

    void hold(const ToyStepInfo& info) {
        if (info.callIndex != callIndex) return;
        reached.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waiting for the flag rather than for a time puts the stop inside the step on a slow
        // machine too. After five seconds it gives up, so a lost stop fails the test instead of
        // hanging it.
        while (!session.load()->stopRequested()) {
            if (std::chrono::steady_clock::now() > deadline) {
                timedOut = true;
                return;
            }
            std::this_thread::yield();
        }
    }
};

// "two words." is one short whole-sentence chunk: padded, so 3 extra frames. With the end of
// speech at step 3 it gives frames 0 ... 7.
constexpr std::string_view pocketSessionText = "two words.";

// Queues a second text from inside the first one's step, among blank texts, and expects both in
// order on one stream.
TEST(PocketTtsSessionTest, TextsAreSpokenInTurnWithTheirUtteranceIndex) {
    PocketSessionSetup setup;
    setup.eos = pockettest::toyEosAtChunkStep(3);
    PocketSessionRig rig(setup);
    ScopedAppLogTap tap("PocketTtsSession");
    auto session = rig.started();
    // B arrives while A is being spoken.
    rig.onStep = [&](const ToyStepInfo& info) {
        if (info.callIndex == 1) {
            // Runs on the generation thread itself, so enqueue() and finish() must not wait for
            // that thread.
            session->enqueue(" \n\t");
            session->enqueue("two words.");
            // B is queued already, so finish() ends the stream after it rather than at once.
            session->finish();
        }
    };
    session->enqueue("  \n ");
    session->enqueue(std::string(pocketSessionText));
    const auto run = pocketSessionDrain(*session);

    EXPECT_EQ(run.error, nullptr);
    ASSERT_EQ(run.frames.size(), 16u);
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const auto& frame = run.frames[i];
        // Eight frames per text. The blank texts take no utterance index, so B is 1 although it
        // was the fourth text enqueued.
        EXPECT_EQ(frame.utteranceIndex, std::optional<std::int64_t>(i < 8 ? 0 : 1)) << i;
        EXPECT_EQ(frame.frameIndex, static_cast<std::int64_t>(i % 8)) << i;
        EXPECT_EQ(frame.chunkIndex, 0) << i;
        EXPECT_EQ(frame.chunkCount, 1) << i;
        EXPECT_EQ(frame.samples.size(), 1920u) << i;
    }

    // Blank texts leave no line; the first chunk is chunk 0 in the logs.
    const auto lines = pocketSessionLines(tap);
    // Three lines per text. B's enqueued line is expected after A's end, though B was queued
    // during A's steps: the line is written when a text's turn comes.
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t utterance = 0; utterance < 2; ++utterance) {
        EXPECT_EQ(lines[utterance * 3], "Session enqueued 'two words.', 1 chunk(s)");
        EXPECT_EQ(lines[utterance * 3 + 1], "Session chunk 0: '        Two words.'");
        EXPECT_EQ(lines[utterance * 3 + 2], "Session chunk 0 EOS at step 3");
    }
}

// Conditioning a text must not change the kept voice cache, with either way of feeding rows.
// Otherwise the second text would start past 40.
TEST(PocketTtsSessionTest, EveryChunkStartsFromTheVoiceAsConditionedOnce) {
    for (const bool prefill : {true, false}) {
        SCOPED_TRACE(prefill ? "prefill" : "row by row");
        PocketSessionSetup setup;
        setup.eos = pockettest::toyEosAtChunkStep(0);
        setup.voicePosition = 40;
        setup.useCondPrefill = prefill;
        PocketSessionRig rig(setup);
        auto session = rig.started();
        session->enqueue("two words.");
        session->enqueue("two words.");
        session->finish();
        const auto run = pocketSessionDrain(*session);
        EXPECT_EQ(run.error, nullptr);

        // Each utterance conditions only its own text, on a copy starting at the voice's end.
        const auto calls = rig.condLog->calls();
        std::vector<std::int64_t> positions;
        for (const auto& call : calls) positions.push_back(call.position);
        // One call covers a text with prefill; row by row there is a call per token, and equal
        // texts make equal halves.
        const auto perText = prefill ? std::size_t{1} : calls.size() / 2;
        ASSERT_EQ(calls.size(), perText * 2);
        EXPECT_EQ(positions[0], 40);
        EXPECT_EQ(positions[perText], 40);
        if (prefill) {
            EXPECT_GT(calls[0].validLen.value_or(0), 0);
        }

        // The first flow step of each text sits right after the voice and the text.
        const auto steps = rig.stepLog->calls();
        ASSERT_FALSE(steps.empty());
        // With prefill the text's length is the valid length of the one call, otherwise the number
        // of calls. A text of 12 rows puts the first step at 52.
        EXPECT_EQ(steps.front().position, 40 + static_cast<std::int64_t>(prefill ? *calls[0].validLen : perText));
    }
}

// With nothing queued, a finished session ends normally: no step, no error and no log line.
TEST(PocketTtsSessionTest, FinishRightAfterMakingEndsFramesAtOnce) {
    PocketSessionRig rig(PocketSessionSetup{});
    ScopedAppLogTap tap("PocketTtsSession");
    auto session = rig.started();
    session->finish();
    const auto run = pocketSessionDrain(*session);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.error, nullptr);
    EXPECT_EQ(rig.stepLog->size(), 0u);
    EXPECT_TRUE(tap.lines().empty());
}

// The gate keeps step 2 open until cancel() has raised the stop flag, which shows that cancel()
// waits for the running step.
TEST(PocketTtsSessionTest, CancelMidChunkReturnsAfterTheThreadEndedAndDropsLaterTexts) {
    PocketSessionRig rig(PocketSessionSetup{});
    PocketStepGate gate;
    rig.onStep = [&](const ToyStepInfo& info) { gate.hold(info); };
    auto session = rig.started();
    gate.session = session.get();
    session->enqueue(std::string(pocketSessionText));
    session->enqueue(std::string(pocketSessionText));
    gate.reached.get_future().wait();

    session->cancel();
    // The generation thread has let go of the session: it has ended.
    EXPECT_EQ(session.use_count(), 1);
    EXPECT_FALSE(gate.timedOut);
    // Neither a late text nor a second cancel() changes anything: the stream below still ends
    // after three frames.
    session->enqueue(std::string(pocketSessionText));
    session->cancel();

    const auto run = pocketSessionDrain(*session);
    EXPECT_EQ(run.error, nullptr);
    // The frame whose step was running is the last one.
    ASSERT_EQ(run.frames.size(), 3u);
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(run.frames[static_cast<std::size_t>(i)].frameIndex, i);
    EXPECT_EQ(rig.stepLog->size(), 3u);
}

TEST(PocketTtsSessionTest, AConsumerThatStopsReadingCancelsTheSession) {
    // The rig and the gate are declared before the session, so they are destroyed after it and the
    // hook's references stay valid while generation runs.
    PocketSessionRig rig(PocketSessionSetup{});
    PocketStepGate gate;
    rig.onStep = [&](const ToyStepInfo& info) { gate.hold(info); };
    auto session = rig.started();
    gate.session = session.get();
    session->enqueue(std::string(pocketSessionText));
    session->enqueue(std::string(pocketSessionText));
    gate.reached.get_future().wait();

    session->frames().close();
    EXPECT_TRUE(session->stopRequested());
    // Waits for the cancellation the close started (it may have ended already).
    session->cancel();
    EXPECT_FALSE(gate.timedOut);
    session->enqueue(std::string(pocketSessionText));
    session.reset();
    // The held step was the last: the rest of the first text and both later ones ran none.
    EXPECT_EQ(rig.stepLog->size(), 3u);
}

TEST(PocketTtsSessionTest, DroppingTheSessionWhileTheConsumerLeavesJoinsEveryThread) {
    // The close's cancellation thread may outlive the caller's hold: the session's last holder
    // then joins it, whichever thread that is.
    for (int round = 0; round < 20; ++round) {
        PocketSessionRig rig(PocketSessionSetup{});
        auto session = rig.started();
        session->enqueue(std::string(pocketSessionText));
        session->frames().close();
        // Watches the session without holding it, so expiry shows that the last owner has gone.
        // The wait below also keeps the rig alive while the session's threads may still use its
        // models.
        std::weak_ptr<PocketTtsSession> weak = session;
        session.reset();
        // Whatever still holds it (the generation or the cancellation thread) lets go by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_TRUE(weak.expired());
    }
}

TEST(PocketTtsSessionTest, TokenLimitIsReducedByTheVoice) {
    struct Case {
        std::int64_t voicePosition;
        std::int64_t requested;
        std::int64_t expected;
    };
    // The limit is the smaller of the request and 512 - voice - 1: a voice of 200 leaves 311, one
    // of 510 leaves 1, and a request of 20 beside a voice of 3 stays 20.
    for (const Case& c : {Case{200, 512, 311}, Case{0, 512, 511}, Case{3, 20, 20}, Case{510, 512, 1}}) {
        PocketSessionSetup setup;
        setup.voicePosition = c.voicePosition;
        setup.maxTokensPerChunk = c.requested;
        // The rig is a temporary and is gone after this line, while the step model still points to
        // it, so this session must not be started.
        const auto session = PocketSessionRig(setup).make();
        EXPECT_EQ(session->maxTokensPerChunk(), c.expected) << c.voicePosition;
        EXPECT_EQ(session->voiceCachePosition(), c.voicePosition);
    }

    // The stateful session counts the voice from its prompt: 199 rows and the start embedding.
    PocketTtsVoiceData voice;
    voice.promptLength = 199;
    // 199 + 1 = 200 positions, so 512 - 200 - 1 = 311, as in the first case above. Empty models
    // will do, as the session is not started.
    const auto state = PocketTtsSession::makeAneState(
        0.7f, PocketTtsStateModels{}, voice, PocketTtsSynthesizer::MimiState{}, pocketSessionConstants(), nullptr,
        PocketTtsMimiKeys{}, PocketTtsSynthesizer::bosEmbeddingArray(std::vector<float>(32, 0.0f)), 1,
        PocketTtsLanguage::english, 512);
    EXPECT_EQ(state->maxTokensPerChunk(), 311);
    EXPECT_EQ(state->voiceCachePosition(), 200);
}

TEST(PocketTtsSessionTest, InitialisersRejectWhatLeavesNoRoom) {
    struct Case {
        std::int64_t voicePosition;
        std::int64_t requested;
        std::string message;
    };
    // A request of 0 is refused for itself; a voice at 511 leaves 512 - 511 - 1 = 0 tokens however
    // many are asked for.
    for (const Case& c : {Case{3, 0, "Processing failed: PocketTTS maxTokensPerChunk must be greater than zero"},
                          Case{511, 512, "Processing failed: PocketTTS voice conditioning uses 511 of 512"}}) {
        PocketSessionSetup setup;
        setup.voicePosition = c.voicePosition;
        setup.maxTokensPerChunk = c.requested;
        PocketSessionRig rig(setup);
        try {
            (void)rig.make();
            ADD_FAILURE() << "no error for " << c.requested;
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }

    PocketTtsVoiceData voice;
    voice.promptLength = 3;
    EXPECT_THROW((void)PocketTtsSession::makeAneState(
                     0.7f, PocketTtsStateModels{}, voice, PocketTtsSynthesizer::MimiState{},
                     pocketSessionConstants(), nullptr, PocketTtsMimiKeys{},
                     PocketTtsSynthesizer::bosEmbeddingArray(std::vector<float>(32, 0.0f)), 1,
                     PocketTtsLanguage::english, 0),
                 PocketTTSError);
}

TEST(PocketTtsSessionTest, AChunkErrorEndsFramesAndNoLaterTextIsSpoken) {
    // The voice leaves a few positions: the chunk runs out of cache before its end of speech.
    PocketSessionSetup setup;
    // 17 of 512 positions remain for text and speech, and no end of speech comes, so the cache
    // runs out during the steps rather than before the first one.
    setup.voicePosition = 495;
    PocketSessionRig rig(setup);
    ScopedAppLogTap tap("PocketTtsSession");
    auto session = rig.started();
    session->enqueue(std::string(pocketSessionText));
    session->enqueue(std::string(pocketSessionText));
    const auto run = pocketSessionDrain(*session);
    session->enqueue(std::string(pocketSessionText));
    session->cancel();

    const auto text = pocketSessionErrorText(run.error);
    EXPECT_EQ(text.rfind("Processing failed: PocketTTS generation exhausted the KV cache before completing the text: "
                         "conditioning ended at position ",
                         0),
              0u)
        << text;
    const auto steps = rig.stepLog->size();
    EXPECT_GT(steps, 0u);
    // Each step run gave its frame before the error was raised.
    EXPECT_EQ(run.frames.size(), steps);
    std::size_t enqueued = 0;
    for (const auto& line : pocketSessionLines(tap)) enqueued += line.rfind("Session enqueued ", 0) == 0 ? 1 : 0;
    // Just the first text reached its turn; the one waiting behind it was dropped.
    EXPECT_EQ(enqueued, 1u);
}

TEST(PocketTtsSessionTest, TheSameSeedGivesTheSameFramesAcrossTexts) {
    const auto speak = [](std::uint64_t seed) {
        PocketSessionSetup setup;
        setup.eos = pockettest::toyEosAtChunkStep(2);
        setup.seed = seed;
        PocketSessionRig rig(setup);
        auto session = rig.started();
        session->enqueue("two words.");
        session->enqueue("two words.");
        session->finish();
        auto run = pocketSessionDrain(*session);
        EXPECT_EQ(run.error, nullptr);
        std::vector<std::vector<float>> samples;
        for (auto& frame : run.frames) samples.push_back(std::move(frame.samples));
        return samples;
    };
    const auto first = speak(7);
    // An end of speech at step 2 gives seven frames per text, so two texts give 14.
    ASSERT_EQ(first.size(), 14u);
    EXPECT_EQ(speak(7), first);
    EXPECT_NE(speak(8), first);
    // The noise runs on into the second text rather than starting again: frame k's samples are
    // its latent plus the k frames the decoder has seen.
    const auto latent = [&](std::size_t k) {
        std::vector<float> values(first[k].begin(), first[k].begin() + 32);
        for (auto& v : values) v -= static_cast<float>(k);
        return values;
    };
    // Frame 7 is the first of the second text. With restarted noise its latent would equal that of
    // frame 0.
    EXPECT_NE(latent(7), latent(0));
}

// Making and starting succeed without the runtime; the refusal happens during generation and
// reaches the reader as the stream's error.
TEST(PocketTtsSessionTest, TheStatefulPathNeedsAStatefulRuntime) {
    SystemInfo::Capabilities old = SystemInfo::capabilities();
    old.macOS15OrLater = false;
    // Holds until the end of the test, longer than the session declared after it, so the lowered
    // capabilities stay in force while the session exists.
    const SystemInfo::ScopedCapabilities gate(old);
    PocketTtsVoiceData voice;
    voice.promptLength = 3;
    auto session = PocketTtsSession::makeAneState(
        0.7f, PocketTtsStateModels{}, voice, PocketTtsSynthesizer::MimiState{}, pocketSessionConstants(), nullptr,
        PocketTtsMimiKeys{}, PocketTtsSynthesizer::bosEmbeddingArray(std::vector<float>(32, 0.0f)), 1,
        PocketTtsLanguage::english, 512);
    session->start();
    session->enqueue(std::string(pocketSessionText));
    const auto run = pocketSessionDrain(*session);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(pocketSessionErrorText(run.error),
              "Processing failed: PocketTTS `.aneState` placement requires a model runtime with stateful predictions");
}

}  // namespace
}  // namespace coravox
