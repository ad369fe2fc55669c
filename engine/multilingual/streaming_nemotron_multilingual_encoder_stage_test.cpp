/*
 * Tests the encoder step with scripted encoders that record their inputs and write outputs the
 * tests can work out. Element 0 of an output frame is a running frame index taken from the caches,
 * and element 1 is computed from the mel columns the frame covers, so a wrong cache or a shifted
 * input shows in the result. The static form is called directly, while the manager's own form is
 * reached through a probe that also reads and sets stream state. Further tests cover the input
 * layout, the frame copies and the check that drops step buffers of the wrong size.
 */
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/testing/multilingual_model_folders.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using EncStageManager = StreamingNemotronMultilingualAsrManager;
using EncStageProbe = StreamingNemotronMultilingualAsrManagerProbe;
using multilingualencodertest::EncoderScript;
using multilingualencodertest::makeScriptedEncoder;
using multilingualencodertest::ProjectionType;
using multilingualencodertest::ScriptedEncoder;
using multilingualencodertest::scriptedFrameContent;
using platform::ml::MultiArray;
using multilingualencodertest::smallEncoderConfig;
using platform::ml::MultiArrayDataType;

// A float32 [1, rows, columns] whose element (c, t) is value(c, t), stored with padding so that its
// strides are not the contiguous ones when `padded`.
MultiArray encStageArray(std::int64_t rows, std::int64_t columns,
                         const std::function<float(std::int64_t, std::int64_t)>& value, bool padded,
                         MultiArrayDataType type = MultiArrayDataType::float32) {
    // The padded form views a larger array from element 1 on. For 4 rows and 3 columns the storage
    // is [1, 6, 8] and element (c, t) lies at 1 + 8c + t, so code that assumed a row step of 3
    // would read the wrong elements.
    MultiArray array = padded
                           ? MultiArray({1, rows + 2, columns + 5}, type)
                                 .view(1, {1, rows, columns}, MultiArray::contiguousStrides({1, rows + 2, columns + 5}))
                           : MultiArray({1, rows, columns}, type);
    for (std::int64_t c = 0; c < rows; ++c) {
        for (std::int64_t t = 0; t < columns; ++t) array.setValue({0, c, t}, value(c, t));
    }
    return array;
}

// Cache values are negative and mel values positive, so neither can be taken for the other or for
// zero padding. Values differ between rows as long as there are at most ten columns.
float encStageCacheValue(std::int64_t c, std::int64_t t) {
    return -1.0f - static_cast<float>(10 * c + t);
}
// Unique for up to 100 columns: row 3, column 20 gives 321.
float encStageMelValue(std::int64_t c, std::int64_t t) {
    return 1.0f + static_cast<float>(100 * c + t);
}

// A sine with the given peak, so its RMS is about 0.7 of the amplitude: near 0.35 for 0.5 and near
// 0.0035 for 0.005. A count of 0 gives an empty chunk.
std::vector<float> encStageTone(std::size_t count, float amplitude) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = amplitude * std::sin(0.07f * static_cast<float>(i));
    return samples;
}

// Holds the static builder and the manager's wrapper to one rule for what belongs in each column.
TEST(MultilingualEncoderMelTest, InputHoldsTheCacheLeftOfTheChunkAndZerosElsewhere) {
    const NemotronMultilingualStreamingConfig config = smallEncoderConfig();
    struct Case {
        std::string name;
        // None stands for a stream that has no mel cache yet.
        std::optional<std::int64_t> cacheFrames;
        std::int64_t chunkFrames;
        bool strided;
    };
    // The input has 19 columns, 3 for the cache and 16 for the chunk. A chunk of 16 just fits, one
    // of 21 loses its last 5 frames, and one of 5 leaves columns 8 to 18 at zero.
    const std::vector<Case> cases{
        {"first chunk", std::nullopt, 16, false},
        {"full cache, chunk fills the width", 3, 16, true},
        {"short cache", 1, 16, false},
        {"short chunk", 3, 5, true},
        {"chunk wider than the input", 2, 21, false},
        {"empty chunk", 3, 0, false},
    };
    // One manager serves all the cases. It needs an encoder to load, but this test makes no
    // prediction; the mel cache is swapped per case instead.
    EncStageManager manager;
    EncStageProbe::Models models;
    models.encoder = makeScriptedEncoder(config).model;
    manager.loadFromShared(EncStageProbe::makeShared(models, false, config));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<MultiArray> cache;
        if (c.cacheFrames) cache = encStageArray(4, *c.cacheFrames, encStageCacheValue, c.strided);
        const MultiArray mel = encStageArray(4, c.chunkFrames, encStageMelValue, c.strided);

        // The wrapper reads the cache from the manager, so it is put there first. The state is
        // read, changed in one field and written back, which leaves the rest as loaded.
        auto state = EncStageProbe::streamState(manager);
        state.melCache = cache;
        EncStageProbe::setStreamState(manager, state);
        // The literals are the width, band count and cache length of the small configuration. The
        // manager takes its own from the loaded configuration, so the shared shape check also
        // shows that the two agree.
        const std::vector<MultiArray> inputs{EncStageManager::makeEncoderMelInput(cache, mel, 19, 4, 3),
                                             EncStageProbe::encoderMelInput(manager, mel)};
        for (const MultiArray& input : inputs) {
            ASSERT_EQ(input.shape(), (MultiArray::Shape{1, 4, 19}));
            ASSERT_EQ(input.dataType(), MultiArrayDataType::float32);
            for (std::int64_t row = 0; row < 4; ++row) {
                for (std::int64_t t = 0; t < 19; ++t) {
                    // Starts from zero padding and lets the cache or the chunk replace it. In row
                    // 1 of the short-cache case, column 0 is -11, columns 1 and 2 are 0, and
                    // column 3 is 101.
                    float expected = 0.0f;
                    if (c.cacheFrames && t < *c.cacheFrames) expected = encStageCacheValue(row, t);
                    if (t >= 3 && t - 3 < c.chunkFrames) expected = encStageMelValue(row, t - 3);
                    EXPECT_EQ(input.value({0, row, t}), expected) << "row " << row << " column " << t;
                }
            }
        }
        if (cache) {
            // The cache it was given is read, never written.
            EXPECT_EQ(cache->value({0, 1, 0}), encStageCacheValue(1, 0));
        }
    }
}

