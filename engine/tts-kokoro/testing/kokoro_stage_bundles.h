#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/loopback_model_hub.h"

// Kokoro stage bundles for cache tests. A bundle is a folder with "model.mil", whose program
// text carries the flexible-shape marker or not, "coremldata.bin", which holds
// "<origin> <bundle name>" so a test can tell a cached bundle from a fetched one, and its weights
// "weights/weight.bin".
namespace coravox::kokorotest {

inline constexpr std::string_view kKokoroRepo = "Quarnel/kokoro-82m-coreml";

// A small program text; the marker sits in the middle of it when `flexible`.
std::string programText(bool flexible);

// Writes <repoDirectory>/<bundle>/model.mil, coremldata.bin (`origin` tags it) and the weights.
void writeStageBundle(const std::filesystem::path& repoDirectory, std::string_view bundle, bool flexible,
                      std::string_view origin = "cached");

// What a bundle's "weights/weight.bin" holds.
std::string weightsOf(std::string_view bundle);

// The coremldata.bin text a bundle written with `origin` holds.
std::string bundleTag(std::string_view bundle, std::string_view origin);

// Publishes <subPath>/<bundle>/model.mil, coremldata.bin (origin "hub") and the weights on the Kokoro repository
// at "main".
void publishStageBundle(testsupport::LoopbackModelHub& hub, std::string_view subPath, std::string_view bundle,
                        bool flexible);

}  // namespace coravox::kokorotest
