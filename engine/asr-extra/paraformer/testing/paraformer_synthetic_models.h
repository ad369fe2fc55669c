#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the four Paraformer networks with the real tensor names, shapes and types:
//   - preprocessor: "waveform" [1, N] float32 → "features" [1, frames, 560] float32 or float16
//     (rows optionally padded past 560), frames = N / 160 unless fixed. Frame t carries the
//     scaled sample t × 160 ÷ 32768 (the test's chosen alpha) in value 0 and t in value 1;
//     every other value is 0.
//   - encoder: "speech" [1, B, 560] float32 for B in 128/256/512/1024/1800 and "speech_lengths"
//     [1] int32 → "enc_out" [1, B, 512] float32 or float16 (rows optionally padded). Frame t
//     carries speech values 0 and 1 in its values 0 and 1, and 1 in value 511 for the frames
//     below the length; padded frames are all 0.
//   - CIF alphas: "enc_out" as the encoder gives it → "alphas" [1, B] float32 or float16, each
//     the frame's value 0 (so the alpha of frame t is the sample at t × 160).
//   - decoder: "enc" [1, 512, 512] and "ac" [1, 128, 512] float32, "elen" and "tn" [1] int32 →
//     "logits" [1, 128, V] float32 or float16: position k < tn scores ids[k] (the script,
//     cycled) highest, positions from tn on score `lateId`, which must never be read.
// Each records what it received; serve model() through a SyntheticModelRegistry to loadModel, or
// put them straight into ParaformerModels.
namespace coravox::paraformertest {

inline constexpr std::int64_t kParaformerBuckets[] = {128, 256, 512, 1024, 1800};

struct PreprocessorOptions {
    std::optional<std::int64_t> frames;  // fixed frame count, whatever the waveform
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::int64_t padding = 0;
};

struct EncoderCall {
    std::int64_t bucket = 0;
    std::int32_t length = 0;
    std::vector<float> speech;  // bucket × 560
};

struct DecoderCall {
    std::int32_t elen = 0;
    std::int32_t tn = 0;
    std::vector<float> enc;  // 512 × 512
    std::vector<float> ac;   // 128 × 512
};

struct NetworkOptions {
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::int64_t padding = 0;  // extra elements after each encoder row
};

struct DecoderOptions {
    std::vector<std::int64_t> ids{3};  // best id per position, cycled
    std::int64_t vocabularySize = 8;
    std::int64_t lateId = 7;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float16;
};

// The four networks, each recording its calls.
class SyntheticParaformer {
public:
    SyntheticParaformer(PreprocessorOptions preprocessor = {}, NetworkOptions encoder = {},
                        NetworkOptions cif = {}, DecoderOptions decoder = {});

    std::shared_ptr<testsupport::SyntheticModel> preprocessor, encoder, cifAlphas, decoder;

    std::vector<EncoderCall> encoderCalls() const;
    std::vector<DecoderCall> decoderCalls() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<EncoderCall> encoder;
        std::vector<DecoderCall> decoder;
    };
    std::shared_ptr<Record> record_;
};

}  // namespace coravox::paraformertest
