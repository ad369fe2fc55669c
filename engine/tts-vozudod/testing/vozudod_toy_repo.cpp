/*
 * Lays out placeholder Vozudod bundles on disk or on a loopback hub, and registers synthetic
 * models at the paths where those bundles sit. Disk and hub paths are both built from the
 * variant's raw value, the item name and the data file name, so the two layouts match below the
 * repository root. A test writes or publishes the items first, then registers models for the same
 * model folder.
 */
#include "engine/tts-vozudod/testing/vozudod_toy_repo.h"

#include "engine/foundation/core/engine_constants.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"

namespace coravox::vozudodtest {

namespace fs = std::filesystem;

namespace {

// Used for both disk and hub, so a bundle fetched from the hub has the same content as one written
// directly.
constexpr std::string_view kVozudodToyBundleData = "synthetic";

}  // namespace

std::vector<std::string> vozudodItems() {
    std::vector<std::string> items{std::string(ModelNames::Vozudod::encoderFile)};
    for (std::int64_t bucket : VozudodConstants::frameBuckets) {
        items.push_back(ModelNames::Vozudod::synthesizerFile(bucket));
    }
    return items;
}

fs::path vozudodModelFolder(const fs::path& modelsDirectory, VozudodVariant variant) {
    return modelsDirectory / std::string(kVozudodRepositoryFolder) / std::string(rawValue(variant));
}

fs::path writeVozudodVariant(const fs::path& modelsDirectory, VozudodVariant variant,
                             const std::vector<std::string>& items) {
    const fs::path folder = vozudodModelFolder(modelsDirectory, variant);
    // Made before the loop so that an empty item list still leaves an existing folder to return.
    // Folders that already exist are no error, so a variant can be written again.
    fs::create_directories(folder);
    for (const std::string& item : items) {
        fs::create_directories(folder / item);
        platform::writeFileAtomically(folder / item / std::string(kVozudodBundleDataFile),
                                      std::string(kVozudodToyBundleData));
    }
    return folder;
}

std::string vozudodHubPath(VozudodVariant variant, std::string_view item) {
    return std::string(rawValue(variant)) + "/" + std::string(item) + "/" + std::string(kVozudodBundleDataFile);
}

std::vector<std::string> publishVozudodVariant(testsupport::LoopbackModelHub& hub, VozudodVariant variant,
                                               const std::vector<std::string>& items) {
    std::vector<std::string> paths;
    for (const std::string& item : items) {
        std::string path = vozudodHubPath(variant, item);
        // Copied into the result before the move below, which leaves `path` unspecified.
        paths.push_back(path);
        hub.addFile(kVozudodRepository, "main",
                    testsupport::HubFile::of(std::move(path), std::string(kVozudodToyBundleData)));
    }
    return paths;
}

void registerVozudodEncoder(testsupport::SyntheticModelRegistry& registry, const fs::path& modelFolder,
                            testsupport::SyntheticModelRegistry::Factory encoder) {
    // Joins folder and file name as writeVozudodVariant does; pass the folder it returned, or the
    // registered path won't be the bundle's.
    registry.add(modelFolder / std::string(ModelNames::Vozudod::encoderFile), std::move(encoder));
}

void registerVozudodDecoders(
    testsupport::SyntheticModelRegistry& registry, const fs::path& modelFolder,
    const std::function<testsupport::SyntheticModelRegistry::Factory(std::int64_t bucket)>& decoderForBucket) {
    for (std::int64_t bucket : VozudodConstants::frameBuckets) {
        // decoderForBucket is called right here, so whatever it captures by reference needs to
        // live only until this function returns; the factories it returns are handed to the
        // registry.
        registry.add(modelFolder / ModelNames::Vozudod::synthesizerFile(bucket), decoderForBucket(bucket));
    }
}

}  // namespace coravox::vozudodtest
