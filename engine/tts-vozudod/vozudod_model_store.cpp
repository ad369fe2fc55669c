/*
 * Finds or fetches one variant's model folder, then loads models from it as they are needed. The
 * downloader settles the folder and goes to the hub only when a required bundle is absent. The
 * store records that folder in loadIfNeeded(), which must therefore run before encoder() or
 * synthesizer() can succeed. One mutex guards the encoder, the bucket cache, the folder and the
 * generation counter, and it is released around downloads and loads, so state read under it can be
 * out of date once the slow work ends.
 */
#include "engine/tts-vozudod/vozudod_model_store.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-frontend/synthesizer_model_loading.h"
#include "engine/tts-vozudod/vozudod_constants.h"
#include "platform/files/file_access.h"
#include "platform/ml/model.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

// A two-way choice: a value other than micro gets the nano repository, so a new variant needs its
// own branch here.
Repo vozudodRepo(VozudodVariant variant) {
    return variant == VozudodVariant::micro ? Repo::vozudodMicro : Repo::vozudodNano;
}

// The scan has no end check, so the bucket must be one of frameBuckets; synthesizer() passes only
// what bucketFor() returned.
std::size_t vozudodBucketIndex(std::int64_t bucket) {
    std::size_t index = 0;
    while (VozudodConstants::frameBuckets[index] != bucket) ++index;
    return index;
}

}  // namespace

const AppLogger& VozudodResourceDownloader::logger() {
    static const AppLogger instance("VozudodResourceDownloader");
    return instance;
}

fs::path VozudodResourceDownloader::defaultDirectory() {
    return TtsCacheDirectory::ensureModels();
}

fs::path VozudodResourceDownloader::ensureModels(VozudodVariant variant, const std::optional<fs::path>& directory,
                                                 const ProgressHandler& progressHandler,
                                                 const ModelHub::TransferContext& context) {
    const fs::path base = directory ? *directory : defaultDirectory();
    const Repo repo = vozudodRepo(variant);
    const fs::path folder = base / folderName(repo);
    const std::string variantName(rawValue(variant));

    // A complete folder returns before the hub client is touched, so a cached variant works
    // offline and the progress handler is not called.
    if (TtsCacheDirectory::holdsAll(folder, ModelNames::Vozudod::requiredModels())) {
        logger().info("Vozudod " + variantName + " models found in cache at " + folder.string());
        return folder;
    }

    logger().info("Downloading Vozudod " + variantName + " CoreML models from HuggingFace\u2026");
    try {
        // Into the base folder: the hub client adds the variant's folder itself.
        ModelHub::download(repo, base, std::nullopt, {}, DownloadConfig::defaults(), progressHandler, context);
    } catch (...) {
        // The text is built before the throw happens, so an exception raised while describing the
        // failure leaves in its place. A stop request reaches the caller as its own type, not as
        // downloadFailed.
        throw VozudodError::downloadFailed(describeDownloadFailure(std::current_exception()));
    }
    return folder;
}

VozudodModelStore::VozudodModelStore(VozudodVariant variant, std::optional<fs::path> directory,
                                     platform::ml::ComputeUnits computeUnits, ModelHub::TransferContext context)
    : logger_("VozudodModelStore"),
      variant_(variant),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      context_(std::move(context)) {}

VozudodModelStore::ModelPtr VozudodModelStore::loadModel(const fs::path& folder, std::string_view fileName) const {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits_;
    return loadSynthesizerModel<VozudodError>(folder, fileName, configuration);
}

void VozudodModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (encoderModel_) return;
    }
    const fs::path folder = VozudodResourceDownloader::ensureModels(variant_, directory_, {}, context_);
    {
        // Stored before the encoder loads: if that load throws, the folder stays known and
        // synthesizer() can still serve buckets.
        std::lock_guard lock(mutex_);
        repoDirectory_ = folder;
    }
    ModelPtr model = loadModel(folder, ModelNames::Vozudod::encoderFile);
    {
        std::lock_guard lock(mutex_);
        encoderModel_ = std::move(model);
    }
    logger_.info("Vozudod " + std::string(rawValue(variant_)) + " encoder loaded from " + folder.string());
}

VozudodModelStore::ModelPtr VozudodModelStore::encoder() const {
    std::lock_guard lock(mutex_);
    if (!encoderModel_) throw VozudodError::notInitialized();
    // The caller gets shared ownership, so a model in use outlives a concurrent unload().
    return encoderModel_;
}

VozudodModelStore::BucketModel VozudodModelStore::synthesizer(std::int64_t frames) {
    const std::optional<std::int64_t> found = VozudodConstants::bucketFor(frames);
    if (!found) throw VozudodError::durationOverflow(frames, VozudodConstants::maxFrames);
    const std::int64_t bucket = *found;
    {
        std::lock_guard lock(mutex_);
        // For 700 frames the bucket is 768, and the pair reports 768 so the caller knows the size
        // actually served.
        if (auto cached = bucketModels_.find(bucket); cached != bucketModels_.end()) return {cached->second, bucket};
        if (!repoDirectory_) throw VozudodError::notInitialized();
    }

    // Everyone asking for the bucket while it loads shares that one load.
    ModelPtr model = bucketLoads_[vozudodBucketIndex(bucket)].run([&]() -> ModelPtr {
        fs::path folder;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            // Looked up again because an earlier shared load may have finished between the first
            // lookup and this one.
            if (auto cached = bucketModels_.find(bucket); cached != bucketModels_.end()) return cached->second;
            // The dereference holds because the folder was checked above and is never reset, not
            // even by unload().
            folder = *repoDirectory_;
            generation = generation_;
        }
        ModelPtr loaded = loadModel(folder, ModelNames::Vozudod::synthesizerFile(bucket));
        {
            std::lock_guard lock(mutex_);
            // If the load began at generation 0 and unload() made it 1, the waiting callers still
            // get the model but the cache stays empty.
            if (generation == generation_) bucketModels_[bucket] = loaded;
        }
        logger_.info("Vozudod " + std::string(rawValue(variant_)) + " synthesizer bucket f" + std::to_string(bucket) +
                     " loaded");
        return loaded;
    });
    return {std::move(model), bucket};
}

void VozudodModelStore::unload() {
    std::lock_guard lock(mutex_);
    encoderModel_.reset();
    bucketModels_.clear();
    ++generation_;
}

std::optional<fs::path> VozudodModelStore::repoDirectory() const {
    std::lock_guard lock(mutex_);
    return repoDirectory_;
}

}  // namespace coravox
