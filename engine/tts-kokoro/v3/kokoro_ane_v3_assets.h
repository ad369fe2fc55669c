#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/file_download.h"
#include "platform/crypto/digest_hasher.h"

// The building blocks of the pinned V3 model set: the repository it comes from, the records that
// carry sizes and digests, the safe-path rule, the fetch of one repository file and the checks
// that bytes are what a record promises. Nothing here keeps state.
namespace coravox::KokoroAneV3Assets {

inline constexpr std::string_view repositoryId = "Quarnel/kokoro-82m-coreml";
// The V3 files of each language.
inline constexpr std::string_view assetRevision = "6c0750dd02ef9d981fb82f147d784a3f171755ee";
// The base model packages, the English vocabulary and the voices.
inline constexpr std::string_view baseRevision = "006395f65025af251858b1ab0a7178a6a1e73f9f";

// The prefixes a V3 voice name of the variant starts with; empty for Spanish and French, which
// have no V3 voices.
const std::vector<std::string_view>& voicePrefixes(KokoroAneVariant variant);

// One file of a manifest: every member required.
struct File {
    std::string path;
    std::int64_t bytes = 0;
    std::string sha256;  // 64 lowercase hexadecimal digits

    friend bool operator==(const File&, const File&) = default;
};

// One entry of the hub's tree listing.
struct TreeFile {
    struct LFS {
        std::string oid;  // SHA-256 of the content, 64 lowercase hexadecimal digits

        friend bool operator==(const LFS&, const LFS&) = default;
    };

    std::string type;  // "file" for a file
    std::string path;  // from the repository root
    std::optional<std::int64_t> size;
    std::optional<std::string> oid;  // Git blob id, 40 lowercase hexadecimal digits
    std::optional<LFS> lfs;

    friend bool operator==(const TreeFile&, const TreeFile&) = default;
};

// Members the records do not name are ignored; absent optional members are left out when
// encoding, and an absent or null one decodes as none. Wrong types and missing required members
// throw nlohmann::json::type_error and out_of_range.
void to_json(nlohmann::json& json, const File& file);
void from_json(const nlohmann::json& json, File& file);
void to_json(nlohmann::json& json, const TreeFile::LFS& lfs);
void from_json(const nlohmann::json& json, TreeFile::LFS& lfs);
void to_json(nlohmann::json& json, const TreeFile& file);
void from_json(const nlohmann::json& json, TreeFile& file);

// KokoroAneError::downloadFailed("Unsafe asset path: " + path) for an empty path, one that starts
// with "/", holds "\", "?", "#" or "%", or has an empty, "." or ".." component.
void validateAssetPath(std::string_view path);

// "<registry base>/Quarnel/kokoro-82m-coreml/resolve/<revision>/<path>", the path checked first.
// The repository is always the pinned one: repository overrides do not apply.
// KokoroAneError::downloadFailed("Invalid asset URL") when the text is no URL.
std::string assetURL(std::string_view path, std::string_view revision,
                     const Environment& environment = processEnvironment());

// The whole file, with up to four attempts and back-off from 1 s. In offline mode
// DownloadError::networkDisabled("fetchFile(Kokoro ANE-v3 <path>)") before any request; an
// unsafe path fails before any request too. With `maxBytes` (the size a record names) a longer
// body fails as soon as it grows past it (platform::NetError tooLarge, not retried). The last
// failure, or the first that is not retried, passes through.
std::string fetchAsset(std::string_view path, std::string_view revision,
                       const ModelHub::TransferContext& context = {},
                       std::optional<std::size_t> maxBytes = std::nullopt);

// Size and SHA-256 equal the record's; the digest text is compared exactly (lowercase).
bool matches(std::string_view bytes, const File& file);
// Size present and equal, then the LFS SHA-256 when the entry has one, else the Git blob id.
bool matches(std::string_view bytes, const TreeFile& treeFile);

// Two lowercase hexadecimal digits per byte.
std::string hexString(std::span<const std::uint8_t> digest);

// The bytes into the digest in one step, whatever holds them (a mapped file is not copied).
void update(platform::DigestHasher& hasher, std::string_view bytes);

// KokoroAneError::invalidVoicePack("Unsupported ANE-v3 language") for Spanish and French;
// invalidVoicePack("Voice '<name>' does not belong to <variant>") unless the name starts with one
// of the variant's prefixes and holds only "0"-"9", "a"-"z" and "_". An accepted name is a safe
// path component.
void validateVoiceName(std::string_view name, KokoroAneVariant variant);

// Whether a byte other than an ASCII digit, a lowercase ASCII letter or "_" occurs.
bool containsNonVoiceCharacter(std::string_view text);

// Exactly 510 × 256 little-endian binary32 values, none an infinity or NaN.
bool isValidVoiceData(std::string_view bytes);

// The binary voice pack from a JSON one: an object of arrays of numbers whose members "1" to
// "510" hold 256 finite values each (row k − 1 from member k); other members are ignored.
// A document of another shape, or a number beyond the binary32 range, throws
// nlohmann::json::type_error (a syntax error: parse_error); a bad row throws
// KokoroAneError::invalidVoicePack("Invalid English voice row <k>").
std::string voiceBinary(std::string_view json);

}  // namespace coravox::KokoroAneV3Assets
