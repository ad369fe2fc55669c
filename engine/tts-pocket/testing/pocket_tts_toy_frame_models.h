#pragma once

// Stand-ins for the two per-frame models after the flow language model. Cheap enough to serve
// as free models in the generation benchmark.
// - Flow decoder: inputs "transformer_out" [1, 1024] and "latent_init" [1, 32] (float32). Its one
//   output (named "latent_final" unless the options say otherwise) is [1, 32] holding
//   latent[i] + noiseWeight × latent_init[i] + transformerWeight × transformer_out[i], a term
//   with a weight of 0 left out (so NaN inputs do not reach it); with the default weights of 0
//   it is exactly the chosen latent. The output may be a strided array, or
//   not a multi-array at all (a double holding 0) for the missing-output error.
// - Mimi decoder: input "latent" [1, 32] and the given streaming-state inputs (float32). Per state
//   input k (in the given order) the paired output, renamed so that only the shape and trailing
//   number pair it, holds every element of the input plus (k + 1): after n frames from zeros a
//   state holds n × (k + 1). The audio output (default "audio_pcm") is [1, 1, 1920] with
//   sample j = latent[j % 32] + element 0 of the first state input (the frames seen so far
//   when the states start at zero; 0 when it has no elements).

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::pockettest {

// What a toy flow decoder saw on its last prediction.
struct ToyFlowDecoderLog {
    std::mutex mutex;
    std::vector<float> lastTransformerRow;  // the 1024 values of "transformer_out"
    std::vector<float> lastNoise;           // the 32 values of "latent_init"
    std::size_t predictions = 0;
};

struct ToyFlowDecoderOptions {
    std::vector<float> latent = std::vector<float>(32, 0.0f);  // 32 values
    float noiseWeight = 0.0f;
    float transformerWeight = 0.0f;
    std::string outputName = "latent_final";
    // The output as a strided array (testsupport::spacedArray).
    bool stridedOutput = false;
    // The output as a double, so that the result has no multi-array.
    bool scalarOutput = false;
    // Records the inputs when set (costs two copies per prediction).
    std::shared_ptr<ToyFlowDecoderLog> log = nullptr;
};

std::shared_ptr<testsupport::SyntheticModel> makeToyFlowDecoder(ToyFlowDecoderOptions options = {});

struct ToyMimiState {
    std::string input;
    platform::ml::MultiArray::Shape shape;
    std::string output;  // the renamed output the discovery must pair with it
};

struct ToyMimiDecoderOptions {
    // Default: toyMimiStates().
    std::vector<ToyMimiState> states = {};
    std::string audioOutput = "audio_pcm";
    // Audio and state outputs as strided arrays.
    bool stridedOutputs = false;
    platform::ml::MultiArrayDataType audioType = platform::ml::MultiArrayDataType::float32;
    // Samples the audio output holds ([1, 1, n]), whatever its declared [1, 1, 1920] says.
    std::int64_t audioSamples = 1920;
};

// A few states of the real decoder's names with small shapes: two of one shape whose outputs'
// trailing numbers pair them against their alphabetical order, one of another shape, and
// "attn0_cache" of [1, 0, 512], which has no elements.
std::vector<ToyMimiState> toyMimiStates();

std::shared_ptr<testsupport::SyntheticModel> makeToyMimiDecoder(ToyMimiDecoderOptions options = {});

}  // namespace coravox::pockettest
