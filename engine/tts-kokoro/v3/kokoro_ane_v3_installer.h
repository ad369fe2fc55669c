#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/engine_enums.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_assets.h"

// The installation of the pinned V3 model set into one folder per language: the manifest is
// proven against a pinned digest, every file it lists against its own size and digest, every
// base file against the hub's tree listing at the pinned base revision, and voices by their shape.
// Files that already pass their check are never fetched again; every run re-hashes the whole set.
namespace coravox::KokoroAneV3Assets {

// "manifest.json" of a language; decoded only, every member required.
struct Manifest {
    // The pinned base dependency.
    struct Base {
        std::string repoId;
        std::string revision;
        std::string directory;
        std::vector<std::string> models;
    };

    std::int64_t schemaVersion = 0;
    std::string language;
    Base base;
    std::vector<File> files;  // paths relative to the remote directory and to the install folder
};

// Members the records do not name are ignored; missing members and wrong types throw the
// library's out_of_range and type_error.
void from_json(const nlohmann::json& json, Manifest::Base& base);
void from_json(const nlohmann::json& json, Manifest& manifest);

// The digests that root the chain of trust. They belong to the published model set, so the
// program starts without them: until a host sets them, every installation fails before its first
// request (a manifest or vocabulary that no digest names can never be accepted).
struct PinnedDigests {
    // SHA-256 of each language's "manifest.json", 64 lowercase hexadecimal digits.
    std::optional<std::string> englishManifest;
    std::optional<std::string> mandarinManifest;
    std::optional<std::string> japaneseManifest;
    // "vocab.json", 1416 bytes, as the base revision holds it.
    std::optional<File> englishVocab;
};

// Process-wide; read once at the start of each installation.
PinnedDigests pinnedDigests();
void setPinnedDigests(PinnedDigests digests);

// KokoroAneError::inputProcessingFailed("ANE-v3 is not available in this build: its pinned
// digests are not built in") when the variant's manifest digest, or for English the vocabulary
// record, is absent. Spanish and French pass: they are refused by ensureSupported.
void requirePinnedDigests(KokoroAneVariant variant);

// The seven base stage models a manifest must depend on.
const std::set<std::string>& legacyModelNames();

// "en", "zh", "ja", "es", "fr".
std::string_view languageCode(KokoroAneVariant variant);
// "ANE-v3" for English, "ANE-v3/<code>" for every other variant.
std::string remoteDirectory(KokoroAneVariant variant);
// "ANE" (English, Japanese), "ANE-zh" (Mandarin); none for the unsupported variants.
std::optional<std::string_view> expectedBaseDirectory(KokoroAneVariant variant);

// root/"kokoro-82m-coreml"/"ANE-v3"/<asset revision>/<code>; without a root the speech cache's
// "Models" folder (created when missing).
std::filesystem::path installDirectory(KokoroAneVariant variant,
                                       const std::optional<std::filesystem::path>& directory);

// KokoroAneError::inputProcessingFailed("ANE-v3 currently supports English, Japanese and
// Mandarin") for Spanish and French.
void ensureSupported(KokoroAneVariant variant);

// The manifest's files to install, in manifest order: package files under "fast/" and
// "decoder/", "fast/native-source.json", "vocab.json" and top-level ".bin" files; the rest is
// dropped. Every listed path must be safe, dropped ones too. downloadFailed("Unsupported v3
// manifest") unless the schema is 1; downloadFailed("Incomplete v3 manifest") for repeated
// paths, no native source or a missing package manifest.
std::vector<File> installableFiles(const Manifest& manifest);

// "<base directory>/<package>.<mlpackage|mlmodelc>/" of one base model: Prosody and Tail are
// compiled "_v2" bundles, and so is Noise under "ANE-zh".
std::string basePackagePrefix(std::string_view model, const Manifest& manifest);

// The base package files to install, in listing order, from D/"base-index-v3.json" when it
// decodes, else from the hub's paged tree listing; the selection is written back to the index.
std::vector<TreeFile> resolveBaseFiles(const Manifest& manifest, const std::filesystem::path& directory,
                                       const ModelHub::TransferContext& context = {});

// Brings the install folder of the variant to the complete, verified set and returns it. A stop
// request is honoured before each manifest file and each base file (platform::CancellationError);
// whatever was written before stays. Errors of the hub, the files and JSON pass through.
std::filesystem::path ensureInstalled(KokoroAneVariant variant, const std::optional<std::filesystem::path>& directory,
                                      const ModelHub::TransferContext& context = {});

// D/<name>.bin or D/"voices"/<name>.bin when either holds a valid binary voice pack, else the
// voice fetched at the base revision (a JSON pack converted) and stored in D/"voices".
std::filesystem::path voiceFile(std::string_view name, KokoroAneVariant variant, const std::filesystem::path& directory,
                                const ModelHub::TransferContext& context = {});

}  // namespace coravox::KokoroAneV3Assets
