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

// Synthetic stand-ins for the eight StyleTTS2 models and the bucketed BERT and sampler pairs.
// Each one checks the rank and the fixed dimensions of its inputs, records what it got, and
// answers with values made from its inputs, so a test can follow every number through the glue.
// With tokens t, attention mask m, channel c, position or frame j and F the frame count:
//
//   text encoder   "text_features"  [1, Ct, N]   tokens[j] + 1000·c
//   BERT           "bert_embedding" [1, T, D]    tokens[j] + 1000·d
//                  "d_en"           [1, Ce, W]   −(tokens[j] + 1000·c) for j < T, W = T unless set
//   ref encoder    "ref_style"      [1, 256]     mel[i mod count of mel]
//   sampler        "pred_style"     [1, 256]     features[i] + noise_init[i]
//   duration       "duration_features" [1, N, Cd]  d_en[c][j] (Cd = Ce)
//                  "duration_logits"   [1, L, K]   +20 for the first duration(j mod N) of K = the longest
//                                                  duration, −20 after, so the sigmoids add up to it;
//                                                  L = N unless set
//   F0/N/har       "F0_pred" [1, 2F]  en[0][j / 2];  "N_pred" [1, 2F]  en[Cd − 1][j / 2];
//                  "har_source" [1, 1, 4F]  s[j mod 128]
//   decoder front  "x_pre"    [1, 512, X]  asr[c mod Ct][min(j / 2, F − 1)] + ref[c mod 128], X = 2F unless set
//   upsampler      "waveform" [1, S]       x_pre[0][j mod X] + har_source[j mod count], S = 150·X unless set,
//                                          then options.waveformOverrides by sample index
//
// Output names sort the way the pipeline reads them: the embedding before d_en, the features
// before the logits, F0 before N before har.
namespace coravox::styletts2test {

inline constexpr std::string_view kToyTextFeatures = "text_features";
inline constexpr std::string_view kToyBertEmbedding = "bert_embedding";
inline constexpr std::string_view kToyDEn = "d_en";
inline constexpr std::string_view kToyRefStyle = "ref_style";
inline constexpr std::string_view kToyPredStyle = "pred_style";
inline constexpr std::string_view kToyDurationFeatures = "duration_features";
inline constexpr std::string_view kToyDurationLogits = "duration_logits";
inline constexpr std::string_view kToyF0 = "F0_pred";
inline constexpr std::string_view kToyN = "N_pred";
inline constexpr std::string_view kToyHar = "har_source";
inline constexpr std::string_view kToyXPre = "x_pre";
inline constexpr std::string_view kToyWaveform = "waveform";
// The output that extraOutput adds; it sorts after every other name.
inline constexpr std::string_view kToyExtraOutput = "zz_extra";

// How a toy model misbehaves.
enum class StyleTTS2ToyFault {
    none,
    throws,         // the prediction fails with "toy <bundle> refused the input"
    missingOutput,  // the alphabetically first output is optional and never produced
    extraOutput,    // one more output, kToyExtraOutput, [1] holding 0
};

struct StyleTTS2ToyOptions {
    std::int64_t textChannels = 3;
    std::int64_t embeddingWidth = 4;
    std::int64_t durationChannels = 2;
    // One per token; empty: 1 + (token mod 3), the token read back from d_en's channel 0.
    // A list of another length fails the prediction.
    std::vector<std::int64_t> durations{};
    // The token axis of the duration logits; 0: the token count.
    std::int64_t logitsTokens = 0;
    // The last dimension of d_en; 0: the bucket.
    std::int64_t dEnWidth = 0;
    // The frames of x_pre; 0: twice the frame count.
    std::int64_t xPreFrames = 0;
    // The waveform's length; 0: 150 per x_pre frame.
    std::int64_t waveformSamples = 0;
    // Samples of the waveform replaced by index (a NaN, an infinity); an index past S is ignored.
    std::map<std::int64_t, float> waveformOverrides{};
    // By bundle file name ("bert_fp16_t64.mlmodelc", …). throws is read on every prediction;
    // missingOutput and extraOutput change the declared outputs, so they count from the
    // bundle's next load.
    std::map<std::string, StyleTTS2ToyFault> faults{};
};

// One input as a model received it.
struct StyleTTS2ToyTensor {
    std::vector<std::int64_t> shape;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::vector<float> values;
};

// One prediction: the bundle that served it and its inputs.
struct StyleTTS2ToyCall {
    std::string bundle;
    std::map<std::string, StyleTTS2ToyTensor, std::less<>> inputs;

    // Throws std::out_of_range naming a feature the call did not get.
    const StyleTTS2ToyTensor& input(std::string_view name) const;
};

// The toy models of one test. Options may change between syntheses; the models read them on
// every prediction. Predictions may run from several threads.
class StyleTTS2ToyModels {
public:
    explicit StyleTTS2ToyModels(StyleTTS2ToyOptions options = {});

    // Serves every bundle of the repository (the eight defaults and the three bucket pairs) at
    // folder/<bundle>, `folder` being the "styletts2" folder a store loads from.
    void registerAt(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& folder) const;

    void setOptions(StyleTTS2ToyOptions options);
    StyleTTS2ToyOptions options() const;

    // Every prediction so far, in order, and those of one bundle.
    std::vector<StyleTTS2ToyCall> calls() const;
    std::vector<StyleTTS2ToyCall> callsOf(std::string_view bundle) const;
    // The last call of a bundle; std::out_of_range when it had none.
    StyleTTS2ToyCall lastCallOf(std::string_view bundle) const;
    void clearCalls();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace coravox::styletts2test