TEST(MultilingualEncoderMelTest, CacheTailIsTheChunksLastFramesUpToTheCacheLength) {
    const NemotronMultilingualStreamingConfig config = smallEncoderConfig();
    EncStageManager manager;
    EncStageProbe::Models models;
    models.encoder = makeScriptedEncoder(config).model;
    manager.loadFromShared(EncStageProbe::makeShared(models, false, config));

    // Covers an empty chunk, one shorter than the cache, one of exactly its length, one that fills
    // the input and one wider than it.
    for (const std::int64_t frames : {0, 2, 3, 16, 21}) {
        for (const bool strided : {false, true}) {
            SCOPED_TRACE(std::to_string(frames) + (strided ? " strided" : ""));
            const MultiArray mel = encStageArray(4, frames, encStageMelValue, strided);
            // The cache length is 3, so 2 frames are kept whole while 21 frames leave columns 18
            // to 20, whose first value in row 0 is 19.
            const std::int64_t kept = std::min<std::int64_t>(frames, 3);
            for (const MultiArray& tail :
                 {EncStageManager::makeMelCacheTail(mel, 4, 3), EncStageProbe::melCacheTail(manager, mel)}) {
                ASSERT_EQ(tail.shape(), (MultiArray::Shape{1, 4, kept}));
                for (std::int64_t row = 0; row < 4; ++row) {
                    for (std::int64_t t = 0; t < kept; ++t)
                        EXPECT_EQ(tail.value({0, row, t}), encStageMelValue(row, frames - kept + t));
                }
            }
        }
    }
}

// Frames of one chunk as the scripted encoder writes them.
void encStageExpectFrames(const MultiArray& encoded, std::int64_t firstIndex, const std::vector<float>& contents,
                          bool projected) {
    // Element 0 of a frame holds its index in the stream and element 1 the content derived from
    // its mel columns. With firstIndex 10, two frames have to read 10 and 11.
    const std::int64_t frames = static_cast<std::int64_t>(contents.size());
    for (std::int64_t t = 0; t < frames; ++t) {
        // The frame number goes into the middle dimension for a projection and into the last one
        // for "encoded"; the other dimension picks the element within the frame.
        const std::vector<std::int64_t> index =
            projected ? std::vector<std::int64_t>{0, t, 0} : std::vector<std::int64_t>{0, 0, t};
        std::vector<std::int64_t> second = index;
        (projected ? second[2] : second[1]) = 1;
        EXPECT_EQ(encoded.value(index), static_cast<double>(firstIndex + t)) << "frame " << t;
        EXPECT_EQ(encoded.value(second), contents[static_cast<std::size_t>(t)]) << "frame " << t;
    }
}

// The scripted content of each frame of a recorded "mel" input (frames of eight columns here).
std::vector<float> encStageFrameContents(const multilingualencodertest::EncoderCall& call, std::int64_t frames) {
    // Recomputes the content from what the encoder received and not from the test's own mel, so it
    // checks the outputs against the recorded call.
    std::vector<float> contents;
    for (std::int64_t t = 0; t < frames; ++t) {
        double sum = 0;
        for (std::int64_t c = 0; c < 4; ++c) {
            // The first 3 columns belong to the cache and are skipped. Frame 0 covers columns 3 to
            // 10 and frame 1 columns 11 to 18, the last of the input.
            for (std::int64_t column = 3 + 8 * t; column < 3 + 8 * (t + 1); ++column) sum += call.melAt(c, column);
        }
        // Four bands times eight columns make 32 values, so this is their mean.
        contents.push_back(scriptedFrameContent(sum / 32.0));
    }
    return contents;
}

// Runs the static form against hand-made caches, with no manager involved.
class MultilingualEncoderStageTest : public ::testing::Test {
protected:
    // An empty environment switches the gate off, so a threshold set on the machine running the
    // tests cannot cause chunks to be skipped.
    void SetUp() override { resetVadGateForTesting(fixedEnvironment({})); }
    // Puts the real environment back, because the gate's setting outlives the fixture and would
    // reach later tests.
    void TearDown() override { resetVadGateForTesting(processEnvironment()); }

