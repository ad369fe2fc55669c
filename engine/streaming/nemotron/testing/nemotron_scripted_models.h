#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the Nemotron streaming networks with the tensor names, shapes and types of the
// real ones, whose outputs a test scripts. What the networks compute lets a test see where it is:
//   - the encoder emits, for frame t of a chunk, element 0 = t, element 1 = the chunk's index in
//     the stream (its "cache_len" input − 1) and element 2 = 1; it writes every cache out as its
//     input + 1, so a cache counts the chunks that passed since the last reset;
//   - the decoder writes the fed token into "decoder_out" element 0, "h_out" = "h_in" + 1 and
//     "c_out" = the fed token;
//   - the joint (and the fused model) answers one token per call from a script of (chunk,
//     frame, last token), as a one-hot score over vocabSize + 1 logits.
namespace coravox::nemotrontest {

// What the joint network is evaluated on.
struct JointCall {
    std::int64_t chunk = 0;
    std::int64_t frame = 0;
    std::int64_t label = 0;  // the token the decoder was fed
    friend bool operator==(const JointCall&, const JointCall&) = default;
};

using JointScript = std::function<std::int64_t(const JointCall& call)>;

// The n-th evaluation of (chunk, frame) since the script was made answers tokens[(chunk,
// frame)][n], the blank once they are spent; the blank elsewhere.
JointScript tokensAt(std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> tokens,
                     std::int64_t blank);

// What the encoder saw in one call.
struct EncoderCall {
    std::vector<float> mel;  // [1, M, totalMelFrames] in linear order
    std::int64_t melLength = 0;
    std::int64_t cacheLen = 0;
    float cacheChannel = 0;  // element 0
    float cacheTime = 0;     // element 0
};

struct EncoderOptions {
    // Encoder frames of the n-th call (the load's probe is the first); later calls give
    // chunkMelFrames / 8.
    std::vector<std::int64_t> framesPerCall;
    bool producesEncoded = true;
    bool producesCacheLen = true;
    bool zeroOutput = false;  // "encoded" all zeros: an encoder that did not instantiate
};

// Outputs the decoder, joint and fused networks leave out, as a broken model would.
struct NetworkOptions {
    bool producesDecoderOut = true;
    bool producesState = true;  // "h_out" and "c_out"
    bool producesLogits = true;
};

// The four networks of one model folder, for one geometry.
class NemotronScriptedModels {
public:
    NemotronScriptedModels(NemotronStreamingConfig config, JointScript script, EncoderOptions encoder = {},
                           NetworkOptions networks = {});

    const std::shared_ptr<testsupport::SyntheticModel>& encoder() const { return encoder_; }
    const std::shared_ptr<testsupport::SyntheticModel>& decoder() const { return decoder_; }
    const std::shared_ptr<testsupport::SyntheticModel>& joint() const { return joint_; }
    const std::shared_ptr<testsupport::SyntheticModel>& decoderJoint() const { return decoderJoint_; }

    std::vector<EncoderCall> encoderCalls() const;
    // Joint and fused calls, in order.
    std::vector<JointCall> jointCalls() const;

    // Serves the networks at their places in `modelDir` (the fused one only when `fused`) and
    // writes the bundles, "tokenizer.json" with `vocabulary` and, when given, "metadata.json".
    void install(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& modelDir,
                 const std::map<std::int64_t, std::string>& vocabulary, bool fused = false,
                 const std::optional<std::string>& metadata = std::nullopt) const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<EncoderCall> encoderCalls;
        std::vector<JointCall> jointCalls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> encoder_;
    std::shared_ptr<testsupport::SyntheticModel> decoder_;
    std::shared_ptr<testsupport::SyntheticModel> joint_;
    std::shared_ptr<testsupport::SyntheticModel> decoderJoint_;
};

// The "metadata.json" of a geometry, every key written.
std::string metadataJson(const NemotronStreamingConfig& config);

// A small geometry that keeps tests fast: 16 mel frames (2560 samples, 2 encoder frames) a
// chunk behind 3 carried-over ones, 6 tokens and the blank 6, narrow networks and caches.
NemotronStreamingConfig smallGeometry();

}  // namespace coravox::nemotrontest
