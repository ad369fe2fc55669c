// The preload of one variant folder into a model set that any number of managers share.

#include <array>
#include <system_error>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/model_loader.h"
#include "platform/text/text.h"

namespace coravox {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::Model;
using platform::ml::ModelConfiguration;

namespace {

// A file the preload looks for; an unreadable folder counts as not holding it.
bool presentIn(const fs::path& directory, std::string_view name) {
    // The overload that takes an error code returns false on failure where the other would throw,
    // so a folder that cannot be read leads to the caller's ordinary "not found" path.
    std::error_code error;
    return fs::exists(directory / std::string(name), error);
}

// Matches whole names exactly, so the caller must pass upper case: "cpu_only" is found only after
// it becomes "CPU_ONLY". Two spellings lead to cpuOnly, and a name outside the table, such as
// "GPU", gives nullopt.
std::optional<ComputeUnits> computeUnitsNamed(std::string_view upperCased) {
    static constexpr std::array<std::pair<std::string_view, ComputeUnits>, 5> table{{
        {"CPU", ComputeUnits::cpuOnly},
        {"CPU_ONLY", ComputeUnits::cpuOnly},
        {"CPU_AND_GPU", ComputeUnits::cpuAndGPU},
        {"ALL", ComputeUnits::all},
        {"CPU_AND_NE", ComputeUnits::cpuAndNeuralEngine},
    }};
    for (const auto& [name, units] : table) {
        if (name == upperCased) return units;
    }
    return std::nullopt;
}

}  // namespace

// Works from the cheapest check to the dearest: platform, metadata, encoder, optional models, then
// whether the models found can decode at all, and the tokenizer last. The first problem throws,
// and the models loaded so far are released with the local pointers, so a caller gets a complete
// set or none.
SharedNemotronMultilingualModels StreamingNemotronMultilingualAsrManager::preloadShared(
    const fs::path& from, const std::optional<ModelConfiguration>& configuration, const Environment& environment) {
    // The int8 models need the neural engine: nothing is read without it.
    if (!SystemInfo::capabilities().isAppleSilicon) {
        throw ASRError::unsupportedPlatform("Nemotron multilingual int8 streaming models require Apple Silicon (ANE).");
    }
    const AppLogger logger("NemotronMultilingualStreaming");
    auto info = [&](std::string_view line) { logger.info(line); };
    // A configuration from the caller replaces this default whole; the two are not merged field by
    // field.
    const ModelConfiguration modelConfiguration =
        configuration.value_or(ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true});
    info(multilinguallines::preloading(from));

    const fs::path metadata = from / "metadata.json";
    // Checked before the config is parsed, so that a missing file is reported with its full path.
    if (!presentIn(from, "metadata.json")) {
        throw ASRError::processingFailed("metadata.json not found at " + metadata.string() + ".");
    }
    NemotronMultilingualStreamingConfig config(metadata);
    info(multilinguallines::preloadedConfig(config));

    auto encoder = loadRequiredSharedModel(from, "encoder.mlmodelc", "encoder.mlpackage", modelConfiguration);
    bool encoderIsStateful = false;
    // Both conditions are needed: the same model with states counts as stateless on a release
    // before macOS 15, where its state descriptions are not even asked for.
    if (SystemInfo::capabilities().macOS15OrLater && !encoder->modelDescription().stateDescriptionsByName.empty()) {
        encoderIsStateful = true;
        info(multilinguallines::kEncoderHasState);
    }

    // Gives nullptr when neither form is in the folder. A model that is there but fails to load
    // still throws, so a null pointer below means "not shipped" and never "broken".
    auto optional = [&](std::string_view compiled, std::string_view package, const ModelConfiguration& units) {
        return loadOptionalSharedModel(from, compiled, package, units, logger);
    };
    auto decoder = optional("decoder.mlmodelc", "decoder.mlpackage", modelConfiguration);
    auto joint = optional("joint.mlmodelc", "joint.mlpackage", modelConfiguration);
    auto decoderJointArgmax = optional("decoder_joint_argmax.mlmodelc", "decoder_joint_argmax.mlpackage",
                                       modelConfiguration);
    // One fused step decoder at most: the first present wins, and the later files stay unread.
    std::shared_ptr<Model> decoderJointNoEncProj;
    std::shared_ptr<Model> decoderJoint;
    if (!decoderJointArgmax) {
        decoderJointNoEncProj =
            optional("decoder_joint_noencproj.mlmodelc", "decoder_joint_noencproj.mlpackage", modelConfiguration);
        if (!decoderJointNoEncProj) {
            decoderJoint = optional("decoder_joint.mlmodelc", "decoder_joint.mlpackage", modelConfiguration);
        }
    }
    // Only this model can have its own compute units. The override is worked out before the load
    // looks for a file, so its log line or warning appears even when the folder has no batched
    // joint.
    auto jointNoEncProjBatched =
        optional("joint_noencproj_batched.mlmodelc", "joint_noencproj_batched.mlpackage",
                 computeUnitsOverride("CORAVOX_JOINT_BATCHED_CU", modelConfiguration, logger, environment));

