/*
 * Builds the URLs of files in a fixed repository, downloads them, compares bytes with recorded
 * sizes and digests, and turns a JSON voice into the packed binary form. A path goes through
 * validateAssetPath inside assetURL before fetchAsset sends anything. fetchAsset returns the body
 * without comparing digests; that is the work of matches, given a File or TreeFile record.
 * voiceBinary writes the layout that isValidVoiceData accepts. The functions share only constants,
 * so they can be called in any order.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_assets.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "engine/hub/download/model_download.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/crypto/sha256.h"
#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"

namespace coravox::KokoroAneV3Assets {

namespace {

constexpr std::size_t kVoiceRows = KokoroAneConstants::voicePackRows;
constexpr std::size_t kVoiceColumns = KokoroAneConstants::voicePackCols;
// 510 × 256 × 4 = 522240 bytes.
constexpr std::size_t kVoiceBytes = kVoiceRows * kVoiceColumns * sizeof(float);

// Compares ASCII ranges directly, so the locale plays no part. Capitals, dots, hyphens and slashes
// are all refused.
bool isVoiceCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; }

// Builds the word byte by byte, so neither the host's byte order nor the alignment of `at`
// matters; four bytes must be readable there. The bytes 00 00 80 3f give 0x3f800000. Going through
// unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t littleEndianWord(const char* at) {
    unsigned char b[4];
    std::memcpy(b, at, 4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// The inverse of littleEndianWord for a float's bits: 1.0f is 0x3f800000 and is appended as 00 00
// 80 3f on any host.
void appendLittleEndian(std::string& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const char b[4] = {static_cast<char>(bits & 0xff), static_cast<char>((bits >> 8) & 0xff),
                       static_cast<char>((bits >> 16) & 0xff), static_cast<char>(bits >> 24)};
    out.append(b, 4);
}

// The nearest binary32, or none when that is an infinity: a number written with nine digits
// from the largest float (3.40282347e+38) lies above it and still reads back as that float.
std::optional<float> binary32(double value) {
    constexpr double overflowsAt = 0x1.ffffffp+127;  // halfway from the largest float to 2^128
    const double magnitude = std::fabs(value);
    // Written as a negated "less than" so that a NaN, for which every such comparison is false,
    // also gives none.
    if (!(magnitude < overflowsAt)) return std::nullopt;
    // Values between the largest float and the halfway point are set to that float by hand, since
    // C++ does not define the conversion of a double beyond float's range. copysign keeps negative
    // values negative.
    if (magnitude > double(FLT_MAX)) return static_cast<float>(std::copysign(double(FLT_MAX), value));
    return static_cast<float>(value);
}

// Every member an array of numbers that a binary32 holds; the library's errors otherwise.
void requireVoiceDocumentShape(const nlohmann::json& document) {
    if (!document.is_object()) platform::json_detail::throwNotObject(document);
    // Checks every member, including ones voiceBinary never reads, so a stray member holding a
    // string fails the whole document.
    for (auto member = document.begin(); member != document.end(); ++member) {
        const std::string& name = member.key();
        const nlohmann::json& row = member.value();
        if (!row.is_array()) platform::json_detail::throwWrongType(name, "an array of numbers", row);
        for (const nlohmann::json& value : row) {
            if (!value.is_number()) platform::json_detail::throwWrongType(name, "an array of numbers", value);
            if (!binary32(value.get<double>())) {
                throw nlohmann::json::type_error::create(
                    302, "\"" + name + "\" holds " + value.dump() + ", which does not fit a 32-bit float", &value);
            }
        }
    }
}

// Falls back to the process environment when the context brings none. The result is a reference,
// so use it only while the context is alive.
const Environment& transferEnvironment(const ModelHub::TransferContext& context) {
    return context.environment ? *context.environment : processEnvironment();
}

}  // namespace

// The lists are static and their views point at string literals, so the returned reference stays
// valid for later use.
const std::vector<std::string_view>& voicePrefixes(KokoroAneVariant variant) {
    static const std::vector<std::string_view> english{"af_", "am_", "bf_", "bm_"};
    static const std::vector<std::string_view> mandarin{"zf_", "zm_"};
    static const std::vector<std::string_view> japanese{"jf_", "jm_"};
    static const std::vector<std::string_view> none;
    switch (variant) {
        case KokoroAneVariant::english: return english;
        case KokoroAneVariant::mandarin: return mandarin;
        case KokoroAneVariant::japanese: return japanese;
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: return none;
    }
    // Reached only by a value that is none of the enumerators above. With no default label,
    // compilers can warn when a new enumerator is not handled.
    return none;
}

void to_json(nlohmann::json& json, const File& file) {
    json = nlohmann::json::object();
    json["path"] = file.path;
    json["bytes"] = file.bytes;
    json["sha256"] = file.sha256;
}

void from_json(const nlohmann::json& json, File& file) {
    // Decoded into a local first, so a missing or mistyped member throws while `file` still has
    // its old contents.
    File decoded;
    decoded.path = platform::requiredValue<std::string>(json, "path");
    decoded.bytes = platform::requiredValue<std::int64_t>(json, "bytes");
    decoded.sha256 = platform::requiredValue<std::string>(json, "sha256");
    file = std::move(decoded);
}

void to_json(nlohmann::json& json, const TreeFile::LFS& lfs) {
    json = nlohmann::json::object();
    json["oid"] = lfs.oid;
}

void from_json(const nlohmann::json& json, TreeFile::LFS& lfs) {
    lfs.oid = platform::requiredValue<std::string>(json, "oid");
}

void to_json(nlohmann::json& json, const TreeFile& file) {
    json = nlohmann::json::object();
    json["type"] = file.type;
    json["path"] = file.path;
    if (file.size) json["size"] = *file.size;
    if (file.oid) json["oid"] = *file.oid;
    if (file.lfs) json["lfs"] = *file.lfs;
}

void from_json(const nlohmann::json& json, TreeFile& file) {
    TreeFile decoded;
    decoded.type = platform::requiredValue<std::string>(json, "type");
    decoded.path = platform::requiredValue<std::string>(json, "path");
    decoded.size = platform::strictOptionalValue<std::int64_t>(json, "size");
    decoded.oid = platform::strictOptionalValue<std::string>(json, "oid");
    // The nested record is decoded by its own from_json: an "lfs" object that is present must have
    // an "oid", or the whole entry fails.
    decoded.lfs = platform::strictOptionalValue<TreeFile::LFS>(json, "lfs");
    file = std::move(decoded);
}

void validateAssetPath(std::string_view path) {
    // The empty test comes first because front() needs a character. "?" and "#" would end the path
    // part of a URL, and "%" could spell a dot or slash that the component check below would not
    // see.
    bool unsafe = path.empty() || path.front() == '/' || path.find_first_of("\\?#%") != std::string_view::npos;
    for (std::size_t start = 0; !unsafe;) {
        const std::size_t end = path.find('/', start);
        const std::string_view piece = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        // "a//b" fails on its empty middle component, and "a/" on the empty one after the slash.
        // Names that merely contain dots, such as "a..b", pass.
        unsafe = piece.empty() || piece == "." || piece == "..";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (unsafe) throw KokoroAneError::downloadFailed("Unsafe asset path: " + std::string(path));
}

std::string assetURL(std::string_view path, std::string_view revision, const Environment& environment) {
    validateAssetPath(path);
    std::string url = ModelRegistry::baseURL(environment) + "/" + std::string(repositoryId) + "/resolve/" +
                      std::string(revision) + "/" + std::string(path);
    // Parsed only as a check; the text itself is returned. The path has already passed its own
    // rule, so this also covers a base URL from the environment that does not parse.
    if (!platform::ParsedURL::parse(url)) throw KokoroAneError::downloadFailed("Invalid asset URL");
    return url;
}

std::string fetchAsset(std::string_view path, std::string_view revision, const ModelHub::TransferContext& context,
                       std::optional<std::size_t> maxBytes) {
    // Built before the offline check, so an unsafe path is reported as such in offline mode too.
    const std::string url = assetURL(path, revision, transferEnvironment(context));
    const std::string description = "Kokoro ANE-v3 " + std::string(path);
    ModelHub::ensureOnline("fetchFile", description);
    // The authorised request (1800 s), fetchOnce on the hub session inside withRetry with the
    // download layer's logger.
    return ModelHub::fetchFile(url, description, 4, 1.0, context, maxBytes);
}

bool matches(std::string_view bytes, const File& file) {
    // The sign is tested before the cast, which would turn −1 into a huge unsigned size. Comparing
    // sizes first also avoids hashing content of the wrong length.
    if (file.bytes < 0 || static_cast<std::uint64_t>(file.bytes) != bytes.size()) return false;
    return hexString(platform::sha256(bytes)) == file.sha256;
}

bool matches(std::string_view bytes, const TreeFile& treeFile) {
    if (!treeFile.size || *treeFile.size < 0 || static_cast<std::uint64_t>(*treeFile.size) != bytes.size()) {
        return false;
    }
    // Takes precedence over the Git id: for an LFS file, Git stores a small pointer text, so its
    // blob id describes that text and not the content.
    if (treeFile.lfs) return hexString(platform::sha256(bytes)) == treeFile.lfs->oid;
    if (!treeFile.oid) return false;
    // Git's blob id: SHA-1 over "blob <size>\0" and the content.
    platform::DigestHasher hasher(platform::DigestKind::sha1);
    hasher.update("blob " + std::to_string(bytes.size()));
    // The length is given explicitly because a view made from the bare literal would stop at the
    // zero byte and be empty. For the content "hello" the hasher sees "blob 5", a zero byte, then
    // "hello".
    hasher.update(std::string_view("\0", 1));
    update(hasher, bytes);
    return hexString(hasher.finish()) == *treeFile.oid;
}

std::string hexString(std::span<const std::uint8_t> digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // High half first, so 0x0a becomes "0a". The digits must stay lowercase because matches
        // compares the digests as text.
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

void update(platform::DigestHasher& hasher, std::string_view bytes) { hasher.update(bytes); }

void validateVoiceName(std::string_view name, KokoroAneVariant variant) {
    const std::vector<std::string_view>& prefixes = voicePrefixes(variant);
    // Tested before the name, so a language without voices is reported as unsupported whatever the
    // name is.
    if (prefixes.empty()) throw KokoroAneError::invalidVoicePack("Unsupported ANE-v3 language");
    bool prefixed = false;
    for (std::string_view prefix : prefixes) prefixed = prefixed || name.starts_with(prefix);
    // For English, "af_heart" passes, "zf_heart" fails on its prefix and "af_Heart" on its capital
    // letter.
    if (!prefixed || containsNonVoiceCharacter(name)) {
        throw KokoroAneError::invalidVoicePack("Voice '" + std::string(name) + "' does not belong to " +
                                               std::string(rawValue(variant)));
    }
}

bool containsNonVoiceCharacter(std::string_view text) {
    for (char c : text) {
        if (!isVoiceCharacter(c)) return true;
    }
    return false;
}

bool isValidVoiceData(std::string_view bytes) {
    // The exact size is a multiple of four, so each step of the loop below has a full word to
    // read.
    if (bytes.size() != kVoiceBytes) return false;
    constexpr std::uint32_t exponent = 0x7f800000u;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        // A binary32 whose eight exponent bits are all set is an infinity or a NaN. 0x7fc00000
        // matches the mask; 1.0, 0x3f800000, does not. The sign bit is outside the mask, so
        // negative infinity is caught as well.
        if ((littleEndianWord(bytes.data() + at) & exponent) == exponent) return false;
    }
    return true;
}

std::string voiceBinary(std::string_view json) {
    const nlohmann::json document = platform::parseBoundedJson(json);
    // Has to come before the loop, which calls size() and get<double>() relying on rows being
    // arrays of numbers.
    requireVoiceDocumentShape(document);
    std::string binary;
    binary.reserve(kVoiceBytes);
    for (std::size_t k = 1; k <= kVoiceRows; ++k) {
        // Rows are looked up by number, so the order of members in the document does not matter.
        // Row k lands at byte (k − 1) × 1024: member "1" at 0, member "3" at 2048.
        const auto row = document.find(std::to_string(k));
        // The end test guards the dereference: a missing member makes the row invalid without
        // touching the iterator.
        bool valid = row != document.end() && row->size() == kVoiceColumns;
        for (std::size_t i = 0; valid && i < kVoiceColumns; ++i) {
            const std::optional<float> value = binary32((*row)[i].get<double>());
            valid = value && std::isfinite(*value);
            if (valid) appendLittleEndian(binary, *value);
        }
        // Throwing discards the partly filled buffer, so a returned pack has all its rows and the
        // full kVoiceBytes.
        if (!valid) throw KokoroAneError::invalidVoicePack("Invalid English voice row " + std::to_string(k));
    }
    return binary;
}

}  // namespace coravox::KokoroAneV3Assets
