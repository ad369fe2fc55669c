#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/diarization-streaming/lseend_metadata.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"

// A toy recurrent LS-EEND model with the eight inputs and seven outputs of the real one, of the
// shapes its "config" record gives, for tests of the code that runs it. What it carries:
//   - every "_new" state output is its state input plus 1, element by element, so after n
//     steps from zero every state element holds n ("enc_scale"[0, 0] is the step counter);
//   - "probs" [1, chunkSize, maxSpeakers]: with Probs::marked frame t, speaker s holds
//     step × 1000 + t × 10 + s (step = the counter read from "enc_scale" before the step);
//     with Probs::features it holds the chunk's own mel frame contextSize + t × subsampling,
//     band s mod nMels, clamped to [0, 1], so a test steers activity through its features;
//     either way 0 where "valid_mask" is 0;
//   - each output is written through PredictionContext::makeOutput, so it lands in the
//     caller's output backing, strides honoured (rows padded to 16);
//   - the creator-defined metadata holds the "config" record (snake-case or exact member
//     names), or whatever a test puts there instead.
namespace coravox::lseendtest {

// chunkSize 10 at 0.1 s, 4 speakers, 16 kHz, hop 160, window 400, 8 mels, context 7,
// subsampling 10, convDelay 2, 8 units, 2 heads, 2 + 2 layers, kernel 3.
LSEENDMetadata toyMetadata();

// The record as the "config" text: snake-case member names ("chunk_size") or the field names.
std::string configJson(const LSEENDMetadata& metadata, bool snakeCase);

struct ToyLSEENDOptions {
    enum class Probs { marked, features };
    Probs probs = Probs::marked;
    bool snakeCaseConfig = true;
    // Replaces the creator-defined entry (a JSON object text); "" leaves the entry out.
    std::optional<std::string> creatorDefined;
};

// The eight inputs, seven outputs and the metadata of a model for `metadata`.
platform::ml::ModelDescription toyDescription(const LSEENDMetadata& metadata, const ToyLSEENDOptions& options = {});

std::shared_ptr<testsupport::SyntheticModel> makeToyLSEENDModel(const LSEENDMetadata& metadata,
                                                                const ToyLSEENDOptions& options = {});

}  // namespace coravox::lseendtest