    // Decoding needs one fused model or both bare ones. An encoder with only a bare decoder has
    // neither and is refused here, before the tokenizer is read.
    const bool hasFusedStep = decoderJointArgmax || decoderJointNoEncProj || decoderJoint;
    const bool hasBarePair = decoder && joint;
    if (!hasFusedStep && !hasBarePair) {
        throw ASRError::processingFailed("No decode path in " + from.string() +
                                         ": provide a fused decoder_joint (B1/B3) "
                                         "or both bare decoder.mlmodelc + joint.mlmodelc.");
    }
    // A fused step decoder does not help here: with decoder_joint, a bare decoder and the batched
    // joint, but no bare joint, the check above passes and this one throws.
    if (jointNoEncProjBatched && !hasBarePair) {
        throw ASRError::processingFailed(
            "Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing \u2014 K=4 needs both. "
            "Either add them or remove the smart-spec asset.");
    }
    // With both bare models absent, the check above has already made sure that a fused one is
    // loaded. A single bare model beside the fused one is enough to keep this line out of the log.
    if (!jointNoEncProjBatched && !decoder && !joint) {
        info(multilinguallines::kLeanShip);
    }

    // Built while `config` still holds its values, since the return below moves it away. The
    // pointer is to const because the tokenizer is shared by the users of the set.
    auto tokenizer = std::make_shared<const NemotronMultilingualTokenizer>(from / "tokenizer.json",
                                                                           config.langTagTokenIds);
    info(multilinguallines::kPreloadComplete);
    // The configuration handed on is the base one. Units chosen for the batched joint show only in
    // that model's own configuration.
    return makeSharedModels(std::move(encoder), std::move(decoder), std::move(joint), std::move(decoderJoint),
                            std::move(decoderJointArgmax), std::move(decoderJointNoEncProj),
                            std::move(jointNoEncProjBatched), encoderIsStateful, std::move(config),
                            std::move(tokenizer), modelConfiguration);
}

// The compiled form wins when both are present, which saves a compile. Nothing is logged here, so
// the encoder has no "Loaded shared" line of its own.
std::shared_ptr<Model> StreamingNemotronMultilingualAsrManager::loadRequiredSharedModel(
    const fs::path& directory, std::string_view compiledName, std::string_view packageName,
    const ModelConfiguration& configuration) {
    if (presentIn(directory, compiledName)) {
        return platform::ml::loadModel(directory / std::string(compiledName), configuration);
    }
    if (presentIn(directory, packageName)) {
        // Compiled afresh on every preload: the shared set never writes into the folder.
        return platform::ml::loadModel(platform::ml::compileModel(directory / std::string(packageName)),
                                       configuration);
    }
    // Both names go into the message because either file would have been enough.
    throw ASRError::processingFailed("Neither " + std::string(compiledName) + " nor " + std::string(packageName) +
                                     " found in " + directory.string());
}

// Looks in the same order as the required loader, but a model found in neither form gives nullptr
// without a log line. Errors from compiling or loading pass through to the caller.
std::shared_ptr<Model> StreamingNemotronMultilingualAsrManager::loadOptionalSharedModel(
    const fs::path& directory, std::string_view compiledName, std::string_view packageName,
    const ModelConfiguration& configuration, const AppLogger& logger) {
    if (presentIn(directory, compiledName)) {
        auto model = platform::ml::loadModel(directory / std::string(compiledName), configuration);
        // Logged after the load returns, so the line stands for a model that really opened.
        logger.info(multilinguallines::loadedShared(compiledName));
        return model;
    }
    if (presentIn(directory, packageName)) {
        auto model = platform::ml::loadModel(platform::ml::compileModel(directory / std::string(packageName)),
                                             configuration);
        logger.info(multilinguallines::compiledAndLoadedShared(packageName));
        return model;
    }
    return nullptr;
}

// Returns `base` unless the variable names known compute units. For example "cpu_and_gpu" is
// raised to "CPU_AND_GPU", found in the table and logged in that raised form.
ModelConfiguration StreamingNemotronMultilingualAsrManager::computeUnitsOverride(std::string_view environmentVariable,
                                                                                 const ModelConfiguration& base,
                                                                                 const AppLogger& logger,
                                                                                 const Environment& environment) {
    const std::optional<std::string> value = environment(environmentVariable);
    if (!value) return base;
    const std::string upperCased = platform::text::uppercased(*value);
    const std::string name(environmentVariable);
    if (const auto units = computeUnitsNamed(upperCased)) {
        // Starts from a copy of `base`, so the low-precision setting carries over and only the
        // units change.
        ModelConfiguration chosen = base;
        chosen.computeUnits = *units;
        logger.info(multilinguallines::computeUnitsChosen(name, upperCased, *units));
        return chosen;
    }
    // An unknown value such as "gpu" is no reason to stop the preload: it leaves a warning, and
    // the model runs on the base units.
    logger.warning(multilinguallines::unknownComputeUnits(name, upperCased));
    return base;
}

}  // namespace coravox
