/*
 * Loads the Nemotron 3 diarization model with its weight files, from a local folder or through a
 * hub cache, and builds the arrays it runs with. Both entry points end in loadNemotron3From, which
 * opens the model, reads and checks the raw float32 weights, and hands them to the constructor.
 * The hub route first settles the cache: it checks that the format opens here, drops a cache whose
 * release marker differs, fetches what is missing and writes the marker. The constructor sizes the
 * arrays from the configuration and registers the output arrays with the prediction options, so
 * predictions share one set of buffers.
 */
#include "engine/diarization-streaming/nemotron3_models.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_formats.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

namespace N3Names = ModelNames::Nemotron3;

// Appears only in the download log line; the downloads themselves go by the Repo value.
constexpr std::string_view kNemotron3HubRepository = "Quarnel/nemotron-3-diarization-coreml";
// 1024 × 512 × 4 bytes. The loader compares the file size with this exactly.
constexpr std::size_t kNemotron3ProjectionBytes = 2'097'152;  // [1024, 512] float32
// Far more than a release marker holds: the read stays small whatever lies there.
constexpr std::size_t kNemotron3MarkerMaxBytes = 4096;

// The little-endian float32 values of `bytes` (trailing bytes ignored).
std::vector<float> nemotron3Floats(std::string_view bytes) {
    // Integer division drops an incomplete last value: 2051 bytes give 512 floats, 2047 give 511.
    std::vector<float> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t word = 0;
        // Copied rather than cast, because a string's bytes need not be aligned for a 32-bit read
        // and may not be read through another type's pointer.
        std::memcpy(&word, bytes.data() + i * 4, 4);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        std::memcpy(&values[i], &word, 4);
    }
    return values;
}

