/*
 * Prepares a Sortformer model and runs it one chunk at a time. load() compiles and loads a local
 * model, while loadFromHuggingFace() goes through the model hub; both settle the compute units,
 * time the work and end in the same constructor, which allocates the input arrays. runMainModel()
 * then refills those arrays, calls the model and copies its three outputs into plain vectors and a
 * number, so a result does not depend on later runs. embeddedConfig() reads only the model's
 * metadata. Nothing is caught here, so errors from the platform and hub calls reach the caller
 * unchanged.
 */
#include "engine/diarization-streaming/sortformer_models.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/diarization-streaming/lseend_metadata.h"
#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/foundation/system/system_info.h"
#include "engine/foundation/text/number_text.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model_loader.h"
#include "platform/text/decimal.h"

namespace coravox {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using SortformerVariant = ModelNames::Sortformer::Variant;

namespace {

constexpr double kSortformerBytesPerGiB = 1073741824.0;  // 2^30
// Inclusive limit: a host with exactly 8 GiB still gets all units.
constexpr double kSortformerLargeHeadMemoryGiB = 8.0;

// Used for log text only. The switch has no default, so a compiler can warn when a new variant is
// not listed.
std::string_view sortformerCaseName(SortformerVariant variant) {
    switch (variant) {
        case SortformerVariant::fastV2: return "fastV2";
        case SortformerVariant::fastV2_1: return "fastV2_1";
        case SortformerVariant::balancedV2: return "balancedV2";
        case SortformerVariant::balancedV2_1: return "balancedV2_1";
        case SortformerVariant::highContextV2: return "highContextV2";
        case SortformerVariant::highContextV2_1: return "highContextV2_1";
        case SortformerVariant::efficientV2_1: return "efficientV2_1";
    }
    return "unknown";
}

// The feature `name` when it is a multi-array of `type`, with at least one element when
// `nonEmpty`; none otherwise.
std::optional<MultiArray> sortformerOutput(const platform::ml::FeatureProvider& output, std::string_view name,
                                           MultiArrayDataType type, bool nonEmpty) {
    // The lookup may place the value in `scratch`, so `scratch` has to outlive `value`; the array
    // is therefore returned by value, not as a pointer.
    std::optional<platform::ml::FeatureValue> scratch;
    const platform::ml::FeatureValue* value = output.findFeatureValue(name, scratch);
    if (value == nullptr) return std::nullopt;
    const MultiArray* array = value->multiArrayPointer();
    if (array == nullptr || array->dataType() != type) return std::nullopt;
    if (nonEmpty && array->count() == 0) return std::nullopt;
    return *array;
}

// Tries two names for the same output. `first` wins only if it passes the type and size checks
// too: a "speaker_preds_out" that is not float32 is passed over and "speaker_preds" is tried.
std::optional<MultiArray> sortformerOutput(const platform::ml::FeatureProvider& output, std::string_view first,
                                           std::string_view fallback, MultiArrayDataType type, bool nonEmpty) {
    if (auto array = sortformerOutput(output, first, type, nonEmpty)) return array;
    return sortformerOutput(output, fallback, type, nonEmpty);
}

// Expects a float32 array, which the callers ensure by asking sortformerOutput() for that type. A
// contiguous array is copied as one block of count() values; with gaps between rows that block
// would include padding, so floatValues() gathers the elements instead.
std::vector<float> sortformerFloats(const MultiArray& array) {
    if (array.isContiguous()) {
        const float* data = array.dataAs<float>();
        return std::vector<float>(data, data + array.count());
    }
    return array.floatValues();
}

// Needs an int32 array with at least one element, as the constructor allocates for the three
// lengths.
void writeSortformerLength(MultiArray& array, std::int64_t length) {
    array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(length);
}

}  // namespace

const AppLogger& SortformerModels::logger() {
    // Built on the first call and shared from then on; C++ makes this initialization thread-safe.
    static const AppLogger instance(AppLogger::defaultSubsystem(), "SortformerModels");
    return instance;
}

// The configuration fixes the array shapes for the life of the object, so a different chunk, FIFO
// or cache size needs a new object. Inside the parentheses, `compilationDuration` is the
// parameter, not the member.
SortformerModels::SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::ml::Model> main,
                                   double compilationDuration)
    : mainModel(std::move(main)),
      compilationDuration(compilationDuration),
      memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()),
      chunkArray(memoryOptimizer->createAlignedArray({1, config.chunkMelFrames(), config.melFeatures},
                                                     MultiArrayDataType::float32)),
      chunkLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)),
      fifoArray(memoryOptimizer->createAlignedArray({1, config.fifoLen, config.preEncoderDims},
                                                    MultiArrayDataType::float32)),
      fifoLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)),
      spkcacheArray(memoryOptimizer->createAlignedArray({1, config.spkcacheLen, config.preEncoderDims},
                                                        MultiArrayDataType::float32)),
      spkcacheLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)) {}

