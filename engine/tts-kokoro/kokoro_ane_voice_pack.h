#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

// One voice: 510 style rows of 256 floats, row r for phoneme sequences of length r + 1. Columns
// 0 … 127 are the timbre style, 128 … 255 the prosody style.
class KokoroAneVoicePack {
public:
    // The two style vectors of one row.
    struct Slice {
        std::vector<float> styleS;
        std::vector<float> styleTimbre;
    };

    // Throws KokoroAneError::invalidVoicePack unless `storage` holds exactly 130560 values.
    explicit KokoroAneVoicePack(std::vector<float> storage);

    // The hub's JSON form: members "1" … "510", each an array of 256 numbers. Parse errors pass
    // through unchanged; the first faulty row stops the load with invalidVoicePack.
    static KokoroAneVoicePack loadFromJSON(std::string_view bytes);
    // The cached binary form: 522240 bytes of little-endian float32, no header. A file of any
    // other size is refused by its size, unread. Throws KokoroAneError::voicePackMissing for no
    // file; read errors pass through unchanged.
    static KokoroAneVoicePack load(const std::filesystem::path& path);

    // The binary form of the pack.
    std::string binaryData() const;
    const std::vector<float>& storage() const { return storage_; }

    // The row for a phoneme length, clamped to the table.
    Slice slice(int length) const;

    bool operator==(const KokoroAneVoicePack&) const = default;

private:
    std::vector<float> storage_;
};

}  // namespace coravox
