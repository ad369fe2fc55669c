/*
 * Checks the safetensors reader against files written by a Python script and, in the last test,
 * against bytes built in memory. The fixture finds the script's output folder, opens files by base
 * name and turns an expected failure into its message text. Header and entry faults have to
 * surface when the object is constructed; alignment, dtype, shape and missing-name faults when a
 * tensor is read.
 */
#include "engine/tts-chatterbox/chatterbox_safetensors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "platform/files/file_error.h"
#include "engine/tts-chatterbox/testing/chatterbox_safetensors_files.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using testsupport::thrownBy;

// The files come from a writer of the public format that knows nothing of the reader.
class ChatterboxSafetensorsTest : public ::testing::Test {
protected:
    // The script's path is built from __FILE__, so the source tree must be reachable at the path
    // the compiler saw when the tests run.
    static std::optional<fs::path> folder() {
        return chatterboxtest::writtenSafetensorsFolder(fs::path(__FILE__).parent_path() / "testdata" /
                                                        "chatterbox_safetensors_writer.py");
    }
    void SetUp() override {
        // A fatal assertion here keeps the test body from running, which is what lets file()
        // dereference folder() without a check of its own.
        ASSERT_TRUE(folder()) << "chatterbox_safetensors_writer.py did not run";
    }

    static fs::path file(const std::string& name) {
        return *folder() / (name + ".safetensors");
    }
    static SafetensorsFile open(const std::string& name) { return SafetensorsFile(file(name)); }

    // The malformed-asset text a call fails with.
    template <class Call>
    static std::string malformedText(Call&& call) {
        const auto error = thrownBy<ChatterboxError>(call);
        EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset);
        return error.message();
    }

};

TEST_F(ChatterboxSafetensorsTest, HeaderFailuresNameTheFile) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"seven_bytes", "seven_bytes.safetensors: truncated header"},
        {"length_one", "length_one.safetensors: bad JSON header"},
        {"length_past_end", "length_past_end.safetensors: bad JSON header"},
        {"length_huge", "length_huge.safetensors: bad JSON header"},
        {"array_header", "array_header.safetensors: bad JSON header"},
    };
    // A header that parses but is an array gets the reader's own text, unlike the unparsable one
    // in the next test.
    for (const auto& c : cases) EXPECT_EQ(malformedText([&] { open(c.name); }), c.text) << c.name;
}

TEST_F(ChatterboxSafetensorsTest, ReadAndJsonErrorsPassThrough) {
    EXPECT_THROW(open("no_such_file"), platform::FileError);
    EXPECT_THROW(open("not_json"), nlohmann::json::parse_error);
}

TEST_F(ChatterboxSafetensorsTest, MetadataIsSkippedWhateverItHolds) {
    const SafetensorsFile empty = open("metadata_only");
    EXPECT_TRUE(empty.entries().empty());
    EXPECT_EQ(malformedText([&] { empty.table("text_emb"); }), "missing tensor 'text_emb'");

    // A number as metadata and unknown members of a tensor object are passed over.
    const SafetensorsFile odd = open("metadata_odd");
    ASSERT_EQ(odd.entries().size(), 1u);
    const auto& entry = odd.entry("t");
    EXPECT_EQ(entry.dtype, "F32");
    EXPECT_TRUE(entry.shape.empty());
    EXPECT_EQ(entry.begin, 0);
    EXPECT_EQ(entry.end, 4);
    // data() keeps the header too, so the tensor's 4 bytes are the last of the buffer and the data
    // section must start 4 before its end.
    EXPECT_EQ(odd.dataStart() + 4, static_cast<std::int64_t>(odd.data().size()));
    EXPECT_EQ(odd.floats("t"), std::vector<float>{3.5f});
}

TEST_F(ChatterboxSafetensorsTest, AnyMalformedEntryFailsTheWholeFile) {
    // Each file holds a valid tensor "good" and the malformed member, which nobody reads.
    for (const char* key : {"reversed", "three_offsets", "past_end", "negative_begin", "negative_dimension",
                            "string_dimension", "string_offsets", "number_dtype", "no_shape", "no_offsets",
                            "not_object", "fractional", "beyond_int64", "huge_dimension"}) {
        const std::string name = std::string("entry_") + key;
        // Opening alone has to fail, so the valid tensor cannot be reached either. For the key
        // reversed the expected text is "entry_reversed.safetensors: entry reversed".
        EXPECT_EQ(malformedText([&] { open(name); }), name + ".safetensors: entry " + key);
    }
}

TEST_F(ChatterboxSafetensorsTest, HalfTableReadsFromWholeElementsOnly) {
    const auto table = open("f16_table").table("t");
    EXPECT_EQ(table.rows, 2);
    EXPECT_EQ(table.cols, 3);
    // The values reach the edges of the half format: 65504 is its largest finite number and
    // 0x1p-24 its smallest positive one, a subnormal.
    EXPECT_EQ(table.values, (std::vector<float>{1.0f, -2.5f, 0.5f, 65504.0f, 0x1p-24f, -0.0f}));
    // Negative zero compares equal to zero, so the comparison above cannot tell a lost sign.
    EXPECT_TRUE(std::signbit(table.values[5]));

    // The file opens although 11 bytes cannot be whole halves, since alignment is tested when a
    // tensor is read and not when the header is checked.
    const SafetensorsFile shortFile = open("f16_short");
    EXPECT_EQ(malformedText([&] { shortFile.table("t"); }), "tensor 't': 11 bytes not 2-aligned");
    EXPECT_EQ(malformedText([&] { open("f32_odd").floats("t"); }), "tensor 't': 6 bytes not 4-aligned");
}

