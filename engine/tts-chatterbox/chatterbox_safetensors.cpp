/*
 * Reads tensors out of a safetensors file held in memory: an eight-byte header length, a JSON
 * header that describes each tensor, then the raw data. The constructor checks the byte range of
 * every entry once, and the readers rely on that when they cut their bytes out of the buffer. A
 * reader looks its tensor up by name, checks the element type and returns decoded copies; table
 * builds on floats and also folds the shape into rows and columns. Structural faults found here
 * are thrown as ChatterboxError::malformedAsset.
 */
#include "engine/tts-chatterbox/chatterbox_safetensors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/ml/float16.h"

namespace coravox {

namespace {


// Starts at the highest byte and shifts it up, so bytes 10 01 followed by six zeros give 0x0110,
// or 272. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended. The caller
// must have eight bytes at hand.
std::uint64_t chatterboxLittleEndianU64(const char* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(at[i]);
    return value;
}


// The entry a header member describes, or none when any part of it is malformed.
std::optional<SafetensorsFile::Entry> chatterboxParseEntry(const nlohmann::json& member, std::int64_t dataLength) {
    if (!member.is_object()) return std::nullopt;
    const auto dtype = member.find("dtype");
    const auto shape = member.find("shape");
    const auto offsets = member.find("data_offsets");
    // The types are settled here because the conversions and the indexing below count on a string,
    // an array and exactly two offsets.
    if (dtype == member.end() || !dtype->is_string() || shape == member.end() || !shape->is_array() ||
        offsets == member.end() || !offsets->is_array() || offsets->size() != 2) {
        return std::nullopt;
    }
    SafetensorsFile::Entry entry;
    entry.dtype = dtype->get<std::string>();
    entry.shape.reserve(shape->size());
    for (const auto& size : *shape) {
        const auto value = platform::wholeJsonNumber<std::int64_t>(size);
        // A dimension of zero is allowed. Whether the shape agrees with the number of bytes is not
        // decided here; table compares the two.
        if (!value || *value < 0) return std::nullopt;
        entry.shape.push_back(*value);
    }
    const auto begin = platform::wholeJsonNumber<std::int64_t>((*offsets)[0]);
    const auto end = platform::wholeJsonNumber<std::int64_t>((*offsets)[1]);
    // Offsets count from the start of the data section, and equal ones describe an empty tensor.
    // With 100 data bytes, 96 to 100 passes and 96 to 104 is refused.
    if (!begin || !end || *begin < 0 || *begin > *end || *end > dataLength) return std::nullopt;
    entry.begin = *begin;
    entry.end = *end;
    return entry;
}

std::string chatterboxQuoted(std::string_view name) {
    return "tensor '" + std::string(name) + "'";
}

[[noreturn]] void chatterboxMisaligned(std::string_view name, std::size_t count, int size) {
    throw ChatterboxError::malformedAsset(chatterboxQuoted(name) + ": " + std::to_string(count) + " bytes not " +
                                          std::to_string(size) + "-aligned");
}

// On a little-endian host the calls lie in discarded constexpr branches, and the attribute keeps
// the compiler from warning about an unused function. Each byte is widened before its shift, so
// the top one cannot run into the sign bit of an int.
[[maybe_unused]] std::uint32_t chatterboxLittleEndianU32(const char* at) {
    return std::uint32_t(static_cast<unsigned char>(at[0])) | std::uint32_t(static_cast<unsigned char>(at[1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(at[2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(at[3])) << 24;
}

}  // namespace

// Only the last path component goes into error messages, not the folder.
SafetensorsFile::SafetensorsFile(const std::filesystem::path& file)
    : SafetensorsFile(platform::readRegularFile(file), file.filename().string()) {}

SafetensorsFile::SafetensorsFile(std::string data, std::string_view fileName) : data_(std::move(data)) {
    const std::string file(fileName);
    // A buffer in memory is far below 2^63 bytes.
    const auto total = static_cast<std::int64_t>(data_.size());
    if (total < 8) throw ChatterboxError::malformedAsset(file + ": truncated header");
    const std::uint64_t headerLength = chatterboxLittleEndianU64(data_.data());
    // Compared while still unsigned, since a huge length would turn negative once cast. In a file
    // of 100 bytes a header of 92 passes and leaves an empty data section; 93 is refused.
    if (headerLength > static_cast<std::uint64_t>(total - 8)) {
        throw ChatterboxError::malformedAsset(file + ": bad JSON header");
    }
    const auto n = static_cast<std::int64_t>(headerLength);
    const nlohmann::json header =
        platform::parseBoundedJson(std::string_view(data_.data() + 8, static_cast<std::size_t>(n)));
    if (!header.is_object()) throw ChatterboxError::malformedAsset(file + ": bad JSON header");

    dataStart_ = 8 + n;
    const std::int64_t dataLength = total - dataStart_;
    for (const auto& [key, member] : header.items()) {
        // In this format the key holds free text about the file, not a tensor, and would fail the
        // entry check.
        if (key == "__metadata__") continue;
        auto entry = chatterboxParseEntry(member, dataLength);
        // One malformed entry refuses the whole file, even if that tensor would never be read.
        if (!entry) throw ChatterboxError::malformedAsset(file + ": entry " + key);
        entries_.insert_or_assign(key, std::move(*entry));
    }
}

// The reference points into entries_, so it must not be kept longer than this object.
const SafetensorsFile::Entry& SafetensorsFile::entry(std::string_view name) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) throw ChatterboxError::malformedAsset("missing tensor '" + std::string(name) + "'");
    return found->second;
}

// A view into data_ without a copy; the readers decode from it before they return.
std::string_view SafetensorsFile::bytesOf(const Entry& entry) const {
    // The header check put begin ..< end inside the data section.
    return std::string_view(data_).substr(static_cast<std::size_t>(dataStart_ + entry.begin),
                                          static_cast<std::size_t>(entry.end - entry.begin));
}

std::vector<float> SafetensorsFile::floats(std::string_view name) const {
    const Entry& found = entry(name);
    const std::string_view bytes = bytesOf(found);
    // Any type other than F32 is measured as two bytes here; of those only F16 is decoded, and the
    // last branch refuses the rest.
    const int size = found.dtype == "F32" ? 4 : 2;
    if (bytes.size() % static_cast<std::size_t>(size) != 0) chatterboxMisaligned(name, bytes.size(), size);
    const std::size_t count = bytes.size() / static_cast<std::size_t>(size);
    std::vector<float> values(count);
    if (found.dtype == "F32") {
        if constexpr (std::endian::native == std::endian::little) {
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (count) std::memcpy(values.data(), bytes.data(), bytes.size());
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = std::bit_cast<float>(chatterboxLittleEndianU32(bytes.data() + 4 * i));
            }
        }
    } else if (found.dtype == "F16") {
        // Through a small aligned buffer: the tensor's bytes may start at any offset.
        std::array<platform::ml::Float16, 4096> halves;
        // Converts at most 4096 values at a time: 10000 values go through as 4096, 4096 and 1808.
        for (std::size_t at = 0; at < count; at += halves.size()) {
            const std::size_t run = std::min(halves.size(), count - at);
            for (std::size_t i = 0; i < run; ++i) {
                const char* pair = bytes.data() + 2 * (at + i);
                halves[i].bits = static_cast<std::uint16_t>(static_cast<unsigned char>(pair[0]) |
                                                            static_cast<unsigned char>(pair[1]) << 8);
            }
            platform::ml::convertFloat16ToFloat32(halves.data(), values.data() + at, run);
        }
    } else {
        throw ChatterboxError::malformedAsset(chatterboxQuoted(name) + ": unsupported dtype " + found.dtype);
    }
    return values;
}

// Leading dimensions of 1 are dropped, the last one left becomes the columns and the others
// multiply into the rows. Shape [1, 2, 3, 8] gives 6 rows of 8, [5] gives one row of 5, and [1] or
// an empty shape gives a single value.
ChatterboxTables::Table SafetensorsFile::table(std::string_view name) const {
    const Entry& found = entry(name);
    std::span<const std::int64_t> dims(found.shape);
    while (!dims.empty() && dims.front() == 1) dims = dims.subspan(1);
    ChatterboxTables::Table table;
    table.cols = dims.empty() ? 1 : dims.back();
    table.rows = 1;
    std::int64_t total = 0;
    if (!dims.empty()) {
        for (const std::int64_t dim : dims.first(dims.size() - 1)) {
            // A product that wrapped around could happen to equal the number of values and slip
            // past the comparison below.
            if (__builtin_mul_overflow(table.rows, dim, &table.rows)) {
                throw ChatterboxError::malformedAsset(chatterboxQuoted(name) + ": shape overflow");
            }
        }
    }
    if (__builtin_mul_overflow(table.rows, table.cols, &total)) {
        throw ChatterboxError::malformedAsset(chatterboxQuoted(name) + ": shape overflow");
    }
    table.values = floats(name);
    // The shape and the byte range come separately from the header and meet only here: shape [2,
    // 3] in F32 needs 24 bytes, and 20 bytes yield 5 values and an error.
    if (static_cast<std::uint64_t>(table.values.size()) != static_cast<std::uint64_t>(total)) {
        throw ChatterboxError::malformedAsset(chatterboxQuoted(name) + " shape/data mismatch");
    }
    return table;
}

// Integers are never converted from another type. 12 bytes give three values, and 10 are refused
// as misaligned.
std::vector<std::int32_t> SafetensorsFile::int32s(std::string_view name) const {
    const Entry& found = entry(name);
    if (found.dtype != "I32") {
        throw ChatterboxError::malformedAsset(chatterboxQuoted(name) + ": expected I32, got " + found.dtype);
    }
    const std::string_view bytes = bytesOf(found);
    if (bytes.size() % 4 != 0) chatterboxMisaligned(name, bytes.size(), 4);
    std::vector<std::int32_t> values(bytes.size() / 4);
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = std::bit_cast<std::int32_t>(chatterboxLittleEndianU32(bytes.data() + 4 * i));
        }
    }
    return values;
}

}  // namespace coravox
