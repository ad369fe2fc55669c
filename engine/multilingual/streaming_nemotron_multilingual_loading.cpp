// A manager's own load of one variant folder, with packages compiled once and cached beside
// them, and the warm-up that moves the first prediction's cost out of the first chunk.

#include <limits>
#include <stdexcept>
#include <system_error>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model_loader.h"
#include "platform/text/text.h"

namespace coravox {

namespace fs = std::filesystem;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::Model;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// The error_code overload does not throw on a file system error. It yields false, so an unreadable
// entry is treated like an absent one.
bool existsIn(const fs::path& directory, std::string_view name) {
    std::error_code error;
    return fs::exists(directory / std::string(name), error);
}

// Narrows a metadata value or throws, naming the field in the message: 2147483647 passes, while
// 2147483648 raises out_of_range instead of wrapping to a negative id.
std::int32_t as32Bit(std::int64_t value, const char* what) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        throw std::out_of_range(std::string("metadata.json ") + what + " " + std::to_string(value) +
                                " does not fit in 32 bits");
    }
    return static_cast<std::int32_t>(value);
}

MultiArray filledInt32(MultiArray::Shape shape, std::int64_t value) {
    MultiArray array(std::move(shape), MultiArrayDataType::int32);
    // setValue is given a double, which holds every 32-bit integer exactly, so ids and lengths
    // pass through unrounded.
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, static_cast<double>(value));
    return array;
}

// Moves a folder, copying it when the two places lie on different file systems.
void moveFolder(const fs::path& from, const fs::path& to, std::error_code& error) {
    fs::rename(from, to, error);
    // Returns both on success, with error clear, and on any failure other than a cross-device one,
    // with error set for the caller. Only the cross-device case is worth a copy.
    if (error != std::errc::cross_device_link) return;
    error.clear();
    fs::copy(from, to, fs::copy_options::recursive, error);
    // A half-copied bundle must not stay at the destination, because a later load checks only that
    // the path exists and would take it as complete. The source is kept, so the caller can still
    // use it.
    if (error) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return;
    }
    // The copy is complete by now, so a failure to delete the source is kept out of error and the
    // move still counts as done.
    std::error_code ignored;
    fs::remove_all(from, ignored);
}

// The "shape" of a model input's multi-array constraint, when the input exists and has one.
std::optional<MultiArray::Shape> inputShape(const Model& model, std::string_view name) {
    const auto& inputs = model.modelDescription().inputDescriptionsByName;
    const auto it = inputs.find(name);
    if (it == inputs.end() || !it->second.multiArrayConstraint) return std::nullopt;
    return it->second.multiArrayConstraint->shape;
}

}  // namespace