    NemotronMultilingualStreamingConfig config_ = smallEncoderConfig();
    NemotronMelExtractor extractor_{4};
    // Loud enough to pass the gate, and long enough for 17 mel frames: one more than the input has
    // room for, which separates the tail of the chunk from the tail of the input.
    std::vector<float> chunk_ = encStageTone(2560, 0.5f);

    struct Caches {
        MultiArray channel, time, length;
    };
    // Caches of a stream that has passed `chunks` chunks.
    Caches cachesAfter(double chunks) const {
        Caches caches{MultiArray(config_.cacheChannelShape, MultiArrayDataType::float32),
                      MultiArray(config_.cacheTimeShape, MultiArrayDataType::float32),
                      MultiArray({1}, MultiArrayDataType::int32)};
        // The count fills the whole array, and the scripted encoder derives its frame indices from
        // it: two frames per chunk, so 5 chunks behind make the next index 10.
        for (std::size_t i = 0; i < caches.channel.count(); ++i) caches.channel.setValue(i, chunks);
        for (std::size_t i = 0; i < caches.time.count(); ++i) caches.time.setValue(i, chunks);
        // The length runs one ahead of the count, as in the manager, where a new stream starts at
        // 1.
        caches.length.setValue(std::size_t{0}, chunks + 1);
        return caches;
    }

    std::optional<EncStageManager::EncoderStageOutput> runStatic(const ScriptedEncoder& encoder,
                                                                 std::span<const float> samples,
                                                                 const std::optional<MultiArray>& melCache,
                                                                 const Caches& caches,
                                                                 const NemotronMelExtractor& extractor) const {
        // Prompt id 7 is fixed here, so a test can look for it in the recorded call.
        return EncStageManager::runEncoderStage(samples, melCache, caches.channel, caches.time, caches.length, 7,
                                                config_.totalMelFrames, config_.melFeatures, config_.preEncodeCache,
                                                extractor, *encoder.model);
    }
};

// Follows one chunk through the static form: what the encoder is given, what comes back, and that
// the arrays passed in stay as they were.
TEST_F(MultilingualEncoderStageTest, StaticFormFeedsTheContractAndReturnsNewCachesAndTheMelTail) {
    for (const ProjectionType projection : {ProjectionType::float32, ProjectionType::none}) {
        SCOPED_TRACE(projection == ProjectionType::none ? "without projection" : "with projection");
        EncoderScript script;
        script.projection = projection;
        const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
        const Caches caches = cachesAfter(5);
        // Stored with padding, so the input can come out right only if the cache is read through
        // its strides.
        const MultiArray melCache = encStageArray(4, 3, encStageCacheValue, true);

        const auto output = runStatic(encoder, chunk_, melCache, caches, extractor_);
        ASSERT_TRUE(output.has_value());
        ASSERT_EQ(encoder.recorder->callCount(), 1u);
        const auto call = encoder.recorder->calls().front();
        // Compares the whole set of names, so an extra input fails the test just as a missing one
        // does.
        EXPECT_EQ(call.inputNames, (std::set<std::string>{"mel", "mel_length", "cache_channel", "cache_time",
                                                          "cache_len", "prompt_id"}));
        EXPECT_EQ(call.melLength, 19);
        EXPECT_EQ(call.promptId, 7);
        // After 5 chunks the length is 6 and both caches hold 5; the outputs checked below are one
        // higher, at 7 and 6.
        EXPECT_EQ(call.cacheLen, 6);
        EXPECT_EQ(call.cacheChannel, 5.0f);
        EXPECT_EQ(call.cacheTime, 5.0f);

        // Extracts the same samples a second time to get the expected values, which relies on the
        // extractor giving the same result again.
        const MultiArray mel = extractor_.extract(chunk_);
        ASSERT_EQ(mel.shape(), (MultiArray::Shape{1, 4, 17}));
        for (std::int64_t c = 0; c < 4; ++c) {
            for (std::int64_t t = 0; t < 3; ++t) EXPECT_EQ(call.melAt(c, t), encStageCacheValue(c, t));
            // Columns 3 to 18 hold frames 0 to 15; frame 16 has no column.
            for (std::int64_t t = 0; t < 16; ++t) EXPECT_EQ(call.melAt(c, 3 + t), mel.value({0, c, t}));
        }

        const std::vector<float> contents = encStageFrameContents(call, 2);
        // Five chunks of two frames came before this one, so its frames are numbered 10 and 11.
        encStageExpectFrames(output->encoded, 10, contents, false);
        EXPECT_EQ(output->encoderProj.has_value(), projection != ProjectionType::none);
        // The projection has to carry the same indices and contents as "encoded", with its
        // dimensions the other way round.
        if (output->encoderProj) encStageExpectFrames(*output->encoderProj, 10, contents, true);
        EXPECT_EQ(output->cacheChannel.value(std::size_t{0}), 6.0);
        EXPECT_EQ(output->cacheTime.value(std::size_t{0}), 6.0);
        EXPECT_EQ(output->cacheLen.value(std::size_t{0}), 7.0);
        // The caches it was given are untouched.
        EXPECT_EQ(caches.channel.value(std::size_t{0}), 5.0);
        EXPECT_EQ(caches.length.value(std::size_t{0}), 6.0);
        // The tail comes from the chunk's last frames, the one beyond the input width included.
        ASSERT_EQ(output->melCache.shape(), (MultiArray::Shape{1, 4, 3}));
        // The chunk has 17 frames and 3 are kept, so the tail starts at frame 14 and includes
        // frame 16, which the encoder did not see.
        for (std::int64_t c = 0; c < 4; ++c) {
            for (std::int64_t t = 0; t < 3; ++t)
                EXPECT_EQ(output->melCache.value({0, c, t}), mel.value({0, c, 14 + t}));
        }
    }
}