TEST_F(ChatterboxSafetensorsTest, OtherFloatTypesAreUnsupportedAfterTheAlignmentTest) {
    // BF16 has a known element size but no conversion: an even length gets as far as the dtype
    // refusal, while 3 bytes stop at the alignment test.
    EXPECT_EQ(malformedText([&] { open("bf16_even").floats("t"); }), "tensor 't': unsupported dtype BF16");
    EXPECT_EQ(malformedText([&] { open("bf16_odd").floats("t"); }), "tensor 't': 3 bytes not 2-aligned");
}

TEST_F(ChatterboxSafetensorsTest, EveryHalfDecodesAsPythonDoes) {
    const SafetensorsFile halves = open("all_halves");
    const std::vector<float> ours = halves.floats("halves");
    const std::vector<float> python = halves.floats("expected");
    ASSERT_EQ(ours.size(), 65536u);
    ASSERT_EQ(python.size(), 65536u);
    for (std::size_t bits = 0; bits < ours.size(); ++bits) {
        if (std::isnan(python[bits])) {
            // Python keeps a NaN's sign but not always its payload.
            EXPECT_TRUE(std::isnan(ours[bits])) << bits;
            EXPECT_EQ(std::signbit(ours[bits]), std::signbit(python[bits])) << bits;
        } else {
            // Comparing bit patterns tells 0.0 from -0.0, which a float comparison would accept as
            // equal.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(ours[bits]), std::bit_cast<std::uint32_t>(python[bits])) << bits;
        }
    }
}

TEST_F(ChatterboxSafetensorsTest, TablesDropLeadingOnesOnly) {
    const SafetensorsFile shapes = open("shapes");
    const struct {
        const char* name;
        std::int64_t rows;
        std::int64_t cols;
    } cases[] = {{"lead", 3, 2}, {"inner_one", 3, 2}, {"row", 1, 4}, {"ones", 1, 1}, {"scalar", 1, 1}, {"empty", 0, 5}};
    for (const auto& c : cases) {
        const auto table = shapes.table(c.name);
        EXPECT_EQ(table.rows, c.rows) << c.name;
        EXPECT_EQ(table.cols, c.cols) << c.name;
        EXPECT_EQ(static_cast<std::int64_t>(table.values.size()), c.rows * c.cols) << c.name;
    }
    EXPECT_EQ(shapes.table("inner_one").values, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    // These shapes passed the constructor, which leaves the product of the dimensions to table();
    // there a product beyond 64 bits has to be detected before it is compared with the data.
    EXPECT_EQ(malformedText([&] { shapes.table("mismatch"); }), "tensor 'mismatch' shape/data mismatch");
    EXPECT_EQ(malformedText([&] { shapes.table("rows_overflow"); }), "tensor 'rows_overflow': shape overflow");
    EXPECT_EQ(malformedText([&] { shapes.table("total_overflow"); }), "tensor 'total_overflow': shape overflow");
    EXPECT_EQ(malformedText([&] { shapes.table("absent"); }), "missing tensor 'absent'");
    EXPECT_EQ(malformedText([&] { shapes.floats("absent"); }), "missing tensor 'absent'");
}

TEST_F(ChatterboxSafetensorsTest, Int32sAreCopiedAndOtherTypesRefused) {
    const SafetensorsFile shapes = open("shapes");
    EXPECT_EQ(shapes.int32s("ints"), (std::vector<std::int32_t>{1, -2, INT32_MAX, INT32_MIN}));
    EXPECT_EQ(malformedText([&] { shapes.int32s("ints_short"); }), "tensor 'ints_short': 6 bytes not 4-aligned");
    EXPECT_EQ(malformedText([&] { shapes.int32s("longs"); }), "tensor 'longs': expected I32, got I64");
    EXPECT_EQ(malformedText([&] { shapes.int32s("lead"); }), "tensor 'lead': expected I32, got F32");
    EXPECT_EQ(malformedText([&] { shapes.int32s("absent"); }), "missing tensor 'absent'");
}

TEST(ChatterboxSafetensorsBytesTest, RangesAreRelativeToTheDataSection) {
    // Header {"a":{...}} of 56 bytes, then 2 padding bytes before a's F16 value 1.0 at [2, 4).
    const std::string header = R"({"a":{"dtype":"F16","shape":[1],"data_offsets":[2,4]}})";
    std::string bytes(8, '\0');
    // The length field is little-endian, so setting its first byte is enough while the header
    // stays below 256 bytes; here 56 puts the data section at 64.
    bytes[0] = static_cast<char>(header.size());
    bytes += header;
    // The explicit count of 4 keeps the zero byte from ending the string. The value's bytes 00 3c
    // are 0x3c00, which is 1.0, while the padding read as a half would be a NaN and fail the
    // comparison.
    bytes += std::string("\xff\xff\x00\x3c", 4);
    const SafetensorsFile file(bytes, "memory");
    EXPECT_EQ(file.dataStart(), 8 + static_cast<std::int64_t>(header.size()));
    EXPECT_EQ(file.floats("a"), std::vector<float>{1.0f});
}

}  // namespace
}  // namespace coravox
