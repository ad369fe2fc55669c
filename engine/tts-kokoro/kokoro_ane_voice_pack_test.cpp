/*
 * Checks the voice table of 510 rows by 256 floats: its size rule, the slice chosen for a phoneme
 * length, and its binary and JSON forms. Most tests use a table in which each value equals its own
 * index, so a wrong row, column or offset shows up as a wrong number. Packs go from JSON or a
 * vector into memory, out through binaryData and back through load, and the last test follows that
 * whole path. Error texts are compared in full, so a changed message fails here.
 */
#include "engine/tts-kokoro/kokoro_ane_voice_pack.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// 510 rows × 256 columns. Both sizes are written out instead of being taken from
// KokoroAneConstants, so a change to those constants makes these tests fail.
constexpr std::size_t kVoicePackTestValues = 130560;
// 130560 values × 4 bytes per float.
constexpr std::size_t kVoicePackTestBytes = 522240;

// Value i is i, so every slice shows where it came from.
std::vector<float> countingVoiceStorage() {
    // The highest value is 130559, far below 2^24, so a float holds each index exactly and the
    // comparisons need no tolerance.
    std::vector<float> storage(kVoicePackTestValues);
    std::iota(storage.begin(), storage.end(), 0.0f);
    return storage;
}

// Gives the stretch of the counting table that starts at an index: from 256 with count 128 it is
// 256 … 383.
std::vector<float> countingVoiceRange(std::size_t from, std::size_t count) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), static_cast<float>(from));
    return values;
}

// Rows "1" … "510" of 256 numbers each; row k, column c holds (k - 1) × 256 + c unless overridden.
// Built once; each test spoils its own copy.
nlohmann::json countingVoiceJson() {
    static const nlohmann::json pack = [] {
        nlohmann::json table = nlohmann::json::object();
        for (int k = 1; k <= 510; ++k) {
            nlohmann::json row = nlohmann::json::array();
            // Follows the same order as countingVoiceStorage, so loading this JSON must give that
            // vector: row 510, column 255 holds 509 × 256 + 255 = 130559. The numbers are JSON
            // integers, which the loader accepts as well as fractions.
            for (int c = 0; c < 256; ++c) row.push_back((k - 1) * 256 + c);
            table[std::to_string(k)] = row;
        }
        return table;
    }();
    return pack;
}

std::string invalidVoicePackText(const std::string& message) { return "KokoroAne voice pack is invalid: " + message; }