// Strips whitespace at both ends, so a marker with a trailing newline or stray spaces still
// compares equal to the bare release name.
std::string trimmedNemotron3Marker(std::string text) {
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    // The reverse search's base() points one past the last character kept. In text of spaces only,
    // `first` is the end and `last` the beginning, so the comparison below yields an empty string
    // instead of a reversed range.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

// The marker's trimmed text; none when it is missing or cannot be read.
std::optional<std::string> readNemotron3Marker(const fs::path& file) {
    try {
        return trimmedNemotron3Marker(platform::readRegularFile(file, kNemotron3MarkerMaxBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Two fixed decimals for the log: 1.234 becomes "1.23".
std::string nemotron3Seconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// The type the model declares for an output; float16 without a multi-array declaration.
MultiArrayDataType nemotron3OutputType(const platform::ml::Model& model, std::string_view name) {
    const auto& outputs = model.modelDescription().outputDescriptionsByName;
    const auto found = outputs.find(name);
    // Covers both an output the model does not list and one listed without array details.
    if (found == outputs.end() || !found->second.multiArrayConstraint) return MultiArrayDataType::float16;
    return found->second.multiArrayConstraint->dataType;
}

// Prefers the compiled model and falls back to the package of the same name. Only the case where
// neither exists becomes a Nemotron3Error; what loading or compiling throws passes through
// unchanged.
std::shared_ptr<platform::ml::Model> openNemotron3Model(const Nemotron3Config& config, const fs::path& modelLocation,
                                                        platform::ml::ComputeUnits computeUnits) {
    const platform::ml::ModelConfiguration configuration{computeUnits, false};
    if (fs::exists(modelLocation)) return platform::ml::loadModel(modelLocation, configuration);
    // Swaps the extension only: X.mlmodelc is looked for as X.mlpackage in the same folder.
    fs::path package = modelLocation;
    package.replace_extension("mlpackage");
    if (fs::exists(package)) {
        // Compiled where the platform puts it, for this load only.
        return platform::ml::loadModel(platform::ml::compileModel(package), configuration);
    }
    throw Nemotron3Error::modelLoadFailed("Neither " + config.modelFileName + " nor its .mlpackage found at " +
                                          modelLocation.parent_path().string());
}

// The model and the weights have separate locations because the hub cache keeps the model in a
// subfolder and the weights at its root; a local load passes one folder for both. The model is
// opened first, so a missing model is reported before a missing weight file.
Nemotron3Models loadNemotron3From(const Nemotron3Config& config, const fs::path& modelLocation,
                                  const fs::path& weightFolder, platform::ml::ComputeUnits computeUnits) {
    const auto started = std::chrono::steady_clock::now();
    std::shared_ptr<platform::ml::Model> model = openNemotron3Model(config, modelLocation, computeUnits);

    std::string silenceBytes;
    try {
        silenceBytes = platform::readRegularFile(weightFolder / std::string(N3Names::silenceEmbeddingFile));
    } catch (const std::exception&) {
        throw Nemotron3Error::modelLoadFailed("Missing learnable_sil_emb.bin in " + weightFolder.string());
    }
    std::vector<float> silence = nemotron3Floats(silenceBytes);
    // Leftover bytes are already gone here, so with 512 dimensions a file of 2051 bytes passes
    // while one of 2044 is refused as 511 floats.
    if (static_cast<std::int64_t>(silence.size()) != config.preEncoderDims) {
        throw Nemotron3Error::modelLoadFailed("learnable_sil_emb.bin has " + std::to_string(silence.size()) +
                                              " floats, expected " + std::to_string(config.preEncoderDims));
    }

    std::optional<std::vector<float>> projection;
    // The monolithic graph never reads this file, so a missing or damaged one does not stop its
    // load.
    if (config.splitGraph) {
        const std::string failure =
            "Split-graph mode requires pre_encode_proj_t.bin ([1024,512] fp32) in " + weightFolder.string();
        std::string bytes;
        try {
            // One byte more than it should hold tells a long file from a right one.
            bytes = platform::readRegularFile(weightFolder / std::string(N3Names::preEncodeProjectionFile),
                                              kNemotron3ProjectionBytes + 1);
        } catch (const std::exception&) {
            throw Nemotron3Error::modelLoadFailed(failure);
        }
        // Compared in bytes, not floats: one to three extra bytes would vanish in the conversion
        // and go unnoticed.
        if (bytes.size() != kNemotron3ProjectionBytes) throw Nemotron3Error::modelLoadFailed(failure);
        projection = nemotron3Floats(bytes);
    }

    // Taken before the constructor runs, so the duration covers opening (and compiling) the model
    // and reading the weights, but not allocating the arrays.
    const double elapsed = elapsedSeconds(started);
    Nemotron3Models::logger().info("Loaded Nemotron 3 diarization model in " + nemotron3Seconds(elapsed) + "s");
    return Nemotron3Models(config, std::move(model), std::move(silence), std::move(projection), elapsed);
}

}  // namespace

// Built on the first call and shared from then on; the language makes that first construction safe
// between threads.
const AppLogger& Nemotron3Models::logger() {
    static const AppLogger instance(AppLogger::defaultSubsystem(), "Nemotron3Models");
    return instance;
}

// Members are initialised in the order the header declares them, so `model` and `memoryOptimizer`
// must stay ahead of the arrays that use them. The output types are read through `this->model`
// because the parameter of that name has already been moved from. The packed inputs exist only for
// the split graph, the chunk embedding output only for the monolithic one.
Nemotron3Models::Nemotron3Models(const Nemotron3Config& config, std::shared_ptr<platform::ml::Model> model,
                                 std::vector<float> silenceEmbedding,
                                 std::optional<std::vector<float>> preEncodeProjection, double compilationDuration)
    : model(std::move(model)),
      silenceEmbedding(std::move(silenceEmbedding)),
      preEncodeProjection(std::move(preEncodeProjection)),
      compilationDuration(compilationDuration),
      memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()),
      chunkArray(memoryOptimizer->createAlignedArray({1, config.chunkMelFrames(), config.melFeatures},
                                                     MultiArrayDataType::float32)),
      chunkLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)),
      spkcacheArray(memoryOptimizer->createAlignedArray({1, config.spkcacheLen, config.preEncoderDims},
                                                        MultiArrayDataType::float32)),
      spkcacheLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)),
      fifoArray(
          memoryOptimizer->createAlignedArray({1, config.fifoLen, config.preEncoderDims}, MultiArrayDataType::float32)),
      fifoLengthArray(memoryOptimizer->createAlignedArray({1}, MultiArrayDataType::int32)),
      packedArray(config.splitGraph
                      ? std::optional(memoryOptimizer->createAlignedArray(
                            {1, config.packedFrames(), config.preEncoderDims}, MultiArrayDataType::float32))
                      : std::nullopt),
      attnBiasArray(config.splitGraph
                        ? std::optional(MultiArray({1, 1, 1, config.packedFrames()}, MultiArrayDataType::float32))
                        : std::nullopt),
      outputMaskArray(config.splitGraph
                          ? std::optional(MultiArray({1, config.packedFrames(), 1}, MultiArrayDataType::float32))
                          : std::nullopt),
      predsBacking(MultiArray({1, config.packedFrames(), config.numSpeakers},
                              nemotron3OutputType(*this->model, "speaker_preds"))),
      hiresBacking(MultiArray({1, config.packedFrames() * config.upsampleFactor, config.numSpeakers},
                              nemotron3OutputType(*this->model, "speaker_preds_10ms"))),
      embsBacking(config.splitGraph
                      ? std::nullopt
                      : std::optional(MultiArray({1, config.chunkEncFrames(), config.preEncoderDims},
                                                 nemotron3OutputType(*this->model, "chunk_pre_encode_embs")))),
      predictionOptions(std::make_shared<platform::ml::PredictionOptions>()) {
    // The keys must be the model's output names, the same strings used above to look up the types.
    // Each entry is the same array as the member, so results written to a backing are read from
    // the member.
    predictionOptions->outputBackings.emplace("speaker_preds", predsBacking);
    predictionOptions->outputBackings.emplace("speaker_preds_10ms", hiresBacking);
    if (embsBacking) predictionOptions->outputBackings.emplace("chunk_pre_encode_embs", *embsBacking);
}