// Shows that the stage hands on padded and float16 outputs without converting them, and that the
// frame functions do the conversion when a frame is read.
TEST_F(MultilingualEncoderStageTest, OutputsArriveAsTheEncoderLaidThemOutAndTheAccessorsReadThem) {
    EncoderScript script;
    script.stridedOutputs = true;
    script.projection = ProjectionType::float16;
    // The projection gets one frame while "encoded" has two, so only frame 0 of the projection is
    // read further down.
    script.projectionRows = 1;
    const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
    const auto output = runStatic(encoder, chunk_, std::nullopt, cachesAfter(4), extractor_);
    ASSERT_TRUE(output.has_value());
    ASSERT_TRUE(output->encoderProj.has_value());
    EXPECT_FALSE(output->encoded.isContiguous());
    EXPECT_EQ(output->encoderProj->dataType(), MultiArrayDataType::float16);
    EXPECT_EQ(output->encoderProj->shape(), (MultiArray::Shape{1, 1, 640}));
    const std::vector<float> contents = encStageFrameContents(encoder.recorder->calls().front(), 2);
    for (std::int64_t t = 0; t < 2; ++t) {
        const MultiArray frame = EncStageManager::encoderFrame(output->encoded, t);
        // Four chunks of two frames came before, which makes the indices 8 and 9.
        EXPECT_EQ(frame.value(std::size_t{0}), 8.0 + t);
        EXPECT_EQ(frame.value(std::size_t{1}), contents[static_cast<std::size_t>(t)]);
    }
    const MultiArray projected = EncStageManager::encoderProjFrame(*output->encoderProj, 0);
    EXPECT_EQ(projected.value(std::size_t{0}), 8.0);
    // An exact comparison, although the value has passed through float16; it holds because the
    // scripted content is representable there.
    EXPECT_EQ(projected.value(std::size_t{1}), contents[0]);
}

TEST_F(MultilingualEncoderStageTest, StaticFormGivesNothingWhenAnOutputItNeedsIsMissing) {
    // The projection is not listed, since a result without it is still valid.
    for (const std::string missing : {"encoded", "cache_channel_out", "cache_time_out", "cache_len_out"}) {
        SCOPED_TRACE(missing);
        EncoderScript script;
        script.missingOutputs = {missing};
        const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
        EXPECT_FALSE(runStatic(encoder, chunk_, std::nullopt, cachesAfter(0), extractor_).has_value());
        // The encoder did run, so the empty result comes from the missing output and not from the
        // gate.
        EXPECT_EQ(encoder.recorder->callCount(), 1u);
    }
}

// Tells by the recorder's call count and by an extractor that cannot be used how far a chunk gets.
TEST_F(MultilingualEncoderStageTest, StaticFormSkipsQuietChunksOnlyWithTheGateOn) {
    const ScriptedEncoder encoder = makeScriptedEncoder(config_);
    const std::vector<float> silence(2560, 0.0f);
    // Quiet audio is encoded while the gate is off.
    EXPECT_TRUE(runStatic(encoder, silence, std::nullopt, cachesAfter(0), extractor_).has_value());
    EXPECT_EQ(encoder.recorder->callCount(), 1u);

    // The threshold lies between the two tones: about 0.35 RMS for the loud chunk and about 0.0035
    // for the tone of amplitude 0.005.
    resetVadGateForTesting(fixedEnvironment({{"CORAVOX_VAD_RMS_THRESHOLD", "0.01"}}));
    // An extractor without its spectrogram is refused when reached, so it shows whether it was.
    NemotronMelExtractor unusable = extractor_;
    unusable.mel.reset();
    // An empty chunk counts as quiet too. None of the three may throw, which shows that the gate
    // decides before the extractor is looked at.
    for (const std::vector<float>& quiet : {silence, std::vector<float>{}, encStageTone(2560, 0.005f)}) {
        EXPECT_FALSE(runStatic(encoder, quiet, std::nullopt, cachesAfter(0), unusable).has_value());
    }
    // Still the one call made while the gate was off.
    EXPECT_EQ(encoder.recorder->callCount(), 1u);
    try {
        runStatic(encoder, chunk_, std::nullopt, cachesAfter(0), unusable);
        ADD_FAILURE() << "a loud chunk reaches the extractor";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
    // With a working extractor the loud chunk is encoded. The count of 2 also shows that the
    // refused call before it did not get as far as the encoder.
    EXPECT_TRUE(runStatic(encoder, chunk_, std::nullopt, cachesAfter(0), extractor_).has_value());
    EXPECT_EQ(encoder.recorder->callCount(), 2u);
}

TEST_F(MultilingualEncoderStageTest, StaticFormPassesPredictionErrorsOn) {
    EncoderScript script;
    script.failure = "encoder broke";
    const ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
    // The inner handler checks the message and throws again, so that the outer macro can check the
    // type. An error of another type skips the handler and fails the outer check.
    EXPECT_THROW(
        {
            try {
                runStatic(encoder, chunk_, std::nullopt, cachesAfter(0), extractor_);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "encoder broke");
                throw;
            }
        },
        std::runtime_error);
}

