#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Synthetic stand-ins for the LuxTTS models of both variants: the text encoder, the flow-matching
// decoder and the two fixed-length vocoders. Each refuses inputs of another name, type or shape,
// records what it got and answers with values made from it, so a test can follow the numbers
// through the synthesizer. With tokens k and mask m of the encoder; time t, state x, text
// condition c, speech condition s, guidance g and mask p of the decoder; mel M of a vocoder of
// bucket B:
//
//   text encoder  "token_embeds" [1, 256, 100]  k[i] + d / 100 + 1000 · m[i]
//   decoder       "v"            [1, 1024, 100] (1 − p[f]) · (g / 100 · c[f][d] + s[f][d] − x[f][d]) / (1 − t)
//                                               (a step from t straight to the target g / 100 · c + s;
//                                               t ≥ 1 is refused)
//   vocoder B     "audio"        [1, W]         options.audioGain · M[j mod 100][min(j / 512, B − 1)],
//                                               W = B · 512 unless options.audioSamples ≥ 0,
//                                               then options.audioOverrides by sample index
//
// With options.paddedOutputs every output comes back as a view into wider storage (each
// innermost row padded by 3 elements holding 12345). A fault, keyed by bundle path relative to the repository,
// makes one model misbehave.
namespace coravox::luxttstest {

inline constexpr std::int64_t kToyHop = 512;

enum class LuxTtsToyFault {
    none,
    throws,          // the prediction fails with "toy <bundle> refused the input"
    missingOutput,   // the prediction leaves its output out
    float16Output,   // the output comes back in 16-bit floats
    stridedOutput,   // every stride of the output twice the dense one (the last axis not dense)
    shortOutput,     // the encoder's or decoder's output holds a single row (vocoders: no effect;
                     // options.audioSamples sets their length)
};

struct LuxTtsToyOptions {
    float audioGain = 1.0f;
    // Samples of "audio"; negative: 512 per bucket frame.
    std::int64_t audioSamples = -1;
    // Samples of "audio" replaced by index (a NaN, an infinity); an index past W is ignored.
    std::map<std::int64_t, float> audioOverrides{};
    bool paddedOutputs = false;
    // By bundle path relative to the repository ("gpu/TextEncoder.mlmodelc",
    // "vocoder/Vocoder282.mlmodelc", …); read on every prediction.
    std::map<std::string, LuxTtsToyFault> faults{};
};

// One input as a model received it.
struct LuxTtsToyTensor {
    std::vector<std::int64_t> shape;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::vector<float> values;
};

// One prediction: the bundle (relative path) that served it and its inputs.
struct LuxTtsToyCall {
    std::string bundle;
    std::map<std::string, LuxTtsToyTensor, std::less<>> inputs;

    // Throws std::out_of_range naming a feature the call did not get.
    const LuxTtsToyTensor& input(std::string_view name) const;
};

// The toy models of one test; predictions may run from several threads.
class LuxTtsToyModels {
public:
    explicit LuxTtsToyModels(LuxTtsToyOptions options = {});

    // Serves every bundle of both variants and the vocoders at repoFolder/<relative path>.
    void registerAt(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& repoFolder) const;

    // Every bundle path relative to the repository that registerAt serves.
    static std::vector<std::string> bundlePaths();

    void setOptions(LuxTtsToyOptions options);
    LuxTtsToyOptions options() const;

    std::vector<LuxTtsToyCall> calls() const;
    std::vector<LuxTtsToyCall> callsOf(std::string_view bundle) const;
    // std::out_of_range when the bundle had no call.
    LuxTtsToyCall lastCallOf(std::string_view bundle) const;
    void clearCalls();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace coravox::luxttstest
