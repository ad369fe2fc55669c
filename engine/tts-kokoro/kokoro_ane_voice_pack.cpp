#include "engine/tts-kokoro/kokoro_ane_voice_pack.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"

namespace coravox {

namespace {

// The cached form is the in-memory form byte for byte.
static_assert(std::endian::native == std::endian::little, "voice packs are stored as little-endian float32");

constexpr std::size_t kKokoroVoicePackValues =
    static_cast<std::size_t>(KokoroAneConstants::voicePackRows) * KokoroAneConstants::voicePackCols;
constexpr std::size_t kKokoroStyleWidth = KokoroAneConstants::voicePackCols / 2;

// Rounds to the nearest float as the hardware does, with magnitudes past the largest float going
// to infinity instead of an undefined conversion.
float narrowedVoicePackValue(double value) {
    const double largest = static_cast<double>(FLT_MAX);
    if (std::fabs(value) > largest) {
        // Half a unit in the last place above FLT_MAX rounds to infinity (FLT_MAX's mantissa is odd).
        const double halfUlp = std::ldexp(1.0, 103);
        const float magnitude =
            std::fabs(value) >= largest + halfUlp ? std::numeric_limits<float>::infinity() : FLT_MAX;
        return value < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(value);
}

}  // namespace

KokoroAneVoicePack::KokoroAneVoicePack(std::vector<float> storage) : storage_(std::move(storage)) {
    if (storage_.size() != kKokoroVoicePackValues)
        throw KokoroAneError::invalidVoicePack("expected " + std::to_string(kKokoroVoicePackValues) + " fp32 elements, got " +
                                               std::to_string(storage_.size()));
}

KokoroAneVoicePack KokoroAneVoicePack::loadFromJSON(std::string_view bytes) {
    const nlohmann::json document = platform::parseBoundedJson(bytes);
    if (!document.is_object()) throw KokoroAneError::invalidVoicePack("JSON voice pack is not an object");
    std::vector<float> storage;
    storage.reserve(kKokoroVoicePackValues);
    for (int k = 1; k <= KokoroAneConstants::voicePackRows; ++k) {
        const auto member = document.find(std::to_string(k));
        const bool valid = member != document.end() && member->is_array() &&
                           member->size() == static_cast<std::size_t>(KokoroAneConstants::voicePackCols) &&
                           std::all_of(member->begin(), member->end(), [](const nlohmann::json& v) { return v.is_number(); });
        if (!valid)
            throw KokoroAneError::invalidVoicePack("JSON voice pack row " + std::to_string(k) + " missing or not " +
                                                   std::to_string(KokoroAneConstants::voicePackCols) + " numbers");
        for (const nlohmann::json& v : *member) storage.push_back(narrowedVoicePackValue(v.get<double>()));
    }
    return KokoroAneVoicePack(std::move(storage));
}

KokoroAneVoicePack KokoroAneVoicePack::load(const std::filesystem::path& path) {
    if (!platform::fileExists(path)) throw KokoroAneError::voicePackMissing(path);
    constexpr std::size_t packBytes = kKokoroVoicePackValues * sizeof(float);
    // The size is checked before any byte is read: only one size is a pack. Anything but a
    // regular file is left to the reader, which refuses it.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size % sizeof(float) != 0)
            throw KokoroAneError::invalidVoicePack("file size " + std::to_string(size) +
                                                   " is not a multiple of sizeof(Float)=" +
                                                   std::to_string(sizeof(float)));
        if (!error && size != packBytes)
            throw KokoroAneError::invalidVoicePack("expected " + std::to_string(kKokoroVoicePackValues) +
                                                   " fp32 elements, got " + std::to_string(size / sizeof(float)));
    }
    const std::string bytes = platform::readRegularFile(path, packBytes);
    std::vector<float> storage(bytes.size() / sizeof(float));
    if (!bytes.empty()) std::memcpy(storage.data(), bytes.data(), bytes.size());
    return KokoroAneVoicePack(std::move(storage));
}

std::string KokoroAneVoicePack::binaryData() const {
    std::string bytes(storage_.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), storage_.data(), bytes.size());
    return bytes;
}

KokoroAneVoicePack::Slice KokoroAneVoicePack::slice(int length) const {
    // Widened so that the smallest int does not overflow on the way down.
    const long long row = std::clamp(static_cast<long long>(length) - 1, 0LL,
                                     static_cast<long long>(KokoroAneConstants::voicePackRows - 1));
    const auto base = storage_.begin() + static_cast<std::ptrdiff_t>(row * KokoroAneConstants::voicePackCols);
    Slice slice;
    slice.styleTimbre.assign(base, base + kKokoroStyleWidth);
    slice.styleS.assign(base + kKokoroStyleWidth, base + 2 * kKokoroStyleWidth);
    return slice;
}

}  // namespace coravox
