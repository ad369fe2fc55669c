/*
 * Produces the contents of a toy LuxTTS repository and puts them either on disk or on a loopback
 * hub. The item lists name what a variant or the whole repository holds, and the writing and
 * publishing functions accept any such list. Both routes tell a bundle from a plain file by its
 * suffix and draw on the same content sources, so a downloaded copy matches a written one. Models
 * are attached separately, through a callback that receives the bundle locations.
 */
#include "engine/tts-luxtts/testing/luxtts_toy_repo.h"

#include <utility>

#include "engine/hub/models/model_names.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/testing/luxtts_token_table.h"
#include "platform/files/file_access.h"

namespace coravox::luxttstest {

namespace fs = std::filesystem;

namespace {

namespace LuxTtsToyNames = ModelNames::LuxTts;

constexpr std::string_view kLuxTtsToyBundleData = "synthetic";

bool luxTtsToyIsBundle(std::string_view item) { return item.ends_with(".mlmodelc"); }

// Serves plain files only; callers handle bundles first. An unknown item such as "notes.txt" gets
// the line "notes.txt synthetic", so its content still tells which item it is.
std::string luxTtsToyFileContent(std::string_view item) {
    if (item == LuxTtsToyNames::tokensFile) return luxTtsTokenTableText();
    if (item == LuxTtsToyNames::configFile) return luxTtsToyConfigJson();
    return std::string(item) + " synthetic\n";
}

}  // namespace

std::vector<std::string> luxTtsToyVariants() {
    return {std::string(LuxTtsToyNames::gpuVariant), std::string(LuxTtsToyNames::aneVariant)};
}

std::vector<LuxTtsToyBundleItem> luxTtsToyBundles(std::string_view variant) {
    return {{LuxTtsToyBundle::textEncoder, LuxTtsToyNames::textEncoderFile(variant)},
            {LuxTtsToyBundle::fmDecoder, LuxTtsToyNames::fmDecoderFile(variant)},
            {LuxTtsToyBundle::vocoder282, std::string(LuxTtsToyNames::vocoder282File)},
            {LuxTtsToyBundle::vocoder555, std::string(LuxTtsToyNames::vocoder555File)}};
}

// Gives six items: the four bundles in the order of luxTtsToyBundles, then the token table and the
// config.
std::vector<std::string> luxTtsModelItems(std::string_view variant) {
    std::vector<std::string> items;
    for (LuxTtsToyBundleItem& bundle : luxTtsToyBundles(variant)) items.push_back(std::move(bundle.item));
    items.emplace_back(LuxTtsToyNames::tokensFile);
    items.emplace_back(LuxTtsToyNames::configFile);
    return items;
}

// Built separately from luxTtsModelItems, because joining the lists of both variants would name
// the vocoders, the token table and the config twice. The result has eight distinct items.
std::vector<std::string> luxTtsAllItems() {
    std::vector<std::string> items;
    for (const std::string& variant : luxTtsToyVariants()) {
        items.push_back(LuxTtsToyNames::textEncoderFile(variant));
        items.push_back(LuxTtsToyNames::fmDecoderFile(variant));
    }
    items.emplace_back(LuxTtsToyNames::vocoder282File);
    items.emplace_back(LuxTtsToyNames::vocoder555File);
    items.emplace_back(LuxTtsToyNames::tokensFile);
    items.emplace_back(LuxTtsToyNames::configFile);
    return items;
}

std::string luxTtsToyConfigJson() {
    return "{\"sample_rate\": " + std::to_string(LuxTtsConstants::outputSampleRate) +
           ", \"variants\": [\"gpu\", \"ane\"]}\n";
}

fs::path luxTtsRepositoryFolder(const fs::path& modelsDirectory) {
    return modelsDirectory / std::string(kLuxTtsFolder);
}

// An empty list still creates the repository folder. Existing folders are accepted, so several
// calls can fill one repository step by step.
fs::path writeLuxTtsItems(const fs::path& repositoryFolder, const std::vector<std::string>& items) {
    fs::create_directories(repositoryFolder);
    for (const std::string& item : items) {
        const fs::path destination = repositoryFolder / item;
        if (luxTtsToyIsBundle(item)) {
            fs::create_directories(destination);
            platform::writeFileAtomically(destination / std::string(kLuxTtsBundleDataFile),
                                          std::string(kLuxTtsToyBundleData));
        } else if (item == LuxTtsToyNames::tokensFile) {
            // This helper writes luxTtsTokenTableText(), the same text luxTtsToyFileContent
            // returns for the hub.
            writeLuxTtsTokenTable(destination);
        } else {
            fs::create_directories(destination.parent_path());
            platform::writeFileAtomically(destination, luxTtsToyFileContent(item));
        }
    }
    return repositoryFolder;
}

fs::path writeLuxTtsModels(const fs::path& modelsDirectory, std::string_view variant) {
    return writeLuxTtsItems(luxTtsRepositoryFolder(modelsDirectory), luxTtsModelItems(variant));
}

void registerLuxTtsBundles(const fs::path& repositoryFolder, std::string_view variant,
                           const LuxTtsBundleRegistrar& registrar) {
    // Locations are only composed, without touching the disk, and have the form
    // repositoryFolder/"ane/FmDecoder.mlmodelc". They must equal the paths used for loading, so
    // pass the same folder that writeLuxTtsItems got.
    for (const LuxTtsToyBundleItem& bundle : luxTtsToyBundles(variant)) {
        registrar(bundle.bundle, repositoryFolder / bundle.item);
    }
}

std::string luxTtsHubPath(std::string_view item) {
    std::string path(item);
    // Joined with a literal "/" rather than through fs::path, so the hub path is the same on
    // platforms with another separator.
    if (luxTtsToyIsBundle(item)) path += "/" + std::string(kLuxTtsBundleDataFile);
    return path;
}

std::vector<std::string> publishLuxTtsItems(testsupport::LoopbackModelHub& hub, const std::vector<std::string>& items) {
    std::vector<std::string> paths;
    for (const std::string& item : items) {
        std::string path = luxTtsHubPath(item);
        std::string body = luxTtsToyIsBundle(item) ? std::string(kLuxTtsToyBundleData) : luxTtsToyFileContent(item);
        // The path is copied into the result before the next statement moves it into the hub file;
        // in the other order the returned list could hold emptied strings. Results keep the order
        // of the items.
        paths.push_back(path);
        hub.addFile(kLuxTtsRepository, "main", testsupport::HubFile::of(std::move(path), std::move(body)));
    }
    return paths;
}

std::vector<std::string> publishLuxTtsModels(testsupport::LoopbackModelHub& hub) {
    return publishLuxTtsItems(hub, luxTtsAllItems());
}

}  // namespace coravox::luxttstest
