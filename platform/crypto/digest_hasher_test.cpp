/*
 * Compares the project's digests with those of command-line tools run on the same bytes. Each
 * sample is written to a temporary file, digested by the tool, and then hashed in the process,
 * both in one call and piece by piece. Git blob ids serve as a second check, since they need a
 * header hashed ahead of the content.
 */
#include "platform/crypto/digest_hasher.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/sha1.h"
#include "platform/crypto/sha256.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Two lowercase digits per byte, high half first, to match how the tools print: 0xe6 becomes "e6".
std::string hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}
template <class Digest>
std::string hex(const Digest& digest) {
    return hex(digest.data(), digest.size());
}

// The first word a command prints for the file on its standard input; tools that know nothing of
// this code supply the expected digests.
std::string toolDigest(const std::string& tool, const fs::path& input) {
    // Redirected input keeps the file name out of the tool's reach, and the single quotes let the
    // path contain spaces.
    return testsupport::firstWordOf(tool + " < '" + input.string() + "'");
}

struct Sample {
    const char* name;
    std::string bytes;
};

std::vector<Sample> samples() {
    std::string pattern(1 << 20, '\0');
    // Multiplying by 31 alone would repeat every 256 bytes; adding i / 251 shifts the sequence by
    // one every 251 bytes. Byte 251, for example, is (7781 + 1) & 0xff = 102.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    // The last sample gives its length, 7, because a string made from the bare literal would end
    // at the first NUL.
    return {
        {"empty", ""},
        {"abc", "abc"},
        {"1 MiB pattern", pattern},
        {"with NUL", std::string("a\0b\0\0c\xff", 7)},
    };
}

class DigestAgainstTools : public ::testing::Test {
protected:
    // Every call uses the same path, so a sample's tool digests must be taken before the next
    // sample is written.
    fs::path input(const std::string& bytes) const {
        const fs::path file = temp.path() / "input";
        testsupport::writeFile(file, bytes);
        return file;
    }
    testsupport::TempDir temp;
};

TEST_F(DigestAgainstTools, OneShotAndPiecewiseDigestsEqualCoreutils) {
    for (const Sample& sample : samples()) {
        const fs::path file = input(sample.bytes);
        const std::string sha256Expected = toolDigest("sha256sum", file);
        const std::string sha1Expected = toolDigest("sha1sum", file);
        // A tool that is absent or fails is reported here, by length, rather than as a puzzling
        // digest mismatch.
        ASSERT_EQ(sha256Expected.size(), 64u) << sample.name;
        ASSERT_EQ(sha1Expected.size(), 40u) << sample.name;

        EXPECT_EQ(hex(sha256(sample.bytes)), sha256Expected) << sample.name;
        EXPECT_EQ(hex(sha1(sample.bytes)), sha1Expected) << sample.name;

        // Fed in uneven pieces, the incremental form gives the same digests.
        for (const auto& [kind, expected] : {std::pair{DigestKind::sha256, sha256Expected},
                                             std::pair{DigestKind::sha1, sha1Expected}}) {
            DigestHasher hasher(kind);
            std::string_view rest = sample.bytes;
            // Pieces of 1, 4, 13, 40 and so on fall across the hash's 64-byte blocks at varying
            // offsets. The empty sample skips the loop, so finish without any update is covered
            // too.
            for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
                const std::size_t take = std::min(piece, rest.size());
                hasher.update(rest.substr(0, take));
                rest.remove_prefix(take);
            }
            const std::vector<std::uint8_t> digest = hasher.finish();
            EXPECT_EQ(digest.size(), digestSize(kind));
            EXPECT_EQ(hex(digest.data(), digest.size()), expected) << sample.name;
        }
    }
}

TEST_F(DigestAgainstTools, GitBlobIdsFromAHeaderAndTheBytesEqualGitHashObject) {
    for (const Sample& sample : samples()) {
        // Without filters, Git hashes the bytes as they are, with no line-ending conversion.
        const std::string expected = toolDigest("git hash-object --no-filters --stdin", input(sample.bytes));
        ASSERT_EQ(expected.size(), 40u) << sample.name;
        DigestHasher hasher(DigestKind::sha1);
        // A blob id is the SHA-1 of "blob ", the size in decimal, a NUL, and then the content.
        hasher.update("blob " + std::to_string(sample.bytes.size()));
        // The length is explicit because a view of the bare literal would be empty and add
        // nothing.
        hasher.update(std::string_view("\0", 1));
        hasher.update(sample.bytes);
        const std::vector<std::uint8_t> digest = hasher.finish();
        EXPECT_EQ(hex(digest.data(), digest.size()), expected) << sample.name;
    }
    DigestHasher empty(DigestKind::sha1);
    // Six visible characters and the NUL make 7; the expected value is Git's well-known id of the
    // empty blob.
    empty.update(std::string_view("blob 0\0", 7));
    const std::vector<std::uint8_t> digest = empty.finish();
    EXPECT_EQ(hex(digest.data(), digest.size()), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

TEST(DigestHasher, IsFinishedOnceAndMovesItsState) {
    DigestHasher first(DigestKind::sha256);
    first.update("ab");
    // The "ab" already fed in must travel with the move, or the result would not equal the digest
    // of "abc".
    DigestHasher moved = std::move(first);
    moved.update("c");
    const std::vector<std::uint8_t> digest = moved.finish();
    EXPECT_EQ(hex(digest.data(), digest.size()), hex(sha256("abc")));
    EXPECT_THROW(moved.finish(), std::logic_error);
    EXPECT_THROW(moved.update("d"), std::logic_error);
    EXPECT_EQ(moved.kind(), DigestKind::sha256);
}

}  // namespace
}  // namespace platform