// Runs the same scripted encoders through a loaded manager, where the caches are members and not
// arguments.
class MultilingualEncoderActorStageTest : public MultilingualEncoderStageTest {
protected:
    // Loads a manager around one scripted encoder and returns that encoder, so the test can read
    // the recorded calls. The script also decides whether the manager is set up for a stateful
    // model.
    ScriptedEncoder load(EncStageManager& manager, EncoderScript script = {}) {
        ScriptedEncoder encoder = makeScriptedEncoder(config_, script);
        EncStageProbe::Models models;
        models.encoder = encoder.model;
        manager.loadFromShared(EncStageProbe::makeShared(models, script.stateful, config_));
        return encoder;
    }
};

// Runs two chunks in a row and takes the stream state before, between and after them, to show both
// how the caches move on and that earlier arrays keep their values.
TEST_F(MultilingualEncoderActorStageTest, StatelessEncoderReplacesItsCachesAndTheMelCacheChunkByChunk) {
    for (const ProjectionType projection : {ProjectionType::float32, ProjectionType::none}) {
        SCOPED_TRACE(projection == ProjectionType::none ? "without projection" : "with projection");
        EncStageManager manager;
        EncoderScript script;
        script.projection = projection;
        const ScriptedEncoder encoder = load(manager, script);
        manager.setPromptId(12);
        // Fetches the prediction options made at load, whose output arrays are compared with what
        // the run returns.
        const auto backings = EncStageProbe::plumbing(manager).encoder;
        ASSERT_TRUE(backings.has_value());

        // This snapshot holds on to the first cache arrays, so the end of the test can check that
        // the runs did not write into them.
        const auto before = EncStageProbe::streamState(manager);
        const MultiArray firstMel = extractor_.extract(chunk_);
        const auto [firstEncoded, firstProjection] = EncStageProbe::runEncoderStage(manager, firstMel);
        const std::uint64_t afterFirst = manager.encNanos();
        EXPECT_GT(afterFirst, 0u);
        // The options made at load are used: "encoded" arrives in its backing.
        EXPECT_TRUE(firstEncoded.sharesStorage(backings->outputBackings.at("encoded")));
        EXPECT_EQ(firstProjection.has_value(), projection != ProjectionType::none);
        // Read before the second run, because "encoded" lies in the backing made at load and that
        // run may write there again.
        encStageExpectFrames(firstEncoded, 0, encStageFrameContents(encoder.recorder->calls()[0], 2), false);

        const auto middle = EncStageProbe::streamState(manager);
        ASSERT_TRUE(middle.melCache.has_value());
        for (std::int64_t c = 0; c < 4; ++c) {
            for (std::int64_t t = 0; t < 3; ++t)
                EXPECT_EQ(middle.melCache->value({0, c, t}), firstMel.value({0, c, 14 + t}));
        }
        // Half the amplitude of the first chunk, so the two mels differ and frames from the wrong
        // chunk would be noticed.
        const MultiArray secondMel = extractor_.extract(encStageTone(2560, 0.25f));
        const auto [secondEncoded, secondProjection] = EncStageProbe::runEncoderStage(manager, secondMel);
        EXPECT_GT(manager.encNanos(), afterFirst);
        // The first chunk took indices 0 and 1, so this one starts at 2. The encoder learns that
        // from the channel cache, which shows that the new cache was passed in.
        encStageExpectFrames(secondEncoded, 2, encStageFrameContents(encoder.recorder->calls()[1], 2), false);
        if (secondProjection)
            encStageExpectFrames(*secondProjection, 2, encStageFrameContents(encoder.recorder->calls()[1], 2), true);

        const auto calls = encoder.recorder->calls();
        ASSERT_EQ(calls.size(), 2u);
        for (const auto& call : calls) {
            EXPECT_EQ(call.inputNames, (std::set<std::string>{"mel", "mel_length", "cache_channel", "cache_time",
                                                              "cache_len", "prompt_id"}));
            EXPECT_EQ(call.melLength, 19);
            EXPECT_EQ(call.promptId, 12);
        }
        // A new stream starts with length 1 and empty caches; the second call sees length 2 and
        // caches holding 1.
        EXPECT_EQ(calls[0].cacheLen, 1);
        EXPECT_EQ(calls[0].cacheChannel, 0.0f);
        EXPECT_EQ(calls[1].cacheLen, 2);
        EXPECT_EQ(calls[1].cacheChannel, 1.0f);
        EXPECT_EQ(calls[1].cacheTime, 1.0f);
        for (std::int64_t c = 0; c < 4; ++c) {
            for (std::int64_t t = 0; t < 3; ++t) {
                // The first chunk has no mel cache, so its left three columns are zeros. The
                // second gets frames 14 to 16 of the first there.
                EXPECT_EQ(calls[0].melAt(c, t), 0.0f);
                EXPECT_EQ(calls[1].melAt(c, t), firstMel.value({0, c, 14 + t}));
            }
        }

        // New arrays replaced the caches; the ones they replaced still hold what they held.
        const auto after = EncStageProbe::streamState(manager);
        EXPECT_EQ(after.cacheLen->value(std::size_t{0}), 3.0);
        EXPECT_EQ(after.cacheChannel->value(std::size_t{0}), 2.0);
        EXPECT_EQ(after.cacheTime->value(std::size_t{0}), 2.0);
        EXPECT_EQ(before.cacheLen->value(std::size_t{0}), 1.0);
        EXPECT_EQ(before.cacheChannel->value(std::size_t{0}), 0.0);
        EXPECT_EQ(middle.cacheChannel->value(std::size_t{0}), 1.0);
        EXPECT_EQ(middle.melCache->value({0, 0, 0}), firstMel.value({0, 0, 14}));
    }
}

