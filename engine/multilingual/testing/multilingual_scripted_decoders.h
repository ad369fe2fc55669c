#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Step decoders of the multilingual family whose tokens follow a script, the same on every route:
// token = script(last token fed, the frame's values). L is the decoder layers, H the hidden size,
// D the encoder width, P the projection width, V the logits count, U the positions of
// "decoder_out". Every float output is written through PredictionContext::makeOutput, so a caller's
// backing receives it and is the same array at every prediction.
//   - decoder: "token" int32 [1, 1], "token_length" int32 [1], "h_in" / "c_in" float32 [L, 1, H]
//     → "decoder_out" float32 [1, H, U]: position 0 of the last axis holds the token fed in element
//     0 and "h_in"'s element 0 in element 1 (zeros beyond); every other position holds
//     kPoisonDecoderValue, so a joint fed any position but 0 sees a token that is not the one fed.
//     "h_out" = "h_in" + 1 everywhere; "c_out" = "c_in" with element 0 set to the token fed.
//   - joint: "encoder" float32 [1, D, 1], "decoder" float32 [1, H, 1] → "logits" float32
//     [1, 1, 1, V] for script(element 0 of "decoder", the D values of "encoder").
//   - decoder_joint (B1): the decoder's inputs plus "encoder" [1, D, 1] → "logits" [1, 1, 1, V]
//     for script(token, the D values of "encoder"), "h_out", "c_out" as the decoder's.
//   - decoder_joint_argmax (B2): the decoder_joint inputs → "token_id" int32 [1] holding the
//     scripted token, "h_out", "c_out".
//   - decoder_joint_noencproj (B3): the decoder's inputs plus "encoder_proj" float32 [1, 1, P] →
//     "logits" for script(token, the P values of "encoder_proj"), "h_out", "c_out".
// The frame values come in as the encoder stand-ins write them: element 0 the absolute frame
// index, element 1 a chunk marker. Logits: kTopLogit (or the configured top) at the scripted
// token, top − margin at each id given a runner-up margin, the rest value elsewhere.
namespace coravox::multilingualsteptest {

inline constexpr std::string_view kDecoder = "decoder";
inline constexpr std::string_view kJoint = "joint";
inline constexpr std::string_view kDecoderJoint = "decoder_joint";
inline constexpr std::string_view kDecoderJointArgmax = "decoder_joint_argmax";
inline constexpr std::string_view kDecoderJointNoEncProj = "decoder_joint_noencproj";

inline constexpr float kPoisonDecoderValue = -7777.0f;
// What a padded output holds between its elements: larger than any logit, so a reader that
// ignores the strides picks a padding slot.
inline constexpr float kPaddingValue = 1.0e9f;

struct Geometry {
    std::int64_t layers = 2;           // L
    std::int64_t hidden = 4;           // H
    std::int64_t encoderDim = 4;       // D
    std::int64_t projWidth = 640;      // P
    std::int64_t vocab = 8;            // V, logits per step
    std::int64_t decoderPositions = 1; // U
};

// The frame's values, read through the column's strides.
using TokenScript = std::function<std::int64_t(std::int64_t lastToken, const std::vector<float>& frame)>;

struct LogitShape {
    float top = 10.0f;
    float rest = 0.0f;
    std::map<std::int64_t, float> runnerUpMargins;  // id → top − logit
};

// How one model deviates from the plain stand-in.
struct ModelOptions {
    std::set<std::string, std::less<>> missingOutputs;  // neither declared nor produced
    std::set<std::string, std::less<>> scalarOutputs;   // declared and produced as an int64 scalar
    // "logits" / "decoder_out" written into a padded array (every other slot, kPaddingValue between);
    // a backing given by the caller still receives the values.
    bool paddedOutput = false;
};

// One prediction a stand-in saw: the inputs' shapes, their values in linear order, and the arrays
// themselves (to tell which buffer was passed).
struct Prediction {
    std::string model;
    std::map<std::string, platform::ml::MultiArray::Shape> shapes;
    std::map<std::string, std::vector<double>> values;
    std::map<std::string, platform::ml::MultiArray> arrays;
};

class ScriptedDecoders {
public:
    ScriptedDecoders(Geometry geometry, TokenScript script, bool record = true);
    ~ScriptedDecoders();
    ScriptedDecoders(const ScriptedDecoders&) = delete;
    ScriptedDecoders& operator=(const ScriptedDecoders&) = delete;

    const Geometry& geometry() const { return geometry_; }

    // A model by its asset name (kDecoder ... kDecoderJointNoEncProj).
    std::shared_ptr<testsupport::SyntheticModel> model(std::string_view name, ModelOptions options = {});
    platform::ml::ModelDescription description(std::string_view name, const ModelOptions& options = {}) const;
    testsupport::SyntheticModel::Evaluate evaluate(std::string_view name, ModelOptions options = {});
    // Serves the model at `location` (e.g. a folder's "decoder_joint.mlmodelc") through `registry`.
    void serve(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& location,
               std::string_view name, ModelOptions options = {});

    // The logits a step emits for `token`.
    std::vector<float> logitsFor(std::int64_t token) const;
    void setLogitShape(LogitShape shape);

    // From now on the model's predictions throw std::runtime_error("scripted failure of <name>").
    void failPredictions(std::string_view name, bool fail = true);

    std::vector<Prediction> predictions() const;
    std::vector<Prediction> predictions(std::string_view name) const;
    void clearPredictions();

private:
    struct Shared;
    Geometry geometry_;
    std::shared_ptr<Shared> shared_;
};

// A [1, D, 1] float32 column / a [1, 1, P] float32 row holding `values` then zeros.
platform::ml::MultiArray encoderColumn(std::int64_t width, const std::vector<float>& values);
platform::ml::MultiArray encoderProjColumn(std::int64_t width, const std::vector<float>& values);

}  // namespace coravox::multilingualsteptest