void StreamingNemotronMultilingualAsrManager::loadModels(const fs::path& directory) {
    // Held through compiling, loading and warm-up, so other methods that take mutex_ wait until
    // the whole load ends.
    std::lock_guard lock(mutex_);
    auto info = [this](std::string_view line) { logger_.info(line); };
    // Tested before the resets, so this failure leaves an earlier load usable. An exception
    // further down leaves the manager without the models it had before.
    if (!SystemInfo::capabilities().isAppleSilicon) {
        throw ASRError::unsupportedPlatform(
            "Nemotron multilingual int8 streaming models require Apple Silicon (ANE). Intel Macs are not supported.");
    }
    // Nothing of an earlier load survives: a model this folder lacks must not stand in for its
    // own, and the fused-model choice below must see only this folder's files.
    encoder_.reset();
    decoder_.reset();
    joint_.reset();
    decoderJoint_.reset();
    decoderJointArgmax_.reset();
    decoderJointNoEncProj_.reset();
    jointNoEncProjBatched_.reset();
    // Fallback window, kept when the batched joint is absent or its input shape gives no usable
    // size.
    jointNoEncProjBatchedK_ = 8;
    tokenizer_.reset();
    encoderState_.reset();
    encoderPredictionOptions_.reset();
    decoderPredictionOptions_.reset();
    jointPredictionOptions_.reset();
    decoderJointPredictionOptions_.reset();
    decoderJointArgmaxPredictionOptions_.reset();
    decoderJointNoEncProjPredictionOptions_.reset();
    jointNoEncProjBatchedPredictionOptions_.reset();
    encoderStepBuf_.reset();
    encoderProjStepBuf_.reset();
    encProjReusable_.reset();
    encProjBatchReusable_.reset();
    tokenInputBuf_.reset();
    tokenLenBuf_.reset();

    info(multilinguallines::loading(directory));
    modelDirectory_ = directory;

    const fs::path metadata = directory / "metadata.json";
    if (!existsIn(directory, "metadata.json")) {
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() +
                                         ". The multilingual variant requires it for prompt_dictionary and "
                                         "lang_tag_token_ids.");
    }
    // Parsed into a local, and both ids are range-checked, before config_, lastToken_ or
    // currentPromptId_ change. A bad metadata file therefore cannot leave these three half
    // updated.
    NemotronMultilingualStreamingConfig config(metadata);
    const std::int32_t blank = as32Bit(config.blankIdx, "blank_idx");
    const std::int32_t defaultPrompt = as32Bit(config.defaultPromptId, "default_prompt_id");
    config_ = std::move(config);
    lastToken_ = blank;
    currentPromptId_ = defaultPrompt;
    info(multilinguallines::loadedConfig(config_));

    melExtractor_.emplace(config_.melFeatures);
    // A second extractor with the same feature count, kept apart from melExtractor_. Both are
    // rebuilt because the new folder may use a different count.
    prefetchMelExtractor_.emplace(config_.melFeatures);

    // A null unitsVariable means mlConfiguration_ is used as it is. Otherwise the named
    // environment variable may override the compute units for this one model.
    auto load = [&](const fs::path& bundle, const char* unitsVariable) {
        const auto configuration = unitsVariable
                                       ? computeUnitsOverride(unitsVariable, mlConfiguration_, logger_, environment_)
                                       : mlConfiguration_;
        return platform::ml::loadModel(bundle, configuration);
    };
    auto loadOptional = [&](std::string_view compiled, std::string_view package,
                            const char* unitsVariable) -> std::shared_ptr<Model> {
        // Optional covers absence only: a model found in neither form gives nullptr, but an
        // exception while compiling or loading one that exists still aborts loadModels.
        const auto bundle = loadModelFileLocked(directory, compiled, package);
        return bundle ? load(*bundle, unitsVariable) : nullptr;
    };

    // The encoder is the one model loaded through the throwing lookup, so a folder without it is
    // rejected.
    encoder_ = load(requireModelFileLocked(directory, "encoder.mlmodelc", "encoder.mlpackage"), "CORAVOX_ENCODER_CU");
    // A state is made only when the system supports it and the model declares one. Whether
    // encoderState_ is set later decides which prediction overload the warm-up calls.
    if (SystemInfo::capabilities().macOS15OrLater && !encoder_->modelDescription().stateDescriptionsByName.empty()) {
        encoderState_ = encoder_->makeState();
        info(multilinguallines::kStatefulEncoder);
    }

    decoder_ = loadOptional("decoder.mlmodelc", "decoder.mlpackage", "CORAVOX_DECODER_CU");
    joint_ = loadOptional("joint.mlmodelc", "joint.mlpackage", "CORAVOX_JOINT_CU");
    // The fused models are tried in order of preference, and at most one is kept: argmax, then the
    // variant without encoder projection, then the plain merged one. A folder holding all three
    // loads only argmax. The separate decoder_ and joint_ are loaded regardless of that choice,
    // and forced-prefix seeding needs decoder_.
    decoderJointArgmax_ =
        loadOptional("decoder_joint_argmax.mlmodelc", "decoder_joint_argmax.mlpackage", "CORAVOX_DECODERJOINT_CU");
    if (decoderJointArgmax_) info(multilinguallines::kLoadedArgmax);
    if (!decoderJointArgmax_) {
        decoderJointNoEncProj_ =
            loadOptional("decoder_joint_noencproj.mlmodelc", "decoder_joint_noencproj.mlpackage", nullptr);
        if (decoderJointNoEncProj_) info(multilinguallines::kLoadedNoEncProj);
    }
    if (!decoderJointArgmax_ && !decoderJointNoEncProj_) {
        decoderJoint_ = loadOptional("decoder_joint.mlmodelc", "decoder_joint.mlpackage", nullptr);
        if (decoderJoint_) info(multilinguallines::kLoadedMerged);
    }
    jointNoEncProjBatched_ = loadOptional("joint_noencproj_batched.mlmodelc", "joint_noencproj_batched.mlpackage",
                                          "CORAVOX_JOINT_BATCHED_CU");
    if (jointNoEncProjBatched_) {
        info(multilinguallines::kLoadedBatched);
        const auto shape = inputShape(*jointNoEncProjBatched_, "encoder_proj");
        // The window size is the second dimension of encoder_proj: a shape of {1, 4, 640} sets it
        // to 4. A missing shape, fewer than two dimensions, or a second dimension below 1 keeps
        // the fallback.
        if (shape && shape->size() >= 2 && (*shape)[1] >= 1) {
            jointNoEncProjBatchedK_ = (*shape)[1];
            info(multilinguallines::speculativeWindow(jointNoEncProjBatchedK_));
        }
    }

    const std::optional<std::string> speculative = environment_("CORAVOX_ENABLE_SMART_SPECULATIVE");
    const std::string switchValue = speculative ? platform::text::lowercased(*speculative) : std::string();
    // Case is ignored, so "FALSE" disables. An unset variable, or any value besides these three,
    // such as "off", does not.
    const bool disabled = speculative && (switchValue == "0" || switchValue == "false" || switchValue == "no");
    if (disabled) {
        info(multilinguallines::speculativeDisabled(*speculative));
    } else if (!jointNoEncProjBatched_) {
        // Missing assets are a warning only when the variable was set to a value that does not
        // disable the feature. With it unset, the same line is merely informational.
        logger_.log(speculative ? AppLogger::Level::warning : AppLogger::Level::info,
                    multilinguallines::speculativeAssetsMissing("joint_noencproj_batched.mlpackage"));
    } else {
        info(multilinguallines::speculativeEnabled(jointNoEncProjBatchedK_));
    }

    tokenizer_ = std::make_shared<const NemotronMultilingualTokenizer>(directory / "tokenizer.json",
                                                                       config_.langTagTokenIds);
    resetStreamingStateLocked();

    makeStreamBuffersLocked();

    // Must follow the reset: the warm-up feeds the stream's caches and decoder states to the
    // models, and returns at once if any of them is unset.
    warmUpLocked();
    info(multilinguallines::loaded(config_));
    // The terms outlive the models; their bias is built again for this folder's tokenizer.
    rebuildVocabularyBiasLocked();
}