// Differs from the static form, which returns nothing here: the manager keeps the cache it has and
// still returns the encoded frames.
TEST_F(MultilingualEncoderActorStageTest, MissingCacheOutputKeepsTheOldCacheAndTheChunkIsEncoded) {
    EncStageManager manager;
    EncoderScript script;
    script.missingOutputs = {"cache_time_out"};
    load(manager, script);
    const auto before = EncStageProbe::streamState(manager);
    const auto [encoded, projection] = EncStageProbe::runEncoderStage(manager, extractor_.extract(chunk_));
    EXPECT_EQ(encoded.shape(), (MultiArray::Shape{1, 6, 2}));
    const auto after = EncStageProbe::streamState(manager);
    // Compares identity and not values, so even an equal copy would fail. The channel and length
    // caches beside it have moved on as usual.
    EXPECT_TRUE(after.cacheTime->isSameArray(*before.cacheTime));
    EXPECT_EQ(after.cacheChannel->value(std::size_t{0}), 1.0);
    EXPECT_EQ(after.cacheLen->value(std::size_t{0}), 2.0);
    EXPECT_TRUE(after.melCache.has_value());
}

// Pins the order of state changes in a failing run, so moving a step in the manager's form would
// show here.
TEST_F(MultilingualEncoderActorStageTest, MissingEncodedFailsAfterTheCachesButBeforeTheMelCacheAndTimings) {
    EncStageManager manager;
    EncoderScript script;
    script.missingOutputs = {"encoded"};
    load(manager, script);
    const auto before = EncStageProbe::streamState(manager);
    try {
        EncStageProbe::runEncoderStage(manager, extractor_.extract(chunk_));
        ADD_FAILURE() << "no error";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.message(), "Encoder failed to produce output");
    }
    const auto after = EncStageProbe::streamState(manager);
    // The length went from 1 to 2, so the cache outputs were adopted before the missing output was
    // noticed.
    EXPECT_EQ(after.cacheLen->value(std::size_t{0}), 2.0);
    EXPECT_FALSE(before.cacheLen->isSameArray(*after.cacheLen));
    // The mel cache and the time are stored after "encoded" has been found, so both are still as
    // they were at load.
    EXPECT_FALSE(after.melCache.has_value());
    EXPECT_EQ(manager.encNanos(), 0u);
}

TEST_F(MultilingualEncoderActorStageTest, StatefulEncoderTakesOnlyTheCacheLengthAndKeepsTheRestInItsState) {
    // Sets the capabilities by hand, so the result does not depend on the machine. The third flag
    // is the one changed below to switch the stateful form off.
    const SystemInfo::ScopedCapabilities macOS15{SystemInfo::Capabilities{true, false, true}};
    EncStageManager manager;
    EncoderScript script;
    script.stateful = true;
    const ScriptedEncoder encoder = load(manager, script);
    ASSERT_TRUE(EncStageProbe::encoderIsStateful(manager));
    const auto before = EncStageProbe::streamState(manager);

    // The result is not needed; this run is there to advance the encoder's state by one chunk.
    EncStageProbe::runEncoderStage(manager, extractor_.extract(chunk_));
    const auto [encoded, projection] = EncStageProbe::runEncoderStage(manager, extractor_.extract(chunk_));
    // The state carried the count from the first chunk to the second.
    encStageExpectFrames(encoded, 2, encStageFrameContents(encoder.recorder->calls()[1], 2), false);
    for (const auto& call : encoder.recorder->calls()) {
        // The channel and time caches must not be passed in, since the state holds them.
        EXPECT_EQ(call.inputNames, (std::set<std::string>{"mel", "mel_length", "cache_len", "prompt_id"}));
    }
    EXPECT_EQ(encoder.recorder->calls()[1].cacheLen, 2);
    const auto after = EncStageProbe::streamState(manager);
    EXPECT_EQ(after.cacheLen->value(std::size_t{0}), 3.0);
    // The member caches are neither passed in nor replaced, so they remain the very arrays from
    // load.
    EXPECT_TRUE(after.cacheChannel->isSameArray(*before.cacheChannel));
    EXPECT_TRUE(after.cacheTime->isSameArray(*before.cacheTime));

    // Decided again at every chunk: without the platform gate the held state is not used.
    const SystemInfo::ScopedCapabilities older{SystemInfo::Capabilities{true, false, false}};
    EXPECT_FALSE(EncStageProbe::encoderIsStateful(manager));
    auto state = EncStageProbe::streamState(manager);
    // With the state removed, turning the flag on again is not enough. Together with the check
    // above, each of the two conditions is shown to be needed.
    state.encoderState.reset();
    EncStageProbe::setStreamState(manager, state);
    const SystemInfo::ScopedCapabilities newer{SystemInfo::Capabilities{true, false, true}};
    EXPECT_FALSE(EncStageProbe::encoderIsStateful(manager));
}

