#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_tables.h"

namespace coravox {

// The Chatterbox families' reader of the safetensors format: an 8-byte little-endian header length
// N, a JSON object header, then the data section. Every header number is outside data: each entry's
// offsets are whole numbers checked against the data section and no dimension is negative when the
// file is opened, so nothing read later leaves the buffer. Failures are
// ChatterboxError::malformedAsset; a read error and a header that is not JSON pass through.
class SafetensorsFile {
public:
    struct Entry {
        std::string dtype;  // as written
        std::vector<std::int64_t> shape;
        std::int64_t begin = 0;  // begin ..< end, relative to dataStart
        std::int64_t end = 0;
    };

    // Reads the whole file and checks its header.
    explicit SafetensorsFile(const std::filesystem::path& file);
    // The same over bytes already in memory; `fileName` starts the header failures' texts.
    SafetensorsFile(std::string data, std::string_view fileName);

    const std::string& data() const { return data_; }
    const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }
    std::int64_t dataStart() const { return dataStart_; }

    const Entry& entry(std::string_view name) const;
    // "F32" copied, "F16" converted.
    std::vector<float> floats(std::string_view name) const;
    // Leading dimensions of 1 dropped; the last remaining one is the column count.
    ChatterboxTables::Table table(std::string_view name) const;
    // An "I32" tensor's values; the shape is not consulted.
    std::vector<std::int32_t> int32s(std::string_view name) const;

private:
    std::string_view bytesOf(const Entry& entry) const;

    std::string data_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::int64_t dataStart_ = 0;
};

}  // namespace coravox
