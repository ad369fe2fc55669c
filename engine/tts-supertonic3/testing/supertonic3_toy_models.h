#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Synthetic stand-ins for the four Supertonic-3 models: the text encoder, the duration predictor,
// the vector estimator (the plain and int8/int6/int4 dynamic files and the 128/256/512 buckets
// of every quantization) and the vocoder. Each records its inputs and answers with values made
// from their shapes and contents, so a test can follow the numbers through the synthesizer.
// With ids x, mask m, latent z of C channels and P frames, latent mask lm, step s of S steps:
//
//   duration predictor  "duration"        [1]        options.durationSeconds
//   text encoder        "text_emb"        [1, E, N]  x[j] + 1000·e (E = options.embeddingChannels)
//   vector estimator    "denoised_latent" [1, C, P]  z[c][p] + lm[p] / S
//                       (a bucket refuses a latent whose length is not its own)
//   vocoder             "wav"             [1, W]     z[j mod C][min(j / 3072, frames − 1)], W = 3072
//                                                    per latent frame unless options.wavSamples ≥ 0,
//                                                    then options.wavValues put in by index
//
// With options.paddedOutputs the estimator's and the vocoder's outputs come back as views into
// wider storage (each innermost row padded by 3 elements), in options.outputType.
namespace coravox::supertonic3test {

inline constexpr std::int64_t kToyFrameSamples = 3072;

// How a toy model misbehaves.
enum class Supertonic3ToyFault {
    none,
    throws,         // the prediction fails with "toy <bundle> refused the input"
    missingOutput,  // the prediction leaves its output out
};

struct Supertonic3ToyOptions {
    float durationSeconds = 1.0f;
    std::int64_t embeddingChannels = 4;
    // Samples of "wav"; negative: 3072 per latent frame.
    std::int64_t wavSamples = -1;
    // Single samples of "wav" set by index, e.g. to NaN; an index outside the output is ignored.
    std::map<std::int64_t, float> wavValues{};
    bool paddedOutputs = false;
    platform::ml::MultiArrayDataType outputType = platform::ml::MultiArrayDataType::float32;
    // By bundle path relative to the repository ("TextEncoder.mlmodelc",
    // "VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc", …); read on every prediction.
    std::map<std::string, Supertonic3ToyFault> faults{};
};

// One input as a model received it.
struct Supertonic3ToyTensor {
    std::vector<std::int64_t> shape;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::vector<float> values;
};

// One prediction: the bundle (relative path) that served it and its inputs.
struct Supertonic3ToyCall {
    std::string bundle;
    std::map<std::string, Supertonic3ToyTensor, std::less<>> inputs;

    // Throws std::out_of_range naming a feature the call did not get.
    const Supertonic3ToyTensor& input(std::string_view name) const;
};

// The toy models of one test; predictions may run from several threads.
class Supertonic3ToyModels {
public:
    explicit Supertonic3ToyModels(Supertonic3ToyOptions options = {});

    // Serves every bundle at repoFolder/<relative path>.
    void registerAt(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& repoFolder) const;

    // Every bundle path relative to the repository that registerAt serves.
    static std::vector<std::string> bundlePaths();

    void setOptions(Supertonic3ToyOptions options);
    Supertonic3ToyOptions options() const;

    std::vector<Supertonic3ToyCall> calls() const;
    std::vector<Supertonic3ToyCall> callsOf(std::string_view bundle) const;
    // std::out_of_range when the bundle had no call.
    Supertonic3ToyCall lastCallOf(std::string_view bundle) const;
    void clearCalls();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace coravox::supertonic3test