SortformerModels SortformerModels::load(const SortformerConfig& config, const fs::path& mainModelPath,
                                        std::optional<ComputeUnits> computeUnits,
                                        std::optional<std::uint64_t> physicalMemoryBytes) {
    logger().info("Loading Sortformer models from local paths (combined pipeline mode)");
    const auto started = std::chrono::steady_clock::now();
    logger().info("Compiling main model...");
    const fs::path compiled = platform::ml::compileModel(mainModelPath);
    platform::ml::ModelConfiguration configuration;
    // Units given by the caller win outright: the recommendation is then not computed, so its
    // memory check and warning are skipped as well.
    configuration.computeUnits = computeUnits ? *computeUnits : recommendedComputeUnits(config, physicalMemoryBytes);
    std::shared_ptr<platform::ml::Model> model = platform::ml::loadModel(compiled, configuration);
    logger().info("Loaded main Sortformer model (computeUnits=" +
                  std::to_string(platform::ml::rawValue(configuration.computeUnits)) + ")");
    // Taken before the constructor runs, so the duration covers compiling and loading but not the
    // array allocation.
    const double elapsed = elapsedSeconds(started);
    logger().info("Models loaded in " + fixedText(elapsed, 2) + "s");
    return SortformerModels(config, std::move(model), elapsed);
}

SortformerModels SortformerModels::loadFromHuggingFace(const SortformerConfig& config,
                                                       const std::optional<fs::path>& cacheDirectory,
                                                       std::optional<ComputeUnits> computeUnits,
                                                       const ProgressHandler& progressHandler,
                                                       const ModelHub::TransferContext& context,
                                                       std::optional<std::uint64_t> physicalMemoryBytes) {
    logger().info("Loading Sortformer models from HuggingFace...");
    const auto started = std::chrono::steady_clock::now();
    // Has to come first, because the file name below dereferences the variant.
    if (!config.modelVariant) throw SortformerError::modelLoadFailed("Unsupported Sortformer configuration");
    // Never the temporary folder: without a user data folder this refuses.
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    // The same name serves three times: as the file to request, as the variant argument and as the
    // key for finding the loaded model.
    const std::string fileName = ModelNames::Sortformer::fileName(*config.modelVariant, config.precision);
    logger().info("Downloading Sortformer models from HuggingFace from bundle: " + fileName + "...");
    // Settled before the hub call, so a low-memory warning appears before any download starts.
    const ComputeUnits units = computeUnits ? *computeUnits : recommendedComputeUnits(config, physicalMemoryBytes);
    const ModelHub::LoadedModels models = ModelHub::loadModels(Repo::sortformer, {fileName}, base, units, fileName,
                                                               DownloadConfig::defaults(), progressHandler, context);
    const auto found = models.find(fileName);
    // An absent entry and a null model are treated alike, so the constructor below gets a model
    // that is not null.
    if (found == models.end() || !found->second) {
        throw SortformerError::modelLoadFailed("Failed to load Sortformer models from HuggingFace");
    }
    // Spans the whole hub call, so a first run that downloads reports a far longer
    // `compilationDuration` than a cached one.
    const double elapsed = elapsedSeconds(started);
    logger().info("Sortformer models loaded from HuggingFace in " + fixedText(elapsed, 2) + "s");
    return SortformerModels(config, found->second, elapsed);
}

ComputeUnits SortformerModels::recommendedComputeUnits(const SortformerConfig& config,
                                                       std::optional<std::uint64_t> physicalMemoryBytes) {
    // Without a variant this is false, and the result is all units. When true, the variant is
    // known to be set, which the warning below relies on.
    const bool largeHead = config.modelVariant && (*config.modelVariant == SortformerVariant::highContextV2 ||
                                                   *config.modelVariant == SortformerVariant::highContextV2_1);
    if (!largeHead || config.precision != ModelNames::Sortformer::ModelPrecision::fp16) return ComputeUnits::all;
    // Reached only by fp16 high-context models, so other configurations never query the host.
    const std::uint64_t bytes = physicalMemoryBytes ? *physicalMemoryBytes : HostFacts::read().physicalMemoryBytes;
    const double gib = static_cast<double>(bytes) / kSortformerBytesPerGiB;
    // Compares the unrounded value. For 8053063680 bytes, `gib` is 7.5 and the CPU is chosen;
    // 8589934592 bytes give 8.0 and all units. A host at 7.96 GiB is logged as 8.0GB yet still
    // gets the CPU.
    if (gib >= kSortformerLargeHeadMemoryGiB) return ComputeUnits::all;
    logger().warning("Loading large fp16 " + std::string(sortformerCaseName(*config.modelVariant)) + " head on a " +
                     fixedText(gib, 1) +
                     "GB device with .cpuOnly to avoid the multi-minute ANE compile hang (issue #726). Use "
                     "SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass "
                     "computeUnits explicitly to override.");
    return ComputeUnits::cpuOnly;
}

