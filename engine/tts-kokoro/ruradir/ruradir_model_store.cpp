/*
 * Loads one Ruradir variant in stages: the compute units are checked, the folder is located,
 * absent files are downloaded, then the text model, the acoustic model and the vocabulary are read
 * in that order. Each result is stored as soon as it is ready, so a load that fails late leaves
 * the earlier parts in place, and each accessor throws until the parts it returns are present. The
 * mutex guards just the loaded parts; the settings are const and are read without it.
 */
#include "engine/tts-kokoro/ruradir/ruradir_model_store.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;
namespace ml = platform::ml;

std::string_view ruradirComputeUnitName(ml::ComputeUnits units) {
    return ml::knownComputeUnitsName(units).value_or("unknown");
}

RuradirModelStore::RuradirModelStore(RuradirVariant variant, std::optional<fs::path> directory,
                                     ml::ComputeUnits computeUnits, ModelHub::TransferContext context)
    : logger_("RuradirModelStore"),
      variant_(variant),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      context_(std::move(context)) {}

void RuradirModelStore::loadIfNeeded(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        // All three parts must be present. After a load that stopped at the vocabulary, both
        // models are held but this test fails, so the next call runs every stage again and
        // replaces them.
        if (loaded_.text && loaded_.acoustic && vocab_) return;
    }
    // The LSTMs abort on the GPU, so anything that may place work there is refused before any
    // file is touched.
    if (computeUnits_ != ml::ComputeUnits::cpuOnly && computeUnits_ != ml::ComputeUnits::cpuAndNeuralEngine) {
        throw RuradirError::unsupportedComputeUnits(std::string(ruradirComputeUnitName(computeUnits_)));
    }

    fs::path base;
    if (directory_) {
        base = *directory_;
    } else {
        base = TtsCacheDirectory::ensureModels();
    }
    // The download below is given `base`, not this folder, so the repository and variant part of
    // the path has to match where the hub client puts the files.
    const fs::path folder = base / std::string(folderName(repo(variant_)));

    bool complete = true;
    for (const auto& name : ModelNames::Ruradir::requiredModels()) {
        // With an error code, a path that cannot be examined counts as missing and leads to a
        // download instead of throwing.
        std::error_code ec;
        if (!fs::exists(folder / name, ec)) complete = false;
    }
    const std::string raw(rawValue(variant_));
    if (!complete) {
        logger_.info("Downloading Ruradir " + raw + " CoreML models from HuggingFace\u2026");
        ModelHub::TransferContext context = context_;
        // A default token has no stop state, so stop_possible() is false and the token given at
        // construction stays in force. The change is made on a copy, which keeps it to this one
        // load.
        if (stop.stop_possible()) context.stop = stop;
        try {
            ModelHub::download(repo(variant_), base, std::nullopt, {}, DownloadConfig::defaults(), {}, context);
        } catch (const DownloadError& error) {
            // The hub client itself checks the required names once the transfers are done; a name
            // still missing then is the store's own not-found case, as if it had looked itself.
            if (error.kind() == DownloadError::Kind::modelNotFound &&
                ModelNames::Ruradir::requiredModels().contains(error.path())) {
                throw RuradirError::modelFileNotFound(error.path());
            }
            throw RuradirError::downloadFailed(error.what());
        } catch (...) {
            // A stopped load and a model no backend here opens are no failed download: each
            // passes through as itself.
            throw RuradirError::downloadFailed(describeDownloadFailure(std::current_exception()));
        }
    }

    const ml::ModelConfiguration configuration{.computeUnits = computeUnits_};
    auto load = [&](std::string_view name) {
        const fs::path path = folder / std::string(name);
        std::error_code ec;
        // Looked up again for each model, since the folder may have changed after the first check.
        // The error carries the bare file name, without the folder.
        if (!fs::exists(path, ec)) throw RuradirError::modelFileNotFound(std::string(name));
        try {
            return ml::loadModel(path, configuration);
        } catch (const ml::MLError& error) {
            // Downloading it again cannot make a model of a format no backend opens run.
            if (error.kind() == ml::MLError::Kind::unsupportedModel) throw;
            throw RuradirError::corruptedModel(std::string(name), describeError(std::current_exception()));
        } catch (...) {
            throw RuradirError::corruptedModel(std::string(name), describeError(std::current_exception()));
        }
    };
    auto text = load(ModelNames::Ruradir::textFile);
    {
        // The lock covers just the move; the load itself has already finished.
        std::lock_guard lock(mutex_);
        loaded_.text = std::move(text);
    }
    auto acoustic = load(ModelNames::Ruradir::acousticFile);
    {
        std::lock_guard lock(mutex_);
        loaded_.acoustic = std::move(acoustic);
    }

    std::optional<KokoroAneVocab> vocab;
    // Every failure here ends as modelFileNotFound, including a file that exists but cannot be
    // read as a vocabulary. The text after "vocab.json: " tells the cases apart.
    try {
        vocab = KokoroAneVocab::load(folder / std::string(ModelNames::Ruradir::vocabFile));
    } catch (...) {
        throw RuradirError::modelFileNotFound("vocab.json: " + describeError(std::current_exception()));
    }
    {
        std::lock_guard lock(mutex_);
        vocab_ = std::move(vocab);
    }
    logger_.info("Ruradir " + raw + " loaded from " + folder.string() + " (" +
                 std::string(ruradirComputeUnitName(computeUnits_)) + ")");
}

RuradirModels RuradirModelStore::models() const {
    std::lock_guard lock(mutex_);
    // The vocabulary is not part of this test, so models() can succeed where vocabulary() still
    // throws.
    if (!loaded_.text || !loaded_.acoustic) throw RuradirError::notInitialized();
    // The copy shares ownership, so models handed out stay alive after unload().
    return loaded_;
}

KokoroAneVocab RuradirModelStore::vocabulary() const {
    std::lock_guard lock(mutex_);
    if (!vocab_) throw RuradirError::notInitialized();
    return *vocab_;
}

void RuradirModelStore::unload() {
    std::lock_guard lock(mutex_);
    loaded_ = {};
    vocab_.reset();
}

}  // namespace coravox
