#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"

// Stand-ins for the embedding extractor's tests, beside the contract models of
// synthetic_offline_models.h, with descriptions a test chooses so that the extractor's shape
// resolution is exercised.
//   FBANK probe: input "audio" as described by the test (any rank, float32; the samples are read
//     in linear order); output "fbank_features", float32 [1, 1, 80, 998]: every bin of frame t
//     holds the mean of samples [160 t, 160 t + 400), as the contract model; optionally handed out
//     as a view whose frame rows lie 10 values apart more than they are long (the gaps hold 1000).
//   Embedding probe: inputs "fbank_features" (float32 [1, 1, 80, 998]) and "weights" as described
//     by the test; output "embedding", float32 [1, 256]: the voice row of the contract model for
//     the voice (call number % 64), the warm-up being call 0, so every model call is told apart
//     by its row; bin 0 of feature frame 0 is added to value 255 so that a test sees the features
//     it got. Optionally NaN rows, a view on every other value (the gaps hold 1000), an "embedding" that is a
//     double instead of an array, or a failing call. Every call's weights are kept.
namespace coravox::offlinetest {

struct FbankProbeOptions {
    std::optional<platform::ml::FeatureDescription> audioInput;  // default: fixed [1, 1, 160000]
    bool paddedOutput = false;
};

std::shared_ptr<testsupport::SyntheticModel> fbankProbe(FbankProbeOptions options = {});

struct EmbeddingProbeOptions {
    std::optional<platform::ml::FeatureDescription> weightsInput;  // default: fixed [1, 589]
    bool nanOutput = false;
    bool paddedOutput = false;
    bool scalarOutput = false;
    std::optional<std::size_t> failingCall;
};

class EmbeddingProbe {
public:
    static std::shared_ptr<EmbeddingProbe> make(EmbeddingProbeOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::size_t callCount() const;
    // The weights of every call in order, in linear order.
    std::vector<std::vector<float>> weights() const;
    // The row the probe answers on call `call`, before the feature value is added.
    static std::vector<float> rowOfCall(std::size_t call);

private:
    EmbeddingProbe() = default;
    std::size_t record(std::vector<float> weights);

    EmbeddingProbeOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::vector<float>> weights_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::offlinetest