// Tests the copy into a step buffer and the form that makes a new array side by side, since both
// have to read the same elements.
TEST(MultilingualEncoderFrameTest, CopiesOneFrameThroughTheSourceStridesIntoExactlyItsWidth) {
    struct Case {
        std::string name;
        bool projected;  // [1, T, D] instead of [1, D, T]
        bool strided;
        MultiArrayDataType type;
        std::int64_t width;
    };
    // The narrow case writes 5 elements into a buffer of 1024, to show that the rest of the buffer
    // is left alone.
    const std::vector<Case> cases{
        {"encoded", false, false, MultiArrayDataType::float32, 1024},
        {"strided encoded", false, true, MultiArrayDataType::float32, 1024},
        {"projection", true, false, MultiArrayDataType::float32, 640},
        {"strided projection", true, true, MultiArrayDataType::float32, 640},
        {"float16 projection", true, true, MultiArrayDataType::float16, 640},
        {"narrow encoded", false, true, MultiArrayDataType::float32, 5},
    };
    const std::int64_t frames = 3;
    // Exact in float16 for the projection's width: multiples of 1/8 below 256.
    const auto element = [](std::int64_t d, std::int64_t t) { return static_cast<float>(d) * 0.25f + 8.0f * t; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A projection has its frames as rows, so the lambda swaps the arguments and both layouts
        // hold the same value for the same element and frame.
        const MultiArray source =
            c.projected ? encStageArray(
                              frames, c.width, [&](auto t, auto d) { return element(d, t); }, c.strided, c.type)
                        : encStageArray(c.width, frames, element, c.strided, c.type);
        // Makes sure the padded cases really have unusual strides; otherwise they would repeat the
        // plain ones.
        ASSERT_EQ(source.isContiguous(), !c.strided);
        // The step buffer sits at the front of larger storage, so a write past it would show.
        const std::int64_t capacity = c.projected ? 640 : 1024;
        MultiArray storage({capacity + 8}, MultiArrayDataType::float32);
        // The elements are 0 or more, so -7 marks a place that was not written.
        for (std::size_t i = 0; i < storage.count(); ++i) storage.setValue(i, -7);
        // The strides are those of a contiguous array of this shape, written out for each layout,
        // so the copy can write straight through.
        MultiArray buffer =
            storage.view(0, c.projected ? MultiArray::Shape{1, 1, capacity} : MultiArray::Shape{1, capacity, 1},
                         c.projected ? MultiArray::Shape{capacity, capacity, 1} : MultiArray::Shape{capacity, 1, 1});
        // The buffer is reused without clearing, so each frame has to replace the values of the
        // one before.
        for (std::int64_t t = 0; t < frames; ++t) {
            if (c.projected)
                EncStageManager::copyEncoderProjFrame(buffer, source, t);
            else
                EncStageManager::copyEncoderFrame(buffer, source, t);
            const MultiArray made =
                c.projected ? EncStageManager::encoderProjFrame(source, t) : EncStageManager::encoderFrame(source, t);
            EXPECT_EQ(made.shape(),
                      c.projected ? (MultiArray::Shape{1, 1, c.width}) : (MultiArray::Shape{1, c.width, 1}));
            EXPECT_EQ(made.dataType(), MultiArrayDataType::float32);
            // Runs over the 8 spare elements as well. In the narrow case, elements 5 to 1031 must
            // still be -7 after each copy.
            for (std::int64_t d = 0; d < capacity + 8; ++d) {
                const float expected = d < c.width ? element(d, t) : -7.0f;
                ASSERT_EQ(storage.value(static_cast<std::size_t>(d)), expected) << "frame " << t << " element " << d;
                if (d < c.width) {
                    ASSERT_EQ(made.value(static_cast<std::size_t>(d)), expected);
                }
            }
        }
    }
}