TEST(KokoroAneVoicePackTest, StorageMustHoldExactlyTheTable) {
    // The last count is one whole row short, so being a multiple of 256 is not enough.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, kVoicePackTestValues - 1, kVoicePackTestValues + 1, kVoicePackTestValues - 256}) {
        SCOPED_TRACE(count);
        const auto error = testsupport::thrownBy<KokoroAneError>([&] { (void)KokoroAneVoicePack(std::vector<float>(count)); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_STREQ(error.what(),
                     invalidVoicePackText("expected 130560 fp32 elements, got " + std::to_string(count)).c_str());
    }
    EXPECT_EQ(KokoroAneVoicePack(countingVoiceStorage()).storage(), countingVoiceStorage());
}

TEST(KokoroAneVoicePackTest, SliceTakesTheClampedRowTimbreFirst) {
    const KokoroAneVoicePack pack(countingVoiceStorage());
    // Pairs of phoneme length and expected row, which is the length minus one, held within 0 …
    // 509. Length 0 would give -1 and lands on row 0, and 511 would give 510 and lands on row 509.
    // INT_MIN checks that the subtraction does not overflow an int.
    const std::vector<std::pair<int, std::size_t>> cases = {
        {0, 0}, {1, 0}, {2, 1}, {3, 2}, {509, 508}, {510, 509}, {511, 509}, {4000, 509}, {-7, 0}, {INT_MIN, 0},
        {INT_MAX, 509},
    };
    for (const auto& [length, row] : cases) {
        SCOPED_TRACE(length);
        const KokoroAneVoicePack::Slice slice = pack.slice(length);
        // The timbre half comes first in the row, although Slice declares styleS first; swapping
        // the halves would shift both results by 128.
        EXPECT_EQ(slice.styleTimbre, countingVoiceRange(row * 256, 128));
        EXPECT_EQ(slice.styleS, countingVoiceRange(row * 256 + 128, 128));
    }
    // The case spelled out: length 2 is row 1.
    const KokoroAneVoicePack::Slice two = pack.slice(2);
    // Row 1 starts at index 256, so its timbre half ends at 256 + 127 = 383 and its prosody half
    // runs from 384 to 511.
    EXPECT_EQ(two.styleTimbre.front(), 256.0f);
    EXPECT_EQ(two.styleTimbre.back(), 383.0f);
    EXPECT_EQ(two.styleS.front(), 384.0f);
    EXPECT_EQ(two.styleS.back(), 511.0f);
}

class KokoroAneVoicePackFileTest : public ::testing::Test {
protected:
    // Only names the path and creates nothing; each test decides whether a file, a folder or
    // nothing is there.
    fs::path file() const { return temp.path() / "af_heart.bin"; }
    testsupport::TempDir temp;
};

TEST_F(KokoroAneVoicePackFileTest, BinaryFormIsLittleEndianFloatsWithoutHeader) {
    const KokoroAneVoicePack pack(countingVoiceStorage());
    const std::string bytes = pack.binaryData();
    ASSERT_EQ(bytes.size(), kVoicePackTestBytes);
    // 1.0f is 0x3F800000, stored low byte first at value 1; 130559.0f is 0x47FEFF80 at the end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x00\x00\x00\x00\x00\x80\x3F", 8));
    EXPECT_EQ(bytes.substr(kVoicePackTestBytes - 4), std::string("\x80\xFF\xFE\x47", 4));

    testsupport::writeFile(file(), bytes);
    EXPECT_EQ(KokoroAneVoicePack::load(file()), pack);
}

TEST_F(KokoroAneVoicePackFileTest, BinaryFileSizesOtherThanTheTableFail) {
    struct Case {
        std::size_t bytes;
        std::string text;
    };
    // The check for whole floats comes first, so sizes that 4 does not divide get the first
    // message. The others are reported as a count of floats: 522236 / 4 = 130559. An empty file is
    // divisible by 4 and therefore falls under the second message.
    const std::vector<Case> cases = {
        {522241, "file size 522241 is not a multiple of sizeof(Float)=4"},
        {522239, "file size 522239 is not a multiple of sizeof(Float)=4"},
        {1, "file size 1 is not a multiple of sizeof(Float)=4"},
        {522236, "expected 130560 fp32 elements, got 130559"},
        {522244, "expected 130560 fp32 elements, got 130561"},
        {0, "expected 130560 fp32 elements, got 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        testsupport::writeFile(file(), std::string(c.bytes, '\0'));
        const auto error = testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVoicePack::load(file()); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_STREQ(error.what(), invalidVoicePackText(c.text).c_str());
    }
    // A file of 4 GiB (sparse, so it costs no disk) is refused by its size alone, before a read.
    fs::resize_file(file(), std::uintmax_t(4) << 30);
    // 4 GiB is 4294967296 bytes, a multiple of 4, so the message gives 4294967296 / 4 = 1073741824
    // elements.
    const auto huge = testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVoicePack::load(file()); });
    EXPECT_STREQ(huge.what(), invalidVoicePackText("expected 130560 fp32 elements, got 1073741824").c_str());
    // The right size is enough for the binary form: a file of zero bytes loads as a table of
    // zeros.
    testsupport::writeFile(file(), std::string(kVoicePackTestBytes, '\0'));
    EXPECT_EQ(KokoroAneVoicePack::load(file()).storage(), std::vector<float>(kVoicePackTestValues, 0.0f));
}

TEST_F(KokoroAneVoicePackFileTest, MissingAndUnreadableFilesKeepTheirErrors) {
    // Nothing has been written at this path yet.
    const auto missing = testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVoicePack::load(file()); });
    EXPECT_EQ(missing.kind(), KokoroAneError::Kind::voicePackMissing);
    EXPECT_EQ(missing.path(), file());
    EXPECT_STREQ(missing.what(), ("KokoroAne voice pack not found at " + file().string() + ".").c_str());

    // A folder passes the existence check, but it is not a regular file, so the size checks are
    // skipped and the reader's own error comes through.
    fs::create_directory(file());
    EXPECT_THROW(KokoroAneVoicePack::load(file()), platform::FileError);
}

TEST(KokoroAneVoicePackJsonTest, RowsOneTo510FillTheTableAndOtherMembersAreIgnored) {
    nlohmann::json json = countingVoiceJson();
    // The loader asks for the names "1" … "510" one by one, so these extra members are never
    // looked at, whatever they hold. "01" is a different name from "1" and does not replace that
    // row.
    json["0"] = "ignored";
    json["511"] = nlohmann::json::array({1, 2});
    json["01"] = 3;
    json["speaker"] = nlohmann::json::object();
    EXPECT_EQ(KokoroAneVoicePack::loadFromJSON(json.dump()).storage(), countingVoiceStorage());
}

