#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// The batched joint of the multilingual family ("joint_noencproj_batched") as a stand-in that
// agrees, row for row, with the scripted step decoders of multilingual_scripted_decoders.h: row j
// scores script(element 0 of "decoder", the P values of row j of "encoder_proj") with the same
// logits the step models write (ScriptedDecoders::logitsFor). K is the batch width, H the hidden
// size, P the projection width, V the logits count.
//   - "encoder_proj" float32 [1, K, P]: K projected frames, laid out as the encoder stand-ins
//     write them (element 0 the absolute frame index, element 1 a chunk marker).
//   - "decoder" float32 [1, H, 1]: column 0 of the scripted decoder's "decoder_out", whose element
//     0 is the token the decoder was fed.
//   → "logits" [1, K, 1, V], float32 or float16, dense or padded (kPaddingValue between the
//     elements, in float32), written through PredictionContext::makeOutput so a caller's backing
//     receives it; rows whose frame the NaN or −∞ predicates accept hold only that value.
namespace coravox::multilingualsteptest {

inline constexpr std::string_view kJointNoEncProjBatched = "joint_noencproj_batched";

struct BatchedJointOptions {
    std::int64_t window = 8;  // K
    // Further batch widths the model accepts (and answers with as many rows), as a model reloaded
    // with another width would.
    std::vector<std::int64_t> otherWindows;
    platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float32;
    bool paddedLogits = false;
    bool missingLogits = false;
    std::function<bool(std::int64_t frame)> nanFrames;
    std::function<bool(std::int64_t frame)> negativeInfinityFrames;
};

// One prediction: the token in "decoder" and the K rows of "encoder_proj".
struct BatchedJointCall {
    std::int64_t decoderToken = 0;
    std::vector<std::vector<float>> rows;
};

class ScriptedBatchedJoint {
public:
    // `decoders` gives the logits and must outlive the model; `script` is the one it was made with.
    ScriptedBatchedJoint(const ScriptedDecoders& decoders, TokenScript script, BatchedJointOptions options = {});

    std::shared_ptr<testsupport::SyntheticModel> model() const;
    platform::ml::ModelDescription description() const;

    void failPredictions(bool fail = true);
    std::vector<BatchedJointCall> calls() const;
    std::size_t callCount() const;
    void clearCalls();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace coravox::multilingualsteptest
