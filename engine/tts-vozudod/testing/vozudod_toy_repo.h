#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"

// Vozudod files for tests, on disk or on a loopback hub. Both variants share one hub repository,
// each below the sub-folder named by its raw value, and land in "vozudod-v2-coreml/<variant>" of
// a models root. A bundle is a folder holding "coremldata.bin" with the text "synthetic"; loads
// are served by synthetic models registered at the bundle paths (what those models compute is
// their maker's business).
namespace coravox::vozudodtest {

inline constexpr std::string_view kVozudodRepository = "Quarnel/vozudod-v2-coreml";
inline constexpr std::string_view kVozudodRepositoryFolder = "vozudod-v2-coreml";
inline constexpr std::string_view kVozudodBundleDataFile = "coremldata.bin";

// "encoder.mlmodelc" followed by the eight bucket decoders, smallest bucket first.
std::vector<std::string> vozudodItems();

// modelsDirectory/"vozudod-v2-coreml"/<variant>.
std::filesystem::path vozudodModelFolder(const std::filesystem::path& modelsDirectory, VozudodVariant variant);

// Writes each bundle of `items` into the variant's model folder below `modelsDirectory`; returns
// that folder.
std::filesystem::path writeVozudodVariant(const std::filesystem::path& modelsDirectory, VozudodVariant variant,
                                          const std::vector<std::string>& items = vozudodItems());

// The repository-relative hub path of the one file of a bundle: "<variant>/<item>/coremldata.bin".
std::string vozudodHubPath(VozudodVariant variant, std::string_view item);

// Publishes `items` of the variant at revision "main"; returns the hub paths it added.
std::vector<std::string> publishVozudodVariant(testsupport::LoopbackModelHub& hub, VozudodVariant variant,
                                               const std::vector<std::string>& items = vozudodItems());

// Serves loads of the encoder bundle, and of each bucket's decoder bundle, in `modelFolder` from
// the given factories (the decoder factory is asked once per bucket, at registration).
void registerVozudodEncoder(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& modelFolder,
                            testsupport::SyntheticModelRegistry::Factory encoder);
void registerVozudodDecoders(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& modelFolder,
                             const std::function<testsupport::SyntheticModelRegistry::Factory(std::int64_t bucket)>&
                                 decoderForBucket);

}  // namespace coravox::vozudodtest
