#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/loopback_model_hub.h"

// LuxTTS files for tests, on disk or on a loopback hub, laid out as the model repository holds
// them: for each variant ("gpu" and "ane") the bundles "<variant>/TextEncoder.mlmodelc" and
// "<variant>/FmDecoder.mlmodelc"; the shared "vocoder/Vocoder282.mlmodelc" and
// "vocoder/Vocoder555.mlmodelc"; each bundle a folder holding "coremldata.bin" with the text
// "synthetic" (loads are served by synthetic models registered at the bundle paths, see
// registerLuxTtsBundles); "tokens.txt", the phoneme inventory of writeLuxTtsTokenTable; and
// "config.json", a small object naming the output sample rate and the variants.
namespace coravox::luxttstest {

inline constexpr std::string_view kLuxTtsRepository = "Quarnel/luxtts-coreml";
inline constexpr std::string_view kLuxTtsFolder = "luxtts";
inline constexpr std::string_view kLuxTtsBundleDataFile = "coremldata.bin";

// What a bundle serves, for the callback that registers a model at its path.
enum class LuxTtsToyBundle { textEncoder, fmDecoder, vocoder282, vocoder555 };

struct LuxTtsToyBundleItem {
    LuxTtsToyBundle bundle = LuxTtsToyBundle::textEncoder;
    std::string item;  // repository-relative, e.g. "ane/FmDecoder.mlmodelc"
};

// "gpu" and "ane".
std::vector<std::string> luxTtsToyVariants();
// The four bundles a variant loads: its encoder and decoder, then the two vocoders.
std::vector<LuxTtsToyBundleItem> luxTtsToyBundles(std::string_view variant);
// The repository-relative files a variant needs, as the registry names them.
std::vector<std::string> luxTtsModelItems(std::string_view variant);
// Every item of the repository: both variants' bundles, the vocoders, "tokens.txt", "config.json".
std::vector<std::string> luxTtsAllItems();

// The text of "config.json".
std::string luxTtsToyConfigJson();

// modelsDirectory/"luxtts".
std::filesystem::path luxTtsRepositoryFolder(const std::filesystem::path& modelsDirectory);

// Writes each item (a ".mlmodelc" name as a bundle folder, "tokens.txt" and "config.json" as
// generated, anything else with a line naming it) into `repositoryFolder`; returns it.
std::filesystem::path writeLuxTtsItems(const std::filesystem::path& repositoryFolder,
                                       const std::vector<std::string>& items);
// The items of a variant into modelsDirectory/"luxtts"; returns that folder.
std::filesystem::path writeLuxTtsModels(const std::filesystem::path& modelsDirectory, std::string_view variant);

// Calls `registrar` with every bundle of the variant and its location below `repositoryFolder`,
// so that a test registers its synthetic model there (before or after the files exist).
using LuxTtsBundleRegistrar =
    std::function<void(LuxTtsToyBundle bundle, const std::filesystem::path& location)>;
void registerLuxTtsBundles(const std::filesystem::path& repositoryFolder, std::string_view variant,
                           const LuxTtsBundleRegistrar& registrar);

// The hub path of an item: "<item>/coremldata.bin" for a bundle, the item itself otherwise.
std::string luxTtsHubPath(std::string_view item);

// Publish at revision "main"; each returns the hub paths it added.
std::vector<std::string> publishLuxTtsItems(testsupport::LoopbackModelHub& hub, const std::vector<std::string>& items);
// Every item of the repository.
std::vector<std::string> publishLuxTtsModels(testsupport::LoopbackModelHub& hub);

}  // namespace coravox::luxttstest