fs::path StreamingNemotronMultilingualAsrManager::requireModelFileLocked(const fs::path& folder,
                                                                         std::string_view compiledName,
                                                                         std::string_view packageName) {
    // An already compiled bundle takes precedence, so the package is not opened even if it is
    // newer.
    if (existsIn(folder, compiledName)) return folder / std::string(compiledName);
    if (!existsIn(folder, packageName)) {
        throw ASRError::processingFailed("Could not find " + std::string(compiledName) + " or " +
                                         std::string(packageName) + " in " + folder.string());
    }
    // Strips the extension and adds the compiled one, so "encoder.mlmodelc" becomes stem "encoder"
    // and then "encoder.mlmodelc" beside the package, where the next load finds it through the
    // first check.
    const fs::path cached = folder / (fs::path(std::string(compiledName)).stem().string() + ".mlmodelc");
    {
        std::error_code error;
        if (fs::exists(cached, error)) return cached;
    }
    logger_.info(multilinguallines::compiling(packageName));
    const fs::path temporary = platform::ml::compileModel(folder / std::string(packageName));

    std::error_code error;
    if (fs::exists(cached, error)) fs::remove_all(cached, error);
    // Skipped when clearing the old entry failed, so that error is the one reported below.
    if (!error) moveFolder(temporary, cached, error);
    if (error) {
        logger_.warning(multilinguallines::cacheFailed(error.message()));
        // Failing to cache, for example in a read-only folder, does not fail the load. The
        // temporary bundle is still there, because moveFolder deletes its source only after a full
        // copy.
        return temporary;
    }
    return cached;
}

std::optional<fs::path> StreamingNemotronMultilingualAsrManager::loadModelFileLocked(const fs::path& folder,
                                                                                     std::string_view compiledName,
                                                                                     std::string_view packageName) {
    // Nullopt means that neither form exists. Past this point errors pass through, so a package
    // that cannot be compiled is not mistaken for an absent one.
    if (!existsIn(folder, compiledName) && !existsIn(folder, packageName)) return std::nullopt;
    return requireModelFileLocked(folder, compiledName, packageName);
}

