/*
 * Finds, fetches and opens the two CAM++ networks and runs them one after the other to turn a
 * recording into a voice print. Samples are scaled and pass through the preprocessor, whose array
 * goes on to the embedding network; the output is copied out as float and divided by its length.
 * Both embed overloads take the embedder's mutex before they call embedLocked. Download and load
 * start from the same cache root and folder name, so one finds what the other stored.
 */
#include "engine/diarization-offline/campplus_embedder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace CampNames = ModelNames::CampPlus;

constexpr double kCampPlusSampleRate = 16000.0;
constexpr float kCampPlusSampleScale = 32768.0f;
// Floor of the divisor: an all-zero print stays zeros instead of becoming NaN, and a print shorter
// than this does not reach unit length.
constexpr float kCampPlusSmallestNorm = 1e-9f;

// A function-local static is built on first use, once even across threads, and does not depend on
// the order in which other files' globals are set up.
const AppLogger& campPlusModelsLogger() {
    static const AppLogger logger("CampPlusModels");
    return logger;
}

ModelConfiguration campPlusConfigurationOn(ComputeUnits units) {
    ModelConfiguration configuration;
    configuration.computeUnits = units;
    return configuration;
}

// The print in linear index order. A padded array is read through its strides, so padding
// between rows never becomes part of the print.
std::vector<float> campPlusPrintValues(const MultiArray& embedding) {
    std::vector<float> values(embedding.count());
    // memcpy must not get a null pointer even for zero bytes, and an empty vector's data() may be
    // null.
    if (values.empty()) return values;
    if (embedding.isContiguous() && embedding.dataType() == MultiArrayDataType::float32) {
        std::memcpy(values.data(), embedding.dataAs<float>(), values.size() * sizeof(float));
    } else if (embedding.isContiguous() && embedding.dataType() == MultiArrayDataType::float16) {
        platform::ml::convertFloat16ToFloat32(embedding.dataAs<platform::ml::Float16>(), values.data(), values.size());
    } else {
        // Takes the padded arrays, and contiguous ones of other types such as float64, one value
        // at a time.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(embedding.value(i));
    }
    return values;
}

}  // namespace

fs::path CampPlusModels::defaultCacheRoot(const std::optional<fs::path>& dataFolder) {
    return MLModelConfigurationUtils::modelsDirectoryIn(dataFolder);
}

fs::path CampPlusModels::modelFolder(const fs::path& root) { return root / std::string(folderName(Repo::campPlus)); }

ModelConfiguration CampPlusModels::preprocessorConfiguration() { return campPlusConfigurationOn(ComputeUnits::cpuOnly); }

ModelConfiguration CampPlusModels::modelConfiguration() { return campPlusConfigurationOn(ComputeUnits::cpuAndGPU); }

CampPlusModels::ModelHandle CampPlusModels::loadModel(std::string_view name, const fs::path& folder,
                                                      const ModelConfiguration& configuration) {
    // An empty handle means that neither form of the bundle is there; failures to compile or open
    // are thrown from inside the call.
    if (ModelHandle model = MLModelConfigurationUtils::loadCompiledOrPackage(folder, name, configuration)) return model;
    throw ASRError::processingFailed("CAM++ model not found: " + std::string(name));
}

CampPlusModels CampPlusModels::load(const fs::path& from) {
    CampPlusModels models;
    // Opened in this order, so with both bundles missing the error names the preprocessor.
    models.preprocessor = loadModel(CampNames::preprocessor, from, preprocessorConfiguration());
    models.model = loadModel(CampNames::model, from, modelConfiguration());
    campPlusModelsLogger().info("Loaded CAM++ speaker-embedding models");
    return models;
}

bool CampPlusModels::modelsExist(const fs::path& at) noexcept {
    // A bundle cut short by an interrupted download is not there yet.
    return ModelHub::allPresent(CampNames::requiredModels(), at);
}

fs::path CampPlusModels::download(bool force, const ProgressHandler& progressHandler,
                                  const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheRoot();
    const fs::path folder = modelFolder(root);
    if (force) {
        // The error_code overload reports a failure instead of throwing, and the download then
        // goes on over whatever is left.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else if (modelsExist(folder)) {
        campPlusModelsLogger().info("CAM++ models already present at: " + folder.string());
        return folder;
    }
    campPlusModelsLogger().info("Downloading CAM++ models from HuggingFace...");
    // The hub gets the root, not the folder: the path returned below holds because the hub writes
    // into the same folder name under that root.
    ModelHub::download(Repo::campPlus, root, std::nullopt, {}, DownloadConfig::defaults(), progressHandler, context);
    return folder;
}

