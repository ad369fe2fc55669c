#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Scripted streaming encoders for the multilingual recognizer's tests, with the tensor names of the
// real network. F is melFeatures, M totalMelFrames, K preEncodeCache, D the "encoded" width
// (encoderDim unless scripted wider), T the frames per chunk, P the projection width (640 unless
// scripted otherwise).
//   Inputs: "mel" float32 [1, F, M] (mel cache from column 0, the chunk from column K),
//   "mel_length" int32 [1] (M), "cache_channel" float32 cacheChannelShape and "cache_time" float32
//   cacheTimeShape (stateless only), "cache_len" int32 [1], "prompt_id" int32 [1].
//   Outputs: "encoded" float32 [1, D, T]; optional "encoder_proj" [1, T', P] (T' = T unless scripted
//   fewer rows; float32 or float16); "cache_channel_out", "cache_time_out" (stateless only) and
//   "cache_len_out" int32 [1]. Every output is a new array per prediction unless the caller backs it.
// Caches count the chunks that went through them: "cache_len_out" = "cache_len" + 1, and every
// element of "cache_channel_out" / "cache_time_out" holds the chunk count after this one (the input
// count + 1, read from element 0 of "cache_channel"/"cache_time"). From the reset state (cache_len 1,
// zero caches) chunk n (from 0) sees count n and leaves n + 1; the input arrays are never written.
// A stateful encoder declares the state "cache_state" float32 [1] holding the same count, takes only
// "cache_len" of the caches and returns only "cache_len_out".
// Frame contents, so that decoders can key tokens on them:
//   encoded[0, 0, t] = count × T + t, the frame's absolute index in the stream;
//   encoded[0, 1, t] = the mean of the "mel" input over all rows and the columns
//     K + t·S .. K + (t + 1)·S − 1, S = max(1, (M − K) / T): this frame's share of the chunk's audio,
//     rounded to a multiple of 1/64 (exact in float16 for magnitudes up to 32);
//   every other element of "encoded" is 0; encoder_proj[0, t, 0] and [0, t, 1] hold the same two
//   values (row t for t < T'), the rest 0.
namespace coravox::multilingualencodertest {

// A door the prediction waits at until the test opens it, so a test can hold the encoder inside a
// prediction (and see which thread runs it) while the caller goes on.
class EncoderGate {
public:
    void open();
    // Blocks the calling prediction until open() was called.
    void pass();
    // Predictions that reached the gate so far (whether or not it let them through).
    std::size_t arrivals() const;
    // Waits until `count` predictions reached the gate; false when `timeout` passed first.
    bool waitForArrivals(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    std::size_t arrivals_ = 0;
};

enum class ProjectionType { none, float32, float16 };

struct EncoderScript {
    std::int64_t framesPerChunk = 2;  // T
    bool stateful = false;
    ProjectionType projection = ProjectionType::float32;  // none: no "encoder_proj" output
    std::optional<std::int64_t> encodedWidth;             // D; default config.encoderDim
    std::int64_t projectionWidth = 640;                   // P
    std::optional<std::int64_t> projectionRows;           // T'; default T
    bool stridedOutputs = false;                          // "encoded" and "encoder_proj" padded in their last two axes
    bool flexibleOutputShapes = false;                    // "encoded"/"encoder_proj" declared without a known width
    std::set<std::string> missingOutputs;                 // outputs neither declared nor produced
    std::optional<std::string> failure;                   // the prediction throws std::runtime_error(failure)
    std::shared_ptr<EncoderGate> gate;                    // every prediction passes it before producing outputs
};

// What one prediction received.
struct EncoderCall {
    std::set<std::string> inputNames;
    platform::ml::MultiArray::Shape melShape;
    std::vector<float> mel;  // the "mel" input, row-major over [F, M]
    std::int32_t melLength = 0;
    std::int32_t promptId = 0;
    std::int32_t cacheLen = 0;
    std::optional<float> cacheChannel;  // element 0; none when not passed
    std::optional<float> cacheTime;
    std::int64_t chunkCount = 0;  // the count the outputs were computed from
    std::thread::id thread;

    float melAt(std::int64_t row, std::int64_t column) const;
};

class EncoderRecorder {
public:
    void record(EncoderCall call);
    void finished();
    std::vector<EncoderCall> calls() const;
    std::size_t callCount() const;
    // Predictions that produced their outputs (or threw) and returned.
    std::size_t finishedCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<EncoderCall> calls_;
    std::size_t finished_ = 0;
};

struct ScriptedEncoder {
    std::shared_ptr<testsupport::SyntheticModel> model;
    std::shared_ptr<EncoderRecorder> recorder;
};

ScriptedEncoder makeScriptedEncoder(const NemotronMultilingualStreamingConfig& config, EncoderScript script = {});

// Four bands, a cache of three frames and room for sixteen new ones, an encoder six wide: small
// enough for a test to check every element.
NemotronMultilingualStreamingConfig smallEncoderConfig();

// The value encoded[0, 1, t] holds for a frame whose mel columns average `mean`.
float scriptedFrameContent(double mean);

}  // namespace coravox::multilingualencodertest
