#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "tests/support/synthetic_model.h"

// Folders of one multilingual variant on disk, with stand-ins of its networks that carry the real
// tensor names, shapes and element types. V is vocabSize + 1 (the blank last), D encoderDim, H
// decoderHidden, L decoderLayers, T the encoder frames of one chunk, K the batched joint's window.
//   - encoder: "mel" [1, melFeatures, totalMelFrames], "mel_length" [1], "cache_len" [1] and
//     "prompt_id" [1] (int32), and for a stateless one "cache_channel" / "cache_time" of the
//     configuration's shapes. "encoded" [1, D, T] holds the prompt id at every element;
//     "encoder_proj" [1, T, 640], when the variant has it, holds the frame index t; the cache outputs
//     are their inputs + 1 ("cache_len_out" int32 [1]). A stateful one keeps "cache_channel" and
//     "cache_time" as states instead, adds 1 to them per call and emits only "cache_len_out".
//   - decoder: "token" [1, 1], "token_length" [1] (int32), "h_in" / "c_in" [L, 1, H] → "decoder_out"
//     [1, H, 1] whose element 0 is the token, "h_out" = "h_in" + 1, "c_out" = the token everywhere.
//   - joint: "encoder" [1, D, 1], "decoder" [1, H, 1] → "logits" [1, 1, 1, V], one-hot at the
//     variant's `emittedToken` when the decoder column's element 0 is the blank, else at the blank.
//   - decoder_joint / decoder_joint_noencproj: the decoder's inputs plus "encoder" [1, D, 1] (or
//     "encoder_proj" [1, 1, 640]) → "logits" [1, 1, 1, V] as the joint, "h_out", "c_out" as the decoder.
//   - decoder_joint_argmax: the decoder_joint inputs → "token_id" int32 [1] holding the token the
//     logits would pick, "h_out", "c_out".
//   - joint_noencproj_batched: "encoder_proj" [1, K, 640], "decoder" [1, H, 1] → "logits"
//     [1, K, 1, V], each row one-hot as the joint's.
// Every prediction is recorded with the shapes and first elements of its inputs.
namespace coravox::multilingualtest {

// The seven networks by their file names without extension.
inline constexpr std::string_view kEncoder = "encoder";
inline constexpr std::string_view kDecoder = "decoder";
inline constexpr std::string_view kJoint = "joint";
inline constexpr std::string_view kDecoderJoint = "decoder_joint";
inline constexpr std::string_view kDecoderJointArgmax = "decoder_joint_argmax";
inline constexpr std::string_view kDecoderJointNoEncProj = "decoder_joint_noencproj";
inline constexpr std::string_view kJointNoEncProjBatched = "joint_noencproj_batched";

// How a network lies in the folder.
enum class ModelForm {
    bundle,   // "<name>.mlmodelc", loadable
    package,  // "<name>.mlpackage" only; compiling it yields a loadable bundle elsewhere
    damaged,  // "<name>.mlmodelc" on disk that no backend opens
};

// A small geometry: 8 mel bands, 16-frame chunks, D = 16, H = 640, L = 2, twelve pieces.
NemotronMultilingualStreamingConfig smallConfig();

// The pieces of `smallConfig()`'s vocabulary: ids 0-3 the tags <en>, <de>, <fr>, <es>, then
// ▁guten, ▁tag, ▁hello, ▁world, ▁ku, ▁kub, ▁kube, rnetes.
std::vector<std::string> smallPieces();

struct Variant {
    NemotronMultilingualStreamingConfig config = smallConfig();
    std::vector<std::string> pieces = smallPieces();  // id = index
    std::map<std::string, ModelForm, std::less<>> models{{std::string(kEncoder), ModelForm::bundle},
                                                         {std::string(kDecoderJoint), ModelForm::bundle}};
    bool statefulEncoder = false;
    bool encoderProjOutput = true;
    std::int64_t encoderFrames = 2;  // T
    // Shape of the batched joint's "encoder_proj" input.
    std::vector<std::int64_t> batchedEncoderProjShape{1, 4, 640};
    std::int64_t emittedToken = 4;  // what the joints emit after a blank
    bool writeMetadata = true;
    bool writeTokenizer = true;
};

// One prediction a stand-in saw.
struct Prediction {
    std::string model;
    std::map<std::string, std::vector<std::int64_t>> shapes;  // of the inputs
    std::map<std::string, double> firstValues;                // element 0 of each input
    bool withState = false;
};

// A variant folder `parent/name`, written at construction, its networks served by `registry`
// while both live. Compiling a package yields a bundle under `parent/name + "-compiled"`; the
// stand-in is also served at the bundle's place next to the package, where a compile may be
// cached.
class ModelFolder {
public:
    ModelFolder(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& parent,
                std::string name, Variant variant);
    ~ModelFolder();
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const Variant& variant() const { return variant_; }

    std::filesystem::path bundle(std::string_view model) const;   // path / "<model>.mlmodelc"
    std::filesystem::path package(std::string_view model) const;  // path / "<model>.mlpackage"
    // Where compiling the model's package puts the bundle.
    std::filesystem::path compiledLocation(std::string_view model) const;

    // Predictions of every network of the folder, in order.
    std::vector<Prediction> predictions() const;
    std::vector<Prediction> predictions(std::string_view model) const;
    // From now on the model's predictions throw.
    void failPredictions(std::string_view model);

    // Takes write permission from the folder (for everyone but a privileged user).
    void makeReadOnly();

private:
    struct Recorder;
    void registerModel(std::string_view model, ModelForm form);
    platform::ml::ModelDescription describe(std::string_view model) const;

    testsupport::SyntheticModelRegistry& registry_;
    std::filesystem::path path_;
    std::filesystem::path compiledFolder_;
    Variant variant_;
    std::shared_ptr<Recorder> recorder_;
};

// "metadata.json" of a configuration, every member written out.
std::string metadataJson(const NemotronMultilingualStreamingConfig& config);
// "tokenizer.json" of pieces: {"0": piece, ...}.
std::string tokenizerJson(const std::vector<std::string>& pieces);

}  // namespace coravox::multilingualtest
