#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/pcm_buffer.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the end-of-utterance streaming networks with the feature names, shapes and types
// of the real ones, whose outputs a test scripts. They tell which frame and which label each step
// sees:
//   - element [0, 0, t] of an encoder output is the frame's marker; the scripted encoder writes
//     window × 100 + t, the window being the count in "cache_last_channel_len" it was fed;
//   - the decoder's "decoder" output carries the fed token in element 0 of its last time step,
//     so element 0 of the joint's "decoder_step" is the label it is evaluated for.
namespace coravox::eoutest {

inline constexpr std::int64_t kEncoderDim = 8;
inline constexpr std::int64_t kStateHidden = 640;

// Float32 [1, D, T] with element [0, 0, t] = firstMarker + t, the rest 0. With `timeMajorStorage`
// the elements lie time-major ([1, T, D] in memory) and the array is a strided view of them.
platform::ml::MultiArray markedFrames(std::int64_t frames, std::int64_t firstMarker = 0,
                                      bool timeMajorStorage = false, std::int64_t dim = kEncoderDim);

// The token for a frame marker and a label; the blank where a script has no entry.
using TokenScript = std::function<std::int32_t(std::int64_t frame, std::int32_t label)>;
TokenScript byFrameAndLabel(std::map<std::pair<std::int64_t, std::int32_t>, std::int32_t> tokens);

// One step as the joint (or fused) network saw it.
struct StepCall {
    std::int64_t frame = 0;
    std::int32_t label = 0;
    float hidden = 0;  // element 0 of "h_in" (fused) or of the decoder's "h_in" (separate)
    platform::ml::MultiArray::Shape decoderStepShape;  // separate arrangement only
    friend bool operator==(const StepCall& a, const StepCall& b) { return a.frame == b.frame && a.label == b.label; }
};

struct DecoderOptions {
    // Rank and last dimension of "decoder": [1, 640, lastDim] for rank 3, [1, 640] for rank 2.
    std::size_t rank = 3;
    std::int64_t lastDim = 1;
    std::set<std::string> omittedOutputs;  // of "decoder", "h_out", "c_out"
};

// The prediction network: "targets" int32 [1, 1], "target_length" int32 [1], "h_in"/"c_in"
// float32 [1, 1, 640] in; "decoder" (the fed token in element 0 of the last time step, -1 in
// element 0 of every earlier one), "h_out" = h_in + 1 in every element (so a state counts the
// steps made on it) and "c_out" = the fed token in every element.
class ScriptedDecoder {
public:
    explicit ScriptedDecoder(DecoderOptions options = {});
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // (fed token, h_in element 0, c_in element 0, "target_length") per run.
    struct Run {
        std::int32_t token = 0;
        float hidden = 0;
        float cell = 0;
        std::int32_t targetLength = 0;
    };
    std::vector<Run> runs() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<Run> runs;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// A scripted network that answers steps and keeps what each step saw.
class ScriptedStepModel {
public:
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<StepCall> calls() const;

protected:
    // Shared with the model, which may outlive this object.
    struct Record {
        void add(const StepCall& call);
        mutable std::mutex mutex;
        std::vector<StepCall> calls;
    };

    ScriptedStepModel() = default;
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// The joint network: "encoder_step" float32 [1, D, 1] and "decoder_step" (float32 of any shape)
// in; "token_id" int32 [1, 1, 1] out (left out when `omitTokenId`).
class ScriptedJoint : public ScriptedStepModel {
public:
    explicit ScriptedJoint(TokenScript script, bool omitTokenId = false, std::int64_t dim = kEncoderDim);
};

// Decoder and joint in one: "targets", "h_in", "c_in", "encoder_step" in; "token_id", "h_out"
// (h_in + 1) and "c_out" (the fed token) out.
class ScriptedFused : public ScriptedStepModel {
public:
    explicit ScriptedFused(TokenScript script, std::int64_t dim = kEncoderDim);
};

// What the streaming encoder was fed in one call.
struct EncoderCall {
    std::vector<float> audioSignal;  // in linear-index order of [1, 128, F]
    platform::ml::MultiArray::Shape audioSignalShape;
    std::int32_t audioLength = 0;
    // Element 0 of each cache input.
    float preCache = 0;
    float channel = 0;
    float time = 0;
    std::int32_t length = 0;
    platform::ml::MultiArray::Shape preCacheShape;
    // Every cache input was the very array the previous call returned for it.
    bool cachesFedBack = false;
};

struct EncoderOptions {
    std::int64_t melFrames = 17;
    std::int64_t preCacheSize = 16;
    std::int64_t outputFrames = 3;            // T of "encoded_output"
    std::set<std::string> omittedOutputs;     // any of the five outputs
    std::optional<std::size_t> failingFrom;   // this call (0-based) and every later one throw
};

// The cache-aware streaming encoder with the six inputs and five outputs of the real one. Each
// returned cache holds its input's element 0 plus 1 in element 0, so the caches count the calls
// since they were last zeroed; "encoded_output" is markedFrames(outputFrames, length × 100).
class ScriptedEncoder {
public:
    explicit ScriptedEncoder(EncoderOptions options);
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<EncoderCall> calls() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<EncoderCall> calls;
        std::map<std::string, platform::ml::MultiArray> lastOutputs;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// The four networks of one model folder served to the model loader by location, the bundles and
// the vocabulary written into the folder.
struct ModelFolder {
    std::filesystem::path folder;
    std::shared_ptr<ScriptedEncoder> encoder;
    std::shared_ptr<ScriptedDecoder> decoder;
    std::shared_ptr<ScriptedJoint> joint;
    std::shared_ptr<ScriptedFused> fused;  // null when the folder has no fused model

    // Serves the models at folder/<file name> through `registry`; `onDisk` also writes the bundles
    // and "vocab.json" with `vocabulary` (id → piece).
    void serve(testsupport::SyntheticModelRegistry& registry, bool onDisk,
               const std::map<std::int64_t, std::string>& vocabulary) const;
};

// A "vocab.json" text for the pieces.
std::string vocabularyJson(const std::map<std::int64_t, std::string>& vocabulary);

// The networks of one chunk size's folder: the encoder with the variant's mel frames and pre-cache
// size and one output frame past the decoded ones, the separate decoder and joint on `script`,
// and a fused model on the same script when `withFused`.
ModelFolder makeModelFolder(std::filesystem::path folder, std::int64_t melFrames, std::int64_t preCacheSize,
                            std::int64_t validFrames, TokenScript script, EncoderOptions encoder = {},
                            bool withFused = false);

// Mono 32-bit float samples at 16 kHz as a PCM buffer (at least one frame of room).
platform::PcmBuffer monoBuffer(const std::vector<float>& samples);

// The log-mel features the engine feeds the encoder for one window.
std::vector<float> windowMel(const std::vector<float>& window);

}  // namespace coravox::eoutest