TEST(MultilingualEncoderFrameTest, RefusesAFrameWiderThanTheBufferOrOutsideTheOutput) {
    struct Case {
        std::string name;
        bool projected;
        std::int64_t width;
        std::int64_t frame;
    };
    // The buffer holds 6 elements and the source 2 frames. A width of 7 is one too many, and
    // frames 2 and -1 lie just past either end.
    const std::vector<Case> cases{
        {"wider encoded", false, 7, 0},
        {"wider projection", true, 7, 1},
        {"frame past the end", false, 6, 2},
        {"negative frame", true, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto one = [](auto, auto) { return 1.0f; };
        const MultiArray source =
            c.projected ? encStageArray(2, c.width, one, false) : encStageArray(c.width, 2, one, false);
        // Zeros here and ones in the source, so a single copied element would show.
        MultiArray storage({6 + 4}, MultiArrayDataType::float32);
        MultiArray buffer = storage.view(0, c.projected ? MultiArray::Shape{1, 1, 6} : MultiArray::Shape{1, 6, 1},
                                         c.projected ? MultiArray::Shape{6, 6, 1} : MultiArray::Shape{6, 1, 1});
        try {
            if (c.projected)
                EncStageManager::copyEncoderProjFrame(buffer, source, c.frame);
            else
                EncStageManager::copyEncoderFrame(buffer, source, c.frame);
            ADD_FAILURE() << "copied";
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        }
        // The refusal has to come before the first write: neither the buffer nor the 4 elements
        // behind it may have changed.
        for (std::size_t i = 0; i < storage.count(); ++i) EXPECT_EQ(storage.value(i), 0.0) << i;
    }
    // The form that makes its own array has no buffer to overrun, but the frame index is still
    // checked: 2 is past the end of two frames.
    EXPECT_THROW(EncStageManager::encoderFrame(encStageArray(
                                                   6, 2, [](auto, auto) { return 1.0f; }, false),
                                               2),
                 ASRError);
}

// Checks the buffers twice per case: after a normal load, and after a direct call of the check on
// buffers put back by hand.
TEST(MultilingualEncoderShapeCheckTest, LoadDropsStepBuffersTheEncodersDeclaredWidthsDoNotFit) {
    struct Case {
        std::string name;
        // None leaves the encoder at the configured width of 6.
        std::optional<std::int64_t> encodedWidth;
        std::int64_t projectionWidth;
        ProjectionType projection;
        bool flexible;
        bool keepsEncoderBuffer;
        bool keepsProjectionBuffer;
    };
    // A buffer is dropped for a declared width that differs in either direction. It is kept when
    // the model has no such output, as with the projection in the narrower encoded case, or when
    // the width is left open, as in the last case, where 8 and 700 would not fit.
    const std::vector<Case> cases{
        {"both fit", std::nullopt, 640, ProjectionType::float32, false, true, true},
        {"wider encoded", 8, 640, ProjectionType::float32, false, false, true},
        {"narrower encoded", 4, 640, ProjectionType::none, false, false, true},
        {"wider projection", std::nullopt, 700, ProjectionType::float32, false, true, false},
        {"narrower float16 projection", std::nullopt, 320, ProjectionType::float16, false, true, false},
        {"widths not declared", 8, 700, ProjectionType::float32, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncoderScript script;
        script.encodedWidth = c.encodedWidth;
        script.projectionWidth = c.projectionWidth;
        script.projection = c.projection;
        script.flexibleOutputShapes = c.flexible;
        EncStageProbe::Models models;
        models.encoder = makeScriptedEncoder(smallEncoderConfig(), script).model;
        EncStageManager manager;
        manager.loadFromShared(EncStageProbe::makeShared(models, false, smallEncoderConfig()));
        const auto plumbing = EncStageProbe::plumbing(manager);
        EXPECT_EQ(plumbing.encoderStepBuf.has_value(), c.keepsEncoderBuffer);
        EXPECT_EQ(plumbing.encoderProjStepBuf.has_value(), c.keepsProjectionBuffer);

        // The check itself, on buffers put back by hand.
        EncStageProbe::setEncoderStepBuffers(manager, MultiArray({1, 6, 1}, MultiArrayDataType::float32),
                                             MultiArray({1, 1, 640}, MultiArrayDataType::float32));
        EncStageProbe::checkDeclaredShapes(manager);
        const auto checked = EncStageProbe::plumbing(manager);
        EXPECT_EQ(checked.encoderStepBuf.has_value(), c.keepsEncoderBuffer);
        EXPECT_EQ(checked.encoderProjStepBuf.has_value(), c.keepsProjectionBuffer);
    }
}

// Repeats the check for models loaded from a folder, which must drop the buffers just as loading
// from shared models does.
TEST(MultilingualEncoderShapeCheckTest, FolderLoadDropsTheBufferOfAWiderEncoder) {
    const SystemInfo::ScopedCapabilities appleSilicon{SystemInfo::Capabilities{true, false, true}};
    testsupport::SyntheticModelRegistry registry;
    testsupport::TempDir temp;
    // None keeps the width the folder's configuration asks for; 24 differs from it.
    for (const std::optional<std::int64_t> width : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{24}}) {
        SCOPED_TRACE(width ? "wider" : "as configured");
        const multilingualtest::ModelFolder folder(registry, temp.path(), width ? "wider" : "configured", {});
        EncoderScript script;
        script.encodedWidth = width;
        // The projection width changes along with the encoded one, to 100 in place of 640, so both
        // buffers have to go in that round.
        script.projectionWidth = width ? 100 : 640;
        // Built from the folder's own configuration and not the small one, so that without an
        // override its widths match the buffers the manager creates.
        const auto encoder = makeScriptedEncoder(folder.variant().config, script).model;
        // Puts the scripted encoder behind the folder's encoder bundle, so loading from the path
        // yields it.
        registry.add(folder.bundle(multilingualtest::kEncoder), [encoder](const auto&) { return encoder; });
        EncStageManager manager;
        manager.loadModels(folder.path());
        const auto plumbing = EncStageProbe::plumbing(manager);
        EXPECT_EQ(plumbing.encoderStepBuf.has_value(), !width);
        EXPECT_EQ(plumbing.encoderProjStepBuf.has_value(), !width);
    }
}

}  // namespace
}  // namespace coravox
