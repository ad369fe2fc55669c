/*
 * Drives the streaming manager through process, appendAudio, decodeChunk and finish with scripted
 * models in place of real ones, so each expected text, timing and counter can be worked out by
 * hand. Audio enters a StreamRig, is cut into chunks of 2560 samples, passes the recording
 * encoder, and reaches a decoder whose answers come from a token script keyed on the encoder frame
 * number. Results are read back through the public calls, the partial callback and the probe,
 * which can also plant state that audio alone would not easily produce. The rescue and gate
 * switches are shared outside any one manager, so the fixture sets them before each test and
 * restores them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_manager_models.h"
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using StreamManager = StreamingNemotronMultilingualAsrManager;
using StreamProbe = StreamingNemotronMultilingualAsrManagerProbe;
using multilingualmanagertest::kEnglishTag;
using multilingualmanagertest::kGermanTag;

// The tokenizer's pieces 1 "▁guten" and 4 "▁tag"; 7 is the blank, the last of 8 logits.
constexpr std::int64_t kStreamGuten = 1;
constexpr std::int64_t kStreamTag = 4;
constexpr std::int64_t kStreamBlank = 7;
// At 16 kHz a chunk lasts 160 ms, so each encoder frame covers 1280 samples or 80 ms. That is
// where the expected start times come from: the token on frame 2, the first frame of chunk 1,
// starts at 0.16 s.
constexpr std::size_t kStreamChunk = 2560;  // 16 mel frames, two encoder frames

// The sizes here have to agree with the scripted models. vocabSize counts the pieces without the
// blank, so ids 0 to 6 are pieces and 7 is the blank, which gives the 8 logits of the decoder
// geometry in StreamRig.
NemotronMultilingualStreamingConfig streamConfig() {
    NemotronMultilingualStreamingConfig config;
    config.chunkMelFrames = 16;
    config.totalMelFrames = 25;
    config.vocabSize = kStreamBlank;
    config.blankIdx = kStreamBlank;
    config.encoderDim = 4;
    config.decoderHidden = 4;
    config.decoderLayers = 2;
    config.cacheChannelShape = {1, 2, 3, 4};
    config.cacheTimeShape = {1, 2, 4, 2};
    config.langTagTokenIds = {kEnglishTag, kGermanTag};
    return config;
}

// `count` samples of a tone whose level changes from sample to sample, so that chunks differ.
std::vector<float> streamAudio(std::size_t count, std::size_t from = 0) {
    std::vector<float> samples(count);
    // The phase depends on i + from, so streamAudio(n, k) equals samples k to k + n - 1 of one
    // longer tone. A test can therefore feed a stream in pieces and still compare it with a stream
    // fed at once.
    for (std::size_t i = 0; i < count; ++i) samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i + from));
    return samples;
}

platform::PcmBuffer streamBufferOf(const std::vector<float>& samples) {
    // The capacity is at least one frame so that an empty vector still gets a buffer, while the
    // frame length set below stays the true count, which may be 0.
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData(0));
    // The move has to be spelled out, because *buffer is not a plain local name and would
    // otherwise be copied.
    return std::move(*buffer);
}

// The first frame of chunk n (frame 2n) says: chunk 0 "<en> guten", then "tag" and "guten" by
// turns; every other frame is blank.
std::int64_t streamScript(std::int64_t last, const std::vector<float>& frame) {
    // The first value of a frame is its running number in the stream, and it goes on counting
    // after finish. Rounding turns the float back into an exact integer.
    const std::int64_t f = std::lround(frame.at(0));
    if (f % 2 != 0) return kStreamBlank;
    if (f == 0) {
        // Frame 0 emits two tokens in a row. With the blank as last token it says the English tag,
        // with the tag as last token it says "guten", and after that the blank ends the frame.
        if (last == kStreamBlank) return kEnglishTag;
        return last == kEnglishTag ? kStreamGuten : kStreamBlank;
    }
    // For example, frame 2 gives 2 / 2 = 1, which is odd, so "tag"; frame 4 gives 2, so "guten".
    const std::int64_t token = (f / 2) % 2 == 1 ? kStreamTag : kStreamGuten;
    // Once the token has been said, the blank must follow, or the same frame would go on emitting
    // it. This also means that a frame whose token equals the last one said stays silent.
    return last == token ? kStreamBlank : token;
}

// A loaded manager together with everything it was built from. Members are initialised in the
// order they are declared, so the folder must come before the tokenizer written into it, and
// config before the encoder made from it. The script is a constructor argument so that a test can
// make single steps fail.
struct StreamRig {
    testsupport::TempDir folder;
    NemotronMultilingualStreamingConfig config = streamConfig();
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer =
        multilingualmanagertest::writeTaggedTokenizer(folder.path());
    multilingualsteptest::ScriptedDecoders decoders;
    multilingualencodertest::ScriptedEncoder encoder = multilingualencodertest::makeScriptedEncoder(config);
    StreamManager manager{std::nullopt, fixedEnvironment({})};
    std::vector<std::string> partials;

    explicit StreamRig(multilingualsteptest::TokenScript script = streamScript)
        : decoders(multilingualsteptest::Geometry{2, 4, 4, 640, 8, 1}, std::move(script)) {
        StreamProbe::Models set;
        set.encoder = encoder.model;
        set.decoderJoint = decoders.model(multilingualsteptest::kDecoderJoint);
        set.tokenizer = tokenizer;
        manager.loadFromShared(StreamProbe::makeShared(std::move(set), false, config));
        // The callback holds a pointer to this rig, so a rig must stay where it was constructed
        // and not be copied or moved.
        manager.setPartialCallback([this](const std::string& text) { partials.push_back(text); });
    }

    StreamProbe::StreamState state() const { return StreamProbe::streamState(manager); }
    std::size_t encoderCalls() const { return encoder.recorder->callCount(); }
};

// Keeps only the start times, so that an expected list can be written as plain numbers. The
// vectors are then compared exactly, without a tolerance.
std::vector<double> streamStartTimes(const std::vector<TokenTiming>& timings) {
    std::vector<double> starts;
    for (const TokenTiming& timing : timings) starts.push_back(timing.startTime);
    return starts;
}

class MultilingualStreamingTest : public ::testing::Test {
protected:
    // The blank-span rescue and the energy gate stay out of the way unless a test asks for them.
    void SetUp() override {
        StreamManager::resetBlankRescueSwitchesForTesting(fixedEnvironment({{"CORAVOX_DISABLE_BLANK_RESCUE", "1"}}));
        resetVadGateForTesting(fixedEnvironment({}));
    }
    // Puts back the real environment, so that tests running later in the same process do not
    // inherit the fixed switches set above.
    void TearDown() override {
        StreamManager::resetBlankRescueSwitchesForTesting(processEnvironment());
        resetVadGateForTesting();
    }
};

TEST_F(MultilingualStreamingTest, AChunkWaitsUntilCompleteAndTheNextOneIsItsLookAhead) {
    StreamRig rig;
    const std::vector<float> audio = streamAudio(2 * kStreamChunk);

    // Half a chunk, 1280 samples, is only stored. The read position stays at 0 because nothing has
    // been consumed yet.
    EXPECT_EQ(rig.manager.process(std::span(audio).first(kStreamChunk / 2)), "");
    EXPECT_EQ(rig.encoderCalls(), 0u);
    EXPECT_EQ(rig.state().audioBufferOffset, 0);

    EXPECT_EQ(rig.manager.process(std::span(audio).subspan(kStreamChunk / 2)), "");
    // The second chunk was encoded ahead, off this thread, while the first was decoded.
    const auto calls = rig.encoder.recorder->calls();
    // This has to be an ASSERT, since the next lines index both calls and would read past the end
    // if one were absent.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_NE(calls[1].thread, std::this_thread::get_id());

    const StreamProbe::StreamState state = rig.state();
    EXPECT_EQ(state.audioBufferOffset, static_cast<std::int64_t>(2 * kStreamChunk));
    // Consumed samples stay in the buffer; only the read position moves. The compaction test below
    // shows when they are dropped.
    EXPECT_EQ(state.audioBuffer, audio);
    EXPECT_EQ(state.processedChunks, 2);
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{kEnglishTag, kStreamGuten, kStreamTag}));
    // Three token ids but two timings: the language tag is kept among the ids and gets no timing,
    // and it does not appear in the text either.
    EXPECT_EQ(streamStartTimes(state.accumulatedTokenTimings), (std::vector<double>{0.0, 0.16}));
    EXPECT_EQ(rig.partials, (std::vector<std::string>{"guten", "guten tag"}));
    EXPECT_EQ(rig.manager.getPartialTranscript(), "guten tag");
    EXPECT_EQ(streamStartTimes(rig.manager.getTokenTimings()), (std::vector<double>{0.0, 0.16}));
}

// The limit is exclusive. After exactly 16 chunks the position is 40960 and the whole buffer is
// still there. The 17th chunk moves it to 43520, past the limit, so the consumed samples are
// erased, the position returns to 0 and just the 100 unread samples remain.
TEST_F(MultilingualStreamingTest, TheBufferIsCompactedOnceTheReadPositionPassesSixteenChunks) {
    StreamRig rig;
    rig.manager.process(streamAudio(16 * kStreamChunk));
    EXPECT_EQ(rig.state().audioBufferOffset, static_cast<std::int64_t>(16 * kStreamChunk));
    EXPECT_EQ(rig.state().audioBuffer.size(), 16 * kStreamChunk);

    // Starting the tone at sample 16 * 2560 continues the first call without a jump, and the extra
    // 100 samples are the unread rest that must survive the compaction.
    const std::vector<float> more = streamAudio(kStreamChunk + 100, 16 * kStreamChunk);
    rig.manager.process(more);
    const StreamProbe::StreamState state = rig.state();
    EXPECT_EQ(state.processedChunks, 17);
    EXPECT_EQ(state.audioBufferOffset, 0);
    EXPECT_EQ(state.audioBuffer, std::vector<float>(more.end() - 100, more.end()));
}

// Each chunk is committed on its own. When chunk 1 throws, the tokens and read position of chunk 0
// are kept, and the position stops at 2560, in front of the chunk that failed. No audio has to be
// sent again.
TEST_F(MultilingualStreamingTest, AFailedChunkStaysUnreadAndIsDecodedOnTheNextCall) {
    bool failing = true;
    StreamRig rig([&failing](std::int64_t last, const std::vector<float>& frame) {
        // Frame 2 is the first frame of chunk 1, so chunk 0 decodes normally and the error strikes
        // in the middle of the call. The flag is captured by reference, which lets the test repair
        // the decoder later.
        if (failing && std::lround(frame.at(0)) == 2) throw std::runtime_error("step failed");
        return streamScript(last, frame);
    });
    const std::vector<float> audio = streamAudio(2 * kStreamChunk);
    EXPECT_THROW(rig.manager.process(audio), std::runtime_error);
    StreamProbe::StreamState state = rig.state();
    EXPECT_EQ(state.audioBufferOffset, static_cast<std::int64_t>(kStreamChunk));
    EXPECT_EQ(state.processedChunks, 1);
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{kEnglishTag, kStreamGuten}));

    failing = false;
    // A call without new samples is enough to retry, because process works through whatever
    // complete chunks are still unread.
    EXPECT_EQ(rig.manager.process(std::vector<float>{}), "");
    state = rig.state();
    EXPECT_EQ(state.audioBufferOffset, static_cast<std::int64_t>(2 * kStreamChunk));
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{kEnglishTag, kStreamGuten, kStreamTag}));
}

TEST_F(MultilingualStreamingTest, AFailedFinishLeavesTheUtteranceAndTheSummaryAsTheyWere) {
    bool failing = false;
    StreamRig rig([&failing](std::int64_t last, const std::vector<float>& frame) {
        if (failing && std::lround(frame.at(0)) == 2) throw std::runtime_error("step failed");
        return streamScript(last, frame);
    });
    // Plants a summary that this rig could not produce itself, so an unchanged value proves that
    // the failed finish did not write one.
    StreamProbe::setLastFinish(rig.manager, StreamManager::DecodeStats{9, "de", 4});
    rig.manager.process(streamAudio(kStreamChunk + 100));
    failing = true;
    EXPECT_THROW(rig.manager.finish(), std::runtime_error);
    EXPECT_EQ(rig.manager.lastDecodeStats(), (StreamManager::DecodeStats{9, "de", 4}));
    const StreamProbe::StreamState state = rig.state();
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{kEnglishTag, kStreamGuten}));
    // finish filled the 100 leftover samples up to a full chunk before decoding, giving 2560 +
    // 2560 samples. The retry then finds a complete chunk and must not pad again, which the chunk
    // count of 2 in the last line confirms.
    EXPECT_EQ(state.audioBuffer.size(), 2 * kStreamChunk);  // the padding stays

    failing = false;
    EXPECT_EQ(rig.manager.finish(), "guten tag");
    // The 3 counts the token ids including the language tag, and the 2 counts the processed
    // chunks.
    EXPECT_EQ(rig.manager.lastDecodeStats(), (StreamManager::DecodeStats{3, "en", 2}));
}

TEST_F(MultilingualStreamingTest, FinishPadsTheRestToOneChunkEndsTheUtteranceAndKeepsItsSummary) {
    StreamRig rig;
    // "Gutenberg" begins with the piece "guten", so after chunk 0 the bias holds a tail of text
    // that the term could still continue. The tail must be gone after finish, or a match begun in
    // one utterance could run on into the next.
    StreamProbe::setVocabularyBias(rig.manager,
                                   NemotronVocabularyBias::make({CustomVocabularyTerm("Gutenberg")},
                                                                {{1, "\u2581guten"}, {4, "\u2581tag"}, {5, "berg"}}));
    const std::vector<float> audio = streamAudio(kStreamChunk + 100);
    rig.manager.process(audio);
    // Establishes the starting point: chunk 0 is decoded and the bias tail is not empty. Without
    // this the later check for an empty tail would prove nothing.
    ASSERT_EQ(rig.state().processedChunks, 1);
    ASSERT_NE(StreamProbe::vocabularyBiasTail(rig.manager), std::u32string());

    EXPECT_EQ(rig.manager.finish(), "guten tag");
    EXPECT_EQ(rig.manager.lastDecodeStats(), (StreamManager::DecodeStats{3, "en", 2}));
    StreamProbe::StreamState state = rig.state();
    EXPECT_TRUE(state.accumulatedTokenIds.empty());
    EXPECT_TRUE(state.accumulatedTokenTimings.empty());
    // The timings leave the running list but are kept separately as those of the last finish.
    EXPECT_EQ(streamStartTimes(state.lastFinishTokenTimings), (std::vector<double>{0.0, 0.16}));
    EXPECT_TRUE(state.audioBuffer.empty());
    EXPECT_EQ(state.audioBufferOffset, 0);
    EXPECT_EQ(StreamProbe::vocabularyBiasTail(rig.manager), std::u32string());
    // The stream goes on: caches and decoder context are kept.
    EXPECT_EQ(state.processedChunks, 2);
    EXPECT_EQ(state.lastToken, kStreamTag);

    // The last chunk was the 100 samples followed by zeros.
    StreamRig reference;
    std::vector<float> padded(audio.begin() + kStreamChunk, audio.end());
    padded.resize(kStreamChunk, 0.0f);
    reference.manager.process(std::span(audio).first(kStreamChunk));
    reference.manager.process(padded);
    ASSERT_EQ(rig.encoderCalls(), 2u);
    ASSERT_EQ(reference.encoderCalls(), 2u);
    // Equal mel input for the second chunk shows that finish padded at the end with zeros, and did
    // not repeat samples or shift them.
    EXPECT_EQ(rig.encoder.recorder->calls()[1].mel, reference.encoder.recorder->calls()[1].mel);

    // Nothing left: no chunk, an empty text and an empty summary.
    EXPECT_EQ(rig.manager.finish(), "");
    EXPECT_EQ(rig.encoderCalls(), 2u);
    // The 2 is the running chunk count of the stream, which finish does not reset. Just the token
    // count falls to 0.
    EXPECT_EQ(rig.manager.lastDecodeStats(), (StreamManager::DecodeStats{0, "en", 2}));
}

TEST_F(MultilingualStreamingTest, FinishDecodesEveryChunkOfAudioAppendedWithoutProcess) {
    const struct {
        std::size_t samples;
        std::int64_t chunks;
        std::string text;
    } rows[] = {
        {3 * kStreamChunk, 3, "guten tag guten"},
        {2 * kStreamChunk + kStreamChunk / 2, 3, "guten tag guten"},
        {4 * kStreamChunk + 1, 5, "guten tag guten tag guten"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        StreamRig rig;
        // appendAudio only stores samples and runs no model, so the whole decoding, including
        // several full chunks, falls to finish.
        rig.manager.appendAudio(streamBufferOf(streamAudio(row.samples)));
        EXPECT_EQ(rig.encoderCalls(), 0u);
        EXPECT_EQ(rig.state().audioBuffer.size(), row.samples);

        EXPECT_EQ(rig.manager.finish(), row.text);
        EXPECT_EQ(rig.manager.lastDecodeStats().processedChunks, row.chunks);
        EXPECT_TRUE(rig.state().audioBuffer.empty());
    }
}

// One second of a 440 Hz tone at `rate` in every channel, with `bad` written over the last
// channel of the middle frame.
platform::PcmBuffer streamToneAt(double rate, std::uint32_t channels, bool interleaved, float bad) {
    const auto frames = static_cast<std::uint32_t>(rate);
    auto buffer = platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, rate, channels, interleaved), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Just one value of one channel is replaced. In the stereo rows the first channel
            // keeps its tone at that moment, so a repair that silenced the whole frame would
            // differ from the reference.
            const float value = i == frames / 2 && c == channels - 1
                                    ? bad
                                    : 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) /
                                                      static_cast<float>(rate));
            // Interleaved data lies in one block, where channel c of frame i is at i * channels +
            // c. Otherwise each channel has a block of its own.
            if (interleaved) {
                buffer->floatChannelData(0)[i * channels + c] = value;
            } else {
                buffer->floatChannelData(c)[i] = value;
            }
        }
    }
    return std::move(*buffer);
}

std::vector<std::vector<float>> streamEncoderMels(const StreamRig& rig) {
    std::vector<std::vector<float>> mels;
    for (const auto& call : rig.encoder.recorder->calls()) mels.push_back(call.mel);
    return mels;
}

// The order matters because a resampling filter mixes neighbouring samples, so one NaN or infinity
// left in place would spread over many output samples. Replaced by 0 beforehand, it affects the
// result just as a silent sample would.
TEST_F(MultilingualStreamingTest, ASampleThatIsNoNumberCostsOneSampleBeforeAnyResampling) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        double rate;
        std::uint32_t channels;
        bool interleaved;
        float bad;
    } rows[] = {
        {"48 kHz, NaN", 48000, 1, false, nan},
        {"44.1 kHz, infinity", 44100, 1, false, std::numeric_limits<float>::infinity()},
        {"48 kHz stereo, NaN in one channel", 48000, 2, false, nan},
        {"48 kHz interleaved stereo, minus infinity", 48000, 2, true, -std::numeric_limits<float>::infinity()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The stream hears exactly what it hears when that one sample is silence.
        const platform::PcmBuffer bad = streamToneAt(row.rate, row.channels, row.interleaved, row.bad);
        const platform::PcmBuffer silent = streamToneAt(row.rate, row.channels, row.interleaved, 0.0f);
        for (const bool appended : {true, false}) {
            SCOPED_TRACE(appended ? "appendAudio" : "process");
            StreamRig heard, reference;
            if (appended) {
                heard.manager.appendAudio(bad);
                reference.manager.appendAudio(silent);
                // One second gives 16000 samples at the stream's rate, whichever rate and channel
                // count it came in with.
                EXPECT_EQ(heard.state().audioBuffer.size(), 16000u);
                EXPECT_EQ(heard.state().audioBuffer, reference.state().audioBuffer);
            } else {
                heard.manager.process(bad);
                reference.manager.process(silent);
            }
            EXPECT_EQ(heard.manager.finish(), reference.manager.finish());
            // 16000 / 2560 is 6.25, so there are six full chunks and a rest of 640 samples that
            // finish pads into a seventh.
            ASSERT_EQ(heard.encoderCalls(), 7u);
            // NaN is not equal to itself, so this comparison would also fail if a NaN reached both
            // encoders.
            EXPECT_EQ(streamEncoderMels(heard), streamEncoderMels(reference));
        }
    }

    // A chunk handed straight to the decoder is mended too, its look-ahead as well.
    std::vector<float> chunk = streamAudio(kStreamChunk);
    std::vector<float> next = streamAudio(kStreamChunk, kStreamChunk);
    std::vector<float> badChunk = chunk, badNext = next;
    badChunk[100] = nan;
    badNext[7] = nan;
    chunk[100] = 0.0f;
    next[7] = 0.0f;
    StreamRig heard, reference;
    heard.manager.decodeChunk(badChunk, std::span<const float>(badNext));
    reference.manager.decodeChunk(chunk, std::span<const float>(next));
    // The second call passes the same audio that the first one got as look-ahead. Two encoder
    // calls in total mean it was not encoded again, so both routes must mend the sample in the
    // same way.
    heard.manager.decodeChunk(badNext);
    reference.manager.decodeChunk(next);
    ASSERT_EQ(heard.encoderCalls(), 2u);
    EXPECT_EQ(streamEncoderMels(heard), streamEncoderMels(reference));
    EXPECT_EQ(heard.manager.getPartialTranscript(), reference.manager.getPartialTranscript());
}

TEST_F(MultilingualStreamingTest, TheTimingsOfAFinishedUtteranceComeWithItsTextAndLeaveTheRunningList) {
    StreamRig rig;
    rig.manager.process(streamBufferOf(streamAudio(2 * kStreamChunk)));
    const std::vector<TokenTiming> running = rig.manager.getTokenTimings();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[1].tokenId, kStreamTag);
    EXPECT_EQ(running[1].token, "\u2581tag");

    const StreamManager::TimedTranscript finished = rig.manager.finishWithTokenTimings();
    EXPECT_EQ(finished.text, "guten tag");
    // The list handed back with the text must equal the one read just before finish, so a caller
    // need not fetch the timings in a separate call, after which the running list would already be
    // empty.
    EXPECT_EQ(finished.timings, running);
    EXPECT_TRUE(rig.manager.getTokenTimings().empty());
    EXPECT_EQ(rig.manager.getPartialTranscript(), "");
}

TEST_F(MultilingualStreamingTest, AManagerThatCannotDecodeRefusesBeforeTakingAnyAudio) {
    StreamManager bare{std::nullopt, fixedEnvironment({})};
    EXPECT_EQ(bare.getPartialTranscript(), "");

    StreamRig noDecoder;
    StreamProbe::Steps::setModels(noDecoder.manager, nullptr, nullptr, nullptr, nullptr, nullptr, noDecoder.tokenizer,
                                  noDecoder.config);
    StreamRig noTokenizer;
    // The 100 samples are stored while the tokenizer is still there, so finish has audio pending
    // when it refuses, and the comparison below can show that this audio is neither padded nor
    // consumed.
    noTokenizer.manager.process(streamAudio(100));
    StreamProbe::Steps::setModels(noTokenizer.manager, nullptr, nullptr, noTokenizer.decoders.model(multilingualsteptest::kDecoderJoint),
                                  nullptr, nullptr, nullptr, noTokenizer.config);

    const std::vector<float> chunk = streamAudio(kStreamChunk);
    const struct {
        const char* what;
        StreamManager* manager;
        std::function<void(StreamManager&)> call;
    } rows[] = {
        {"bare process", &bare, [&](StreamManager& m) { m.process(chunk); }},
        {"bare buffer process", &bare, [&](StreamManager& m) { m.process(streamBufferOf(chunk)); }},
        {"bare finish", &bare, [](StreamManager& m) { m.finish(); }},
        {"bare finish with timings", &bare, [](StreamManager& m) { m.finishWithTokenTimings(); }},
        {"no decoder process", &noDecoder.manager, [&](StreamManager& m) { m.process(chunk); }},
        {"no decoder finish", &noDecoder.manager, [](StreamManager& m) { m.finish(); }},
        {"no tokenizer finish", &noTokenizer.manager, [](StreamManager& m) { m.finish(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The state is taken before the call and compared after it: a refusal must come ahead of
        // any change, or audio would pile up that a later call would decode unexpectedly.
        const StreamProbe::StreamState before = StreamProbe::streamState(*row.manager);
        try {
            row.call(*row.manager);
            ADD_FAILURE() << "no error";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
        }
        const StreamProbe::StreamState after = StreamProbe::streamState(*row.manager);
        EXPECT_EQ(after.audioBuffer, before.audioBuffer);
        EXPECT_EQ(after.audioBufferOffset, before.audioBufferOffset);
        EXPECT_EQ(after.processedChunks, before.processedChunks);
    }
    EXPECT_EQ(noTokenizer.encoderCalls(), 0u);
}

// The leading part of the language tag picks the mark: "zh-CN" and "ja" give the ideographic full
// stop, while "en-zh" gives a point although it contains "zh". The script of the text plays no
// part. A closing mark already present is kept even if it belongs to another script, and a text of
// nothing but white space comes back untouched.
TEST_F(MultilingualStreamingTest, TerminalPunctuationTrimsCapitalisesAndClosesTheText) {
    const struct {
        std::string text;
        std::optional<std::string> language;
        std::string expected;
    } rows[] = {
        {"  guten tag \n", std::nullopt, "Guten tag."},
        {"  guten tag \n", "zh-CN", "Guten tag\u3002"},
        {"guten tag", "ja", "Guten tag\u3002"},
        {"guten tag", "fr", "Guten tag."},
        {"guten tag", "en-zh", "Guten tag."},
        {"\u4F60\u597D", "zh", "\u4F60\u597D\u3002"},
        {" wie geht's? ", std::nullopt, "Wie geht's?"},
        {"und dann\u2026", "zh", "Und dann\u2026"},
        {"ja!", std::nullopt, "Ja!"},
        {"fertig.", "ja", "Fertig."},
        {"\u597D\uFF01", "zh", "\u597D\uFF01"},
        {"\u597D\uFF1F", "zh", "\u597D\uFF1F"},
        {"\u597D\u3002", std::nullopt, "\u597D\u3002"},
        {"\u00DFtra\u00DFe", std::nullopt, "SStra\u00DFe."},    // full upper-casing: two letters
        {"e\u0301t\u00E9", std::nullopt, "E\u0301t\u00E9."},    // the whole first character
        {"Schon Gro\u00DF", std::nullopt, "Schon Gro\u00DF."},
        {" \t\n ", std::nullopt, " \t\n "},
        {"", "zh", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StreamManager::applyTerminalPunctuation(row.text, row.language), row.expected);
    }
}

TEST_F(MultilingualStreamingTest, FinishPunctuatesOnlyWhenAskedAndNeverAnEmptyText) {
    StreamRig rig;
    rig.manager.setAppendTerminalPunctuation(true);
    rig.manager.process(streamAudio(2 * kStreamChunk));
    // The running transcript stays as decoded; capital and full stop are added to the result of
    // finish alone.
    EXPECT_EQ(rig.manager.getPartialTranscript(), "guten tag");
    EXPECT_EQ(rig.manager.finish(), "Guten tag.");
    EXPECT_EQ(rig.manager.finish(), "");

    rig.manager.setAppendTerminalPunctuation(false);
    // This is chunk 2 of the same stream, with frame 4 as its first frame, so the script says
    // "guten" and does not begin again with the language tag.
    rig.manager.process(streamAudio(kStreamChunk));
    EXPECT_EQ(rig.manager.finish(), "guten");
}

TEST_F(MultilingualStreamingTest, FinishWithNothingPendingStillClosesAnOpenBlankSpan) {
    // Undoes the fixture's setting for this test, since a disabled rescue would leave the planted
    // span without meaning.
    StreamManager::resetBlankRescueSwitchesForTesting(fixedEnvironment({}));
    StreamRig rig;
    StreamProbe::StreamState state = rig.state();
    // The token and the open span are planted directly, which leaves no audio pending. finish
    // therefore has no chunk to decode, and closing the span must not depend on one.
    state.accumulatedTokenIds = {kStreamGuten};
    StreamProbe::setStreamState(rig.manager, state);
    StreamProbe::RescueState rescue = StreamProbe::rescueState(rig.manager);
    rescue.spanOpen = true;
    rescue.spanSpeechWindows = 1;  // too short to be judged
    rescue.spanAudio = std::vector<float>(1280, 0.1f);
    StreamProbe::setRescueState(rig.manager, rescue);

    EXPECT_EQ(rig.manager.finish(), "guten");
    EXPECT_EQ(rig.encoderCalls(), 0u);
    const StreamProbe::RescueState after = StreamProbe::rescueState(rig.manager);
    EXPECT_FALSE(after.spanOpen);
    EXPECT_TRUE(after.spanAudio.empty());
    // A span below the speech minimum is closed and its audio released without being counted as
    // detected.
    EXPECT_EQ(after.detectedBlankSpanCount, 0);
}

}  // namespace
}  // namespace coravox