void StreamingNemotronMultilingualAsrManager::warmUpLocked() {
    // The encoder and all five stream tensors are dereferenced below, so nothing is attempted
    // unless they are all set.
    if (!encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ || !hState_ || !cState_) return;
    // Each prediction stands alone: a failing one is skipped, and the outputs go nowhere.
    auto attempt = [](auto&& predict) {
        try {
            predict();
        } catch (...) {
        }
    };

    // The mel values do not matter here, only the shapes. The length is set to totalMelFrames, so
    // the encoder runs on a full-sized chunk.
    attempt([&] {
        FeatureMap inputs{
            {"mel", MultiArray({1, config_.melFeatures, config_.totalMelFrames}, MultiArrayDataType::float32)},
            {"mel_length", filledInt32({1}, config_.totalMelFrames)},
            {"cache_channel", *cacheChannel_},
            {"cache_time", *cacheTime_},
            {"cache_len", *cacheLen_},
            {"prompt_id", filledInt32({1}, currentPromptId_)},
        };
        const DictionaryFeatureProvider provider(std::move(inputs));
        if (encoderState_) {
            // A throwaway state, so the stream's own caches stay as the reset left them.
            auto state = encoder_->makeState();
            encoder_->prediction(provider, *state);
        } else {
            encoder_->prediction(provider);
        }
    });

    // These are optionals because each array is built inside its own attempt. If one cannot be
    // made it stays empty, and the step predictions below are skipped instead of dereferencing it.
    std::optional<MultiArray> token;
    std::optional<MultiArray> tokenLength;
    std::optional<MultiArray> encoderFrame;
    attempt([&] { token = filledInt32({1, 1}, config_.blankIdx); });
    attempt([&] { tokenLength = filledInt32({1}, 1); });
    attempt([&] { encoderFrame = MultiArray({1, config_.encoderDim, 1}, MultiArrayDataType::float32); });

    // Builds the inputs for one decoding step from the blank token and the current states. The
    // bare decoder takes no encoder frame, so withEncoder is false for it and true for the fused
    // models.
    auto stepInputs = [&](bool withEncoder) {
        FeatureMap inputs{{"token", *token}, {"token_length", *tokenLength}, {"h_in", *hState_}, {"c_in", *cState_}};
        if (withEncoder) inputs.emplace("encoder", *encoderFrame);
        return DictionaryFeatureProvider(std::move(inputs));
    };
    if (token && tokenLength && encoderFrame) {
        // Follows the load's preference for argmax, and at most one of these branches runs. The
        // separate pair needs both models, since the joint consumes what the decoder produces.
        if (decoderJointArgmax_) {
            attempt([&] { decoderJointArgmax_->prediction(stepInputs(true)); });
        } else if (decoderJoint_) {
            attempt([&] { decoderJoint_->prediction(stepInputs(true)); });
        } else if (decoder_ && joint_) {
            attempt([&] {
                const auto decoded = decoder_->prediction(stepInputs(false));
                const auto out = decoded->featureValue("decoder_out");
                // Without a decoder output there is nothing to feed the joint, so this attempt
                // ends early. The decoder itself has been warmed by then.
                if (!out || !out->multiArrayValue()) return;
                // The joint takes the first column of the decoder's output.
                const MultiArray full = *out->multiArrayValue();
                // The indexing below uses three coordinates, so any other rank is left alone.
                if (full.shape().size() != 3) return;
                // For an output of {1, 4, 2}, hidden is 4 and the loop copies elements {0, 0, 0}
                // to {0, 3, 0} into a {1, 4, 1} array, leaving the second column out.
                const std::int64_t hidden = full.shape()[1];
                MultiArray column({1, hidden, 1}, MultiArrayDataType::float32);
                for (std::int64_t d = 0; d < hidden; ++d) {
                    column.setValue(static_cast<std::size_t>(d), full.value({0, d, 0}));
                }
                joint_->prediction(DictionaryFeatureProvider(FeatureMap{{"encoder", *encoderFrame}, {"decoder", column}}));
            });
        }
    }

    // Runs whichever decoder was chosen above. Its window is the size read from the model at load
    // time, so the input matches the shape the model declares.
    if (jointNoEncProjBatched_) {
        attempt([&] {
            FeatureMap inputs{
                {"encoder_proj", MultiArray({1, jointNoEncProjBatchedK_, 640}, MultiArrayDataType::float32)},
                {"decoder", MultiArray({1, config_.decoderHidden, 1}, MultiArrayDataType::float32)},
            };
            // Uses the stored options when there are any, and default ones otherwise.
            jointNoEncProjBatched_->prediction(DictionaryFeatureProvider(std::move(inputs)),
                                               jointNoEncProjBatchedPredictionOptions_.value_or(
                                                   platform::ml::PredictionOptions{}));
        });
    }
    // Reached even when predictions threw, so this line marks the end of the warm-up and not its
    // success.
    logger_.info(multilinguallines::kWarmUpComplete);
}

}  // namespace coravox
