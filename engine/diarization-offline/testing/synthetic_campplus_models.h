#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the two CAM++ networks with the real tensor names:
//   - the preprocessor takes "waveform" float32 [1, n] (any n, 0 included), samples in the 16-bit
//     range, and gives "features" [1, T, 80] (T = n / 160, 10 ms frames) of the chosen type.
//     Value d of frame t is the frame's autocorrelation at lag d: the mean over the 160 − d
//     products w[160 t + i] × w[160 t + i + d] / 32768², so a recording's pitch and timbre shape
//     the frame, silence gives zeros and the values stay within ±1 (exact enough in float16).
//   - the embedding network takes "feats" [1, any, 80] (any element type) and gives "embedding"
//     of the chosen type: 192 values, value k = (1 + k / 80, integer division) × the mean over
//     the frames of feats value k mod 80; no frames give zeros. Laid out as [1, 192] or, with
//     `rows`, as [1, rows, 192 / rows] whose rows are each followed by `padding` elements of 1000
//     that only a reader ignoring the strides sees.
// Either network can instead give its output under another name ("other") or as a number, and
// the embedding network can answer a scripted array. Both record what they received and made.
// Serve each model() to a loader with a SyntheticModelRegistry factory.
namespace coravox::campplustest {

inline constexpr std::int64_t kCampFeatureDim = 80;
inline constexpr std::int64_t kCampFrameSamples = 160;
inline constexpr std::int64_t kCampPrintValues = 192;
inline constexpr double kCampPaddingValue = 1000.0;

// How the network hands out its output.
enum class CampOutputForm {
    multiArray,     // the contract
    absent,         // under the name "other" only
    notMultiArray,  // under the contract's name, as the number 1
};

struct CampPreprocessorOptions {
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    CampOutputForm form = CampOutputForm::multiArray;
};

class CampScriptedPreprocessor {
public:
    explicit CampScriptedPreprocessor(CampPreprocessorOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // The waveforms received and the "features" arrays made, in call order.
    std::vector<std::vector<float>> waveforms() const;
    std::vector<platform::ml::MultiArray> features() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::vector<float>> waveforms;
        std::vector<platform::ml::MultiArray> features;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct CampEmbeddingOptions {
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    CampOutputForm form = CampOutputForm::multiArray;
    std::int64_t rows = 1;  // 1: [1, 192]; more (a divisor of 192): [1, rows, 192 / rows]
    std::int64_t padding = 0;
    // When set, "embedding" is whatever this makes of the received "feats".
    std::function<platform::ml::MultiArray(const platform::ml::MultiArray& feats)> embeddingOverride = {};
    // Called with each received "feats" before the output is made (to hold a call in progress).
    std::function<void(const platform::ml::MultiArray& feats)> onCall = {};
    // The declared element type of "feats", the one the preprocessor makes; none: `dataType`.
    std::optional<platform::ml::MultiArrayDataType> featuresType = std::nullopt;
};

class CampScriptedEmbedding {
public:
    explicit CampScriptedEmbedding(CampEmbeddingOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // The "feats" arrays received, in call order (the caller's own arrays).
    std::vector<platform::ml::MultiArray> feats() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<platform::ml::MultiArray> feats;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// What the stand-ins give for a recording (samples in ±1, as the embedder is handed them),
// computed here without the models: the features, then the raw 192 values before normalising.
std::vector<float> referenceFeatures(const std::vector<float>& audio);
std::vector<double> referenceRawPrint(const std::vector<float>& features);

// A [1, values.size()] array of the type holding the values, for scripted outputs.
platform::ml::MultiArray printArray(const std::vector<float>& values,
                                    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32);

}  // namespace coravox::campplustest