TEST(KokoroAneVoicePackJsonTest, NumbersNarrowToTheNearestFloat) {
    nlohmann::json json = countingVoiceJson();
    // Neighbouring floats at this size are 2^104 apart, so 2^102 is a quarter step above FLT_MAX
    // and rounds back to it; infinity begins at half a step, 2^103.
    const double justAboveLargest = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 102);
    // Row "1" fills the start of the storage, so column c of it is read back below as storage[c].
    json["1"][0] = 0.1;
    json["1"][1] = 1e39;
    json["1"][2] = -1e300;
    json["1"][3] = justAboveLargest;
    json["1"][4] = -2.5;
    json["1"][5] = 1e-50;
    const std::vector<float> storage = KokoroAneVoicePack::loadFromJSON(json.dump()).storage();
    EXPECT_EQ(storage[0], 0.1f);
    EXPECT_EQ(storage[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(storage[2], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(storage[3], FLT_MAX);
    EXPECT_EQ(storage[4], -2.5f);
    // 1e-50 is smaller than half the smallest float above zero and rounds to zero instead of
    // failing.
    EXPECT_EQ(storage[5], 0.0f);
    // Column 6 was not overridden and still holds its counting value.
    EXPECT_EQ(storage[6], 6.0f);
}

TEST(KokoroAneVoicePackJsonTest, TheFirstFaultyRowIsNamed) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*spoil)(nlohmann::json&);
        int row;
    };
    // Each entry breaks one condition on a row: presence, being an array, having 256 elements, or
    // holding numbers alone. The first entry also spoils the later rows, to show that loading
    // stops at the lowest bad one.
    const std::vector<Case> cases = {
        {"row 17 short while 18 … 510 are bad too",
         [](nlohmann::json& j) {
             // Removes the last element, which leaves 255.
             j["17"].erase(j["17"].size() - 1);
             for (int k = 18; k <= 510; ++k) j[std::to_string(k)] = "bad";
         },
         17},
        {"row 1 missing", [](nlohmann::json& j) { j.erase("1"); }, 1},
        {"row 2 has a text", [](nlohmann::json& j) { j["2"][100] = "7"; }, 2},
        {"row 3 has null", [](nlohmann::json& j) { j["3"][0] = nullptr; }, 3},
        {"row 4 nested", [](nlohmann::json& j) { j["4"][5] = nlohmann::json::array({1}); }, 4},
        {"row 5 is an object", [](nlohmann::json& j) { j["5"] = nlohmann::json::object(); }, 5},
        {"row 510 has 257", [](nlohmann::json& j) { j["510"].push_back(1); }, 510},
        {"row 300 is a number", [](nlohmann::json& j) { j["300"] = 1; }, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy each time, since spoil changes it and the damage must not reach the next
        // case.
        nlohmann::json json = countingVoiceJson();
        c.spoil(json);
        const auto error =
            testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVoicePack::loadFromJSON(json.dump()); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_STREQ(error.what(),
                     invalidVoicePackText("JSON voice pack row " + std::to_string(c.row) + " missing or not 256 numbers").c_str());
    }
}

TEST(KokoroAneVoicePackJsonTest, NonObjectsAndMalformedJsonFail) {
    // Valid JSON that is not an object, so the pack's own error is expected; the malformed texts
    // further down end in the parser's exception instead.
    for (const char* notObject : {"[]", "1", "\"pack\"", "null"}) {
        SCOPED_TRACE(notObject);
        const auto error = testsupport::thrownBy<KokoroAneError>([&] { KokoroAneVoicePack::loadFromJSON(notObject); });
        EXPECT_STREQ(error.what(), invalidVoicePackText("JSON voice pack is not an object").c_str());
    }
    for (const char* malformed : {"", "{\"1\": [1, 2", "{1: []}"}) {
        SCOPED_TRACE(malformed);
        EXPECT_THROW(KokoroAneVoicePack::loadFromJSON(malformed), nlohmann::json::parse_error);
    }
}

TEST_F(KokoroAneVoicePackFileTest, JsonThroughBinaryFileRoundTrips) {
    nlohmann::json json = countingVoiceJson();
    // Values that need narrowing and negative ones, so the bytes are not just small integers.
    for (int c = 0; c < 256; ++c) json["42"][c] = -0.001 * c + 1.0 / 3.0;
    const KokoroAneVoicePack fromJson = KokoroAneVoicePack::loadFromJSON(json.dump());
    testsupport::writeFile(file(), fromJson.binaryData());
    EXPECT_EQ(fs::file_size(file()), kVoicePackTestBytes);
    const KokoroAneVoicePack fromFile = KokoroAneVoicePack::load(file());
    EXPECT_EQ(fromFile.storage(), fromJson.storage());
    // Length 42 selects row 41, which was filled from member "42", so the JSON names are the
    // phoneme lengths themselves. Column 0 holds -0.001 × 0 + 1/3, narrowed to a float.
    EXPECT_EQ(fromFile.slice(42).styleTimbre.front(), static_cast<float>(1.0 / 3.0));
}

}  // namespace
}  // namespace coravox