// Works on the folder as it stands: no release marker is checked and nothing is downloaded.
Nemotron3Models Nemotron3Models::load(const Nemotron3Config& config, const fs::path& directory,
                                      platform::ml::ComputeUnits computeUnits) {
    return loadNemotron3From(config, directory / config.modelFileName, directory, computeUnits);
}

// The order of the steps matters: the format check comes before any deletion, the marker check
// before any download, and the marker is written after the downloads but before the model is
// opened.
Nemotron3Models Nemotron3Models::loadFromHuggingFace(const Nemotron3Config& config,
                                                     const std::optional<fs::path>& cacheDirectory,
                                                     platform::ml::ComputeUnits computeUnits,
                                                     const ProgressHandler& progressHandler,
                                                     const ModelHub::TransferContext& context) {
    // Never the temporary folder: without a user data folder this refuses.
    const fs::path base = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path repositoryFolder = base / std::string(folderName(Repo::nemotron3Diarization));
    // For the fast preset this is monolithic/v2/Nemotron3Diarizer_fast.mlmodelc, both in the hub
    // repository and below the cache folder.
    const std::string subPath = std::string(config.hubSubdirectory()) + "/" + config.modelFileName;
    const fs::path modelLocation = repositoryFolder / subPath;
    const fs::path marker = repositoryFolder / std::string(N3Names::weightsVersionFile);
    const std::string release(N3Names::weightsVersion);
    // No model backend here: refuse before anything is deleted or fetched.
    ModelHub::ensureFormatOpens(Repo::nemotron3Diarization, config.modelFileName);

    if (fs::exists(repositoryFolder)) {
        const std::optional<std::string> found = readNemotron3Marker(marker);
        // An absent marker never equals the release name, so an unmarked folder is replaced as
        // well.
        if (found != release) {
            logger().info("Cached Nemotron 3 models are from " + (found ? *found : std::string("an earlier release")) +
                          "; replacing with " + release + ".");
            // Removes everything, including weights and other variants, so files of two releases
            // never mix in one folder.
            fs::remove_all(repositoryFolder);
        }
    }

    const DownloadConfig downloadConfig{};
    // Looks for a file inside the bundle, since the bundle's folder alone does not show that its
    // contents arrived.
    if (!fs::exists(modelLocation / "coremldata.bin")) {
        logger().info("Downloading " + subPath + " from " + std::string(kNemotron3HubRepository) + "...");
        ModelHub::download(Repo::nemotron3Diarization, subPath, repositoryFolder, downloadConfig, progressHandler, {},
                           context);
    }

    std::set<std::string> missing;
    for (const std::string_view name : {N3Names::silenceEmbeddingFile, N3Names::preEncodeProjectionFile}) {
        if (name == N3Names::preEncodeProjectionFile && !config.splitGraph) continue;
        if (!fs::exists(repositoryFolder / std::string(name))) missing.emplace(name);
    }
    if (!missing.empty()) {
        // The repository download by names fetches exactly the files named (the variant and the
        // additional names), and nothing else of the repository.
        const std::string first = *missing.begin();
        // The set is sorted, so with both files missing learnable_sil_emb.bin is the variant and
        // pre_encode_proj_t.bin the additional name. `first` is a copy because erasing destroys
        // the element. This call takes `base`, the parent folder, where the model download above
        // takes the repository folder.
        missing.erase(missing.begin());
        ModelHub::download(Repo::nemotron3Diarization, base, first, missing, downloadConfig, {}, context);
    }

    // A download that throws never gets here, so a fresh folder stays unmarked and the next call
    // starts it over. A model that then fails to open leaves the marker in place and its cache is
    // kept.
    try {
        platform::writeFileAtomically(marker, release + "\n");
    } catch (const std::exception&) {
        // The next load checks the cache again and fetches what it lacks.
    }
    return loadNemotron3From(config, modelLocation, repositoryFolder, computeUnits);
}

}  // namespace coravox