CampPlusModels CampPlusModels::downloadAndLoad(const ProgressHandler& progressHandler,
                                               const ModelHub::TransferContext& context) {
    const fs::path root = defaultCacheRoot();
    const fs::path folder = modelFolder(root);
    // The callback can run twice, as the hub may clear the folder and try again. load keeps
    // nothing from a failed attempt, so the second starts afresh.
    return ModelHub::loadWithRecovery<CampPlusModels>(Repo::campPlus, root, CampNames::requiredModels(), std::nullopt,
                                                      DownloadConfig::defaults(), progressHandler,
                                                      [&] { return load(folder); }, context);
}

// Both handles must be set: embedLocked calls through them without a check.
CampPlusEmbedder::CampPlusEmbedder(CampPlusModels models) : models_(std::move(models)) {}

std::shared_ptr<CampPlusEmbedder> CampPlusEmbedder::load(const ProgressHandler& progressHandler,
                                                         const ModelHub::TransferContext& context) {
    return std::make_shared<CampPlusEmbedder>(CampPlusModels::downloadAndLoad(progressHandler, context));
}

std::vector<float> CampPlusEmbedder::embed(const fs::path& audioURL) {
    // The file is read under the lock too: the whole call is one turn of the embedder.
    std::lock_guard lock(embedMutex_);
    const AudioConverter converter(kCampPlusSampleRate, false);
    // If the converter throws, the guard releases the mutex as the call unwinds, so later callers
    // are not blocked.
    const std::vector<float> samples = converter.resampleAudioFile(audioURL);
    return embedLocked(samples);
}

std::vector<float> CampPlusEmbedder::embed(std::span<const float> audio) {
    std::lock_guard lock(embedMutex_);
    // Named so that it outlives the view handed to embedLocked.
    const FiniteSamples finite(audio);  // a non-finite sample is silence
    return embedLocked(finite.view());
}

// The caller must hold embedMutex_. std::mutex is not recursive, so this function must not lock it
// again.
std::vector<float> CampPlusEmbedder::embedLocked(std::span<const float> audio) const {
    MultiArray waveform({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32);
    float* scaled = waveform.dataAs<float>();
    // No clipping: the preprocessor gets what the recording holds.
    for (std::size_t i = 0; i < audio.size(); ++i) scaled[i] = audio[i] * kCampPlusSampleScale;

    const auto preprocessed =
        models_.preprocessor->prediction(platform::ml::DictionaryFeatureProvider({{"waveform", waveform}}));
    const std::optional<MultiArray> features = preprocessed->multiArrayValue("features");
    // Also reached when the output exists but is no array. The embedding network has not run at
    // this point.
    if (!features) throw ASRError::processingFailed("CAM++ preprocessor produced no `features`");

    // The array goes on as it is but under another name: the first network's "features" is the
    // second one's "feats".
    const auto embedded = models_.model->prediction(platform::ml::DictionaryFeatureProvider({{"feats", *features}}));
    const std::optional<MultiArray> embedding = embedded->multiArrayValue("embedding");
    if (!embedding) throw ASRError::processingFailed("CAM++ produced no `embedding`");

    std::vector<float> print = campPlusPrintValues(*embedding);
    if (print.empty()) return print;
    // The square of a float neither overflows nor vanishes in double, as it could in float.
    double squares = 0;
    for (const float value : print) squares += static_cast<double>(value) * value;
    // {3, 4} has the length 5 and becomes {0.6, 0.8}; {1e-10} falls under the floor and becomes
    // {0.1}.
    const float divisor = std::max(static_cast<float>(std::sqrt(squares)), kCampPlusSmallestNorm);
    for (float& value : print) value /= divisor;
    return print;
}

// Nothing is divided here, so inputs that are not unit length can leave the range -1 to 1: {2, 0}
// and {3, 0} give 6.
float CampPlusEmbedder::cosine(std::span<const float> a, std::span<const float> b) {
    const std::size_t length = std::min(a.size(), b.size());
    double sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += static_cast<double>(a[i]) * b[i];
    return static_cast<float>(sum);
}

}  // namespace coravox