// Looks at the environment alone; model size and memory play no part, unlike in
// recommendedComputeUnits().
platform::ml::ModelConfiguration SortformerModels::defaultConfiguration(const Environment& environment) {
    platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = environment("CI") ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::all;
    return configuration;
}

std::optional<SortformerModels::EmbeddedConfig> SortformerModels::embeddedConfig() const {
    const auto& metadata = mainModel->modelDescription().metadata;
    const auto entry = metadata.find(std::string(kCreatorDefinedMetadataKey));
    if (entry == metadata.end()) return std::nullopt;
    // The `false` turns off parse exceptions: malformed text yields a discarded value, which is no
    // object, so the next check returns none.
    const nlohmann::json creatorDefined = nlohmann::json::parse(entry->second, nullptr, false);
    if (!creatorDefined.is_object()) return std::nullopt;
    // One value that is not a string voids the whole metadata, even under a key not needed here:
    // {"chunk_len": "6", "note": 1} gives none. The check also protects the string reference taken
    // in `number`, which would throw on another type.
    for (const auto& item : creatorDefined.items()) {
        if (!item.value().is_string()) return std::nullopt;
    }
    // None for a missing key as well as for text that is not a signed decimal.
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = creatorDefined.find(key);
        if (found == creatorDefined.end()) return std::nullopt;
        return platform::text::signedDecimal(found->get_ref<const std::string&>());
    };
    const auto chunkLen = number("chunk_len");
    const auto left = number("chunk_left_context");
    const auto right = number("chunk_right_context");
    const auto fifoLen = number("fifo_len");
    const auto spkcacheLen = number("spkcache_len");
    if (!chunkLen || !left || !right || !fifoLen || !spkcacheLen) return std::nullopt;
    // Filled by position, so the order must match the fields of EmbeddedConfig. All five are the
    // same type, and a swap would compile unnoticed.
    return EmbeddedConfig{*chunkLen, *left, *right, *fifoLen, *spkcacheLen};
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(std::span<const float> chunk,
                                                                 std::int64_t chunkLength,
                                                                 std::span<const float> spkcache,
                                                                 std::int64_t spkcacheLength,
                                                                 std::span<const float> fifo, std::int64_t fifoLength,
                                                                 const SortformerConfig& /*config*/) {
    // The arrays still hold the previous run's values, so the unused tail must be cleared too. If
    // the FIFO shrinks from 5 frames to 2, frames 3 to 5 would otherwise stay behind as old data.
    memoryOptimizer->optimizedCopy(chunk, chunkArray, 0, true);
    memoryOptimizer->optimizedCopy(fifo, fifoArray, 0, true);
    memoryOptimizer->optimizedCopy(spkcache, spkcacheArray, 0, true);
    // The lengths tell the model which part of each padded array is real. They are written as
    // given, so the caller must keep them in step with the spans.
    writeSortformerLength(chunkLengthArray, chunkLength);
    writeSortformerLength(fifoLengthArray, fifoLength);
    writeSortformerLength(spkcacheLengthArray, spkcacheLength);

    // The keys must match the model's input names exactly.
    const platform::ml::DictionaryFeatureProvider input({
        {"chunk", chunkArray},
        {"chunk_lengths", chunkLengthArray},
        {"spkcache", spkcacheArray},
        {"spkcache_lengths", spkcacheLengthArray},
        {"fifo", fifoArray},
        {"fifo_lengths", fifoLengthArray},
    });
    const std::shared_ptr<platform::ml::FeatureProvider> output = mainModel->prediction(input);

    MainModelOutput result;
    // An empty predictions array is accepted here and gives an empty vector; only an absent or
    // wrongly typed one is an error.
    const auto predictions =
        sortformerOutput(*output, "speaker_preds_out", "speaker_preds", MultiArrayDataType::float32, false);
    if (!predictions) throw SortformerError::inferenceFailed("Missing speaker_preds or speaker_preds_out");
    result.predictions = sortformerFloats(*predictions);

    // Must be non-empty, because element 0 is read right after.
    const auto lengths = sortformerOutput(*output, "chunk_pre_encoder_lengths_out", "chunk_pre_encoder_lengths",
                                          MultiArrayDataType::int32, true);
    if (!lengths) {
        throw SortformerError::inferenceFailed(
            "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out");
    }
    result.chunkLength = static_cast<std::int64_t>(lengths->value(std::size_t{0}));

    // Copied in full, including frames past the valid ones; readers must stop at
    // `result.chunkLength`.
    const auto embeddings = sortformerOutput(*output, "chunk_pre_encoder_embs_out", "chunk_pre_encoder_embs",
                                             MultiArrayDataType::float32, false);
    if (!embeddings) throw SortformerError::inferenceFailed("Missing chunk_pre_encoder_embs_out");
    result.chunkEmbeddings = sortformerFloats(*embeddings);
    return result;
}

}  // namespace coravox
