/*
 * Runs cache adoption against real folders on disk and compares the results with digests from
 * sha256sum and git. The first tests settle the building blocks, digests and single-file matching.
 * The later ones lay out a repository folder, call the inventory and then adoption, and compare
 * what is left. Expected digests are taken from the local copies before adoption runs, since it
 * may delete them. Each test builds its tree in its own temporary directory, so no state passes
 * between them.
 */
#include "engine/hub/models/cache_adoption.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/hub/models/hub_path.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using ContentID = RemoteFile::ContentID;
using testsupport::readFile;
using testsupport::writeFile;

// The digests come from tools that know nothing of our code.
using testsupport::firstWordOf;

// The quotes keep a path with spaces together as one argument of the command line.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
// sha256sum prints the digest, then the file name, so the first word is the digest alone.
std::string sha256sum(const fs::path& file) { return firstWordOf("sha256sum " + quoted(file)); }
// Without --no-filters git could apply line-ending or other attribute filters and hash bytes that
// differ from those on disk.
std::string gitHashObject(const fs::path& file) { return firstWordOf("git hash-object --no-filters " + quoted(file)); }

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, and char may be signed.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every item below the folder, links not followed: "name" -> content, "name/" for a folder,
// "name@" -> target for a link.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> items;
    // symlink_status looks at the root itself, so a dangling link still counts as present; a
    // missing root gives an empty map.
    if (!fs::exists(fs::symlink_status(root))) return items;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // Generic form puts "/" between levels on every platform, matching the literals the tests
        // compare with.
        const std::string name = item.path().lexically_relative(root).generic_string();
        // Links have to be tested first: is_directory follows them, so a link to a folder would
        // otherwise be recorded as a folder.
        if (item.is_symlink()) {
            items[name + "@"] = fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            items[name + "/"] = "";
        } else {
            // An item that yields no content is recorded as "?", so it still appears in the
            // comparison.
            items[name] = readFile(item.path()).value_or("?");
        }
    }
    return items;
}

// Git hashes a header before the content: for "abc" the input is "blob 3", a NUL byte, then "abc".
// The size must therefore be the file's exact byte count, or the digest differs from git's.
std::string gitBlobDigest(const fs::path& file, std::int64_t size) {
    ModelHub::Sha1 hash;
    hash.update("blob " + std::to_string(size));
    // The explicit length 1 matters; built from the literal alone, the view would end at the NUL
    // and be empty.
    hash.update(std::string_view("\0", 1));
    // Sha1 cannot be copied, so the computation with the header already fed is handed over by
    // move.
    return ModelHub::sha1HexDigest(file, std::move(hash));
}

TEST(CacheAdoptionTest, DigestsAgreeWithShaSumAndGit) {
    // 3145745 bytes: three full 1 MiB chunks and a tail of 17 bytes, so the last read is a short
    // one.
    std::string large(3 * 1024 * 1024 + 17, '\0');  // spans several read chunks
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) >> 3);
    // The length 11 keeps the text after the embedded NUL; without it the string would stop at
    // "nul". The empty content covers a file with no chunk at all.
    const std::string contents[] = {"", "abc", std::string("nul\0inside\n", 11), large};
    testsupport::TempDir temp;
    for (const std::string& content : contents) {
        const fs::path file = temp.path() / "file.bin";
        writeFile(file, content);
        // Failures are labelled with the size, which tells the four contents apart without
        // printing 3 MiB.
        SCOPED_TRACE(content.size());
        EXPECT_EQ(ModelHub::sha256HexDigest(file), sha256sum(file));
        EXPECT_EQ(gitBlobDigest(file, static_cast<std::int64_t>(content.size())), gitHashObject(file));
    }
    // Both failure routes must surface as filesystem_error: a path that does not exist, and a
    // folder given where a file is expected.
    EXPECT_THROW(ModelHub::sha256HexDigest(temp.path() / "absent"), fs::filesystem_error);
    EXPECT_THROW(ModelHub::sha1HexDigest(temp.path(), ModelHub::Sha1()), fs::filesystem_error);
}

// A match needs an identifier, a regular file, an agreeing size when one is listed, and an equal
// digest. Each false case breaks one of these while the others hold or are left open.
TEST(CacheAdoptionTest, ALocalFileMatchesOnlyARegularFileOfTheListedSizeAndDigest) {
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "weights.bin";
    writeFile(file, "weights-v1");
    writeFile(temp.path() / "other.bin", "weights-v2");
    fs::create_directory(temp.path() / "folder");
    fs::create_symlink(file, temp.path() / "link.bin");
    const std::string sha256 = sha256sum(file);
    const std::string sha1 = gitHashObject(file);

    struct Case {
        std::string name;
        std::string local;
        std::int64_t size;
        std::optional<ContentID> id;
        bool matches;
    };
    // "weights-v1" and "weights-v2" are both 10 bytes, so only the digest can separate them. A
    // size of -1 means unknown: the size test drops out and the git header takes the local file's
    // size. The folder and the link use -1 too, so their refusal cannot come from a size
    // difference. Cutting one digit leaves 63, and the "g" case has the right length of 64 but an
    // invalid last digit.
    const Case cases[] = {
        {"sha256", "weights.bin", 10, ContentID::lfsSHA256(sha256), true},
        {"git blob", "weights.bin", 10, ContentID::gitBlobSHA1(sha1), true},
        {"upper-case sha256", "weights.bin", 10, ContentID::lfsSHA256(upper(sha256)), true},
        {"upper-case git blob", "weights.bin", 10, ContentID::gitBlobSHA1(upper(sha1)), true},
        {"unknown size, sha256", "weights.bin", -1, ContentID::lfsSHA256(sha256), true},
        {"unknown size, git header of the local size", "weights.bin", -1, ContentID::gitBlobSHA1(sha1), true},
        {"same size, other content", "other.bin", 10, ContentID::lfsSHA256(sha256), false},
        {"other size", "weights.bin", 11, ContentID::lfsSHA256(sha256), false},
        {"no identifier", "weights.bin", 10, std::nullopt, false},
        {"sha256 cut short", "weights.bin", 10, ContentID::lfsSHA256(sha256.substr(1)), false},
        {"sha1 text as sha256", "weights.bin", 10, ContentID::lfsSHA256(sha1), false},
        {"sha256 text as git blob", "weights.bin", 10, ContentID::gitBlobSHA1(sha256), false},
        {"non-hexadecimal", "weights.bin", 10, ContentID::lfsSHA256(sha256.substr(0, 63) + "g"), false},
        {"missing file", "absent.bin", 10, ContentID::lfsSHA256(sha256), false},
        {"a folder", "folder", -1, ContentID::lfsSHA256(sha256), false},
        {"a link to the matching file", "link.bin", -1, ContentID::lfsSHA256(sha256), false},
    };
    for (const Case& c : cases) {
        // The listed name stays "weights.bin" even when another local file is judged, so the
        // verdict rests on the file and not on its name.
        const RemoteFile listed{"weights.bin", c.size, c.id};
        EXPECT_EQ(ModelHub::localFileMatches(listed, temp.path() / c.local), c.matches) << c.name;
    }
}

// Adoption deletes files, so each reason to stay out must leave the tree exactly as it was.
TEST(CacheAdoptionTest, NothingIsTouchedWithoutAnUnmarkedFolderAtAPinnedRevision) {
    struct Case {
        std::string name;
        std::string revision;
        std::optional<std::string> marker;
        bool plainFile;
    };
    // The marker's presence decides, not its text: a marker for another revision and an empty one
    // both block adoption.
    const Case cases[] = {
        {"main", "main", std::nullopt, false},
        {"marked for another revision", "abc123", "other\n", false},
        {"empty marker", "abc123", "", false},
        {"plain file", "abc123", std::nullopt, true},
    };
    for (const Case& c : cases) {
        testsupport::TempDir temp;
        const fs::path folder = temp.path() / "repo";
        if (c.plainFile) {
            writeFile(folder, "not a folder");
        } else {
            // Neither item is listed below, so both would vanish if adoption went ahead by
            // mistake.
            writeFile(folder / "stale.bin", "stale");
            writeFile(folder / "Old.mlmodelc" / "coremldata.bin", "x");
            if (c.marker) writeFile(folder / ".coravox-revision", *c.marker);
        }
        // The snapshot starts at the parent, so replacing or removing "repo" itself would show as
        // well.
        const auto before = snapshot(temp.path());
        EXPECT_EQ(ModelHub::legacyCacheInventory(folder, c.revision), std::nullopt) << c.name;
        ModelHub::adoptLegacyCache(folder, c.revision, {}, std::nullopt);
        EXPECT_EQ(snapshot(temp.path()), before) << c.name;
    }
    // A missing folder is not created, and so gets no marker either.
    testsupport::TempDir temp;
    ModelHub::adoptLegacyCache(temp.path() / "absent", "abc123", {}, std::nullopt);
    EXPECT_FALSE(fs::exists(temp.path() / "absent"));
}

// Verdicts differ by kind: a plain file stands or falls alone, while a compiled model folder
// survives only if its content as a whole is confirmed.
TEST(CacheAdoptionTest, MatchingFilesAreKeptAndEverythingStaleOrUnlistedRemoved) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "repo";
    const auto put = [&](const std::string& name, const std::string& content) { writeFile(folder / name, content); };
    put("config.json", "{}");
    put("config.json.partial", "{");
    put("config.json.partial.etag", "\"e\"\n");
    put("weights.bin", "local-weights");
    put("weights.bin.partial", "local");
    put("weights.bin.partial.etag", "\"w\"\n");
    put("Encoder.mlmodelc/coremldata.bin", "enc");
    put("Encoder.mlmodelc/weights/weight.bin", "enc-old");
    put("Decoder.mlmodelc/coremldata.bin", "dec");
    put("Decoder.mlmodelc/coremldata.bin.partial", "d");
    put("Old.mlmodelc/coremldata.bin", "old");
    put(".hidden", "h");
    put("notes/readme.txt", "unlisted");
    put("orphan.bin.partial", "kept");
    put("plain.txt", "no identifier");

    // The inventory names compiled folders without their content and leaves out partial files,
    // "orphan.bin.partial" included.
    EXPECT_EQ(ModelHub::legacyCacheInventory(folder, "r1"),
              (ModelHub::LegacyCacheInventory{{"Decoder.mlmodelc", "Encoder.mlmodelc", "Old.mlmodelc"},
                                              {".hidden", "config.json", "notes/readme.txt", "plain.txt", "weights.bin"}}));

    // Hashes the local copy, so entries built with it match by construction; it must run before
    // adoption removes files.
    const auto sha256Of = [&](const std::string& name) { return ContentID::lfsSHA256(sha256sum(folder / name)); };
    writeFile(temp.path() / "remote-weights", "hub-weights!!");  // same size as the local copy
    writeFile(temp.path() / "remote-weight", "enc-new");
    // Listed paths carry the "models/" prefix, which the sub path given to adoption takes off:
    // "models/config.json" is checked against "config.json". "weights.bin" has the listed 13 bytes
    // but other content, "plain.txt" has the right size but no identifier, and "missing.bin" has
    // no local copy.
    const std::vector<RemoteFile> files = {
        {"models/config.json", 2, ContentID::gitBlobSHA1(gitHashObject(folder / "config.json"))},
        {"models/weights.bin", 13, ContentID::lfsSHA256(sha256sum(temp.path() / "remote-weights"))},
        {"models/Encoder.mlmodelc/coremldata.bin", 3, sha256Of("Encoder.mlmodelc/coremldata.bin")},
        {"models/Encoder.mlmodelc/weights/weight.bin", 7, ContentID::lfsSHA256(sha256sum(temp.path() / "remote-weight"))},
        {"models/Decoder.mlmodelc/coremldata.bin", 3, sha256Of("Decoder.mlmodelc/coremldata.bin")},
        {"models/plain.txt", 13, std::nullopt},
        {"models/missing.bin", 4, ContentID::lfsSHA256(std::string(64, 'a'))},
    };
    ModelHub::adoptLegacyCache(folder, "r1", files, "models");

    // One outdated weight file takes all of Encoder.mlmodelc with it, including its matching
    // coremldata.bin. Partial files go only when their target is listed, which is why the orphan
    // stays.
    EXPECT_EQ(snapshot(folder), (std::map<std::string, std::string>{
                                    {".coravox-revision", "r1\n"},
                                    {"config.json", "{}"},
                                    {"Decoder.mlmodelc/", ""},
                                    {"Decoder.mlmodelc/coremldata.bin", "dec"},
                                    {"notes/", ""},  // folders are not judged, only files
                                    {"orphan.bin.partial", "kept"},
                                }));
    // The marker just written makes a second adoption a no-op.
    EXPECT_EQ(ModelHub::legacyCacheInventory(folder, "r1"), std::nullopt);
}

TEST(CacheAdoptionTest, AnEmptyListEmptiesTheFolderAndACompiledRepositoryFolderGoesAsAWhole) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "repo";
    writeFile(folder / "a.bin", "a");
    writeFile(folder / "x/Model.mlmodelc/coremldata.bin", "m");
    ModelHub::adoptLegacyCache(folder, "r2", {}, std::nullopt);
    // The compiled folder below "x" goes completely, but its plain parent stays behind empty.
    EXPECT_EQ(snapshot(folder), (std::map<std::string, std::string>{{".coravox-revision", "r2\n"}, {"x/", ""}}));

    const fs::path compiled = temp.path() / "Only.mlmodelc";
    writeFile(compiled / "coremldata.bin", "good");
    writeFile(compiled / "weights/weight.bin", "bad");
    // When the repository folder is itself the compiled model it is recorded as "", and its files
    // are still listed under regular.
    EXPECT_EQ(ModelHub::legacyCacheInventory(compiled, "r2"),
              (ModelHub::LegacyCacheInventory{{""}, {"coremldata.bin", "weights/weight.bin"}}));
    const std::vector<RemoteFile> files = {
        {"coremldata.bin", 4, ContentID::lfsSHA256(sha256sum(compiled / "coremldata.bin"))},
        {"weights/weight.bin", 3, ContentID::lfsSHA256(std::string(64, '0'))},
    };
    ModelHub::adoptLegacyCache(compiled, "r2", files, std::nullopt);
    // The matching coremldata.bin goes too, because the bad weight file condemns the whole model.
    // The folder exists again afterwards, holding just the marker.
    EXPECT_EQ(snapshot(compiled), (std::map<std::string, std::string>{{".coravox-revision", "r2\n"}}));
}

TEST(CacheAdoptionTest, AListedPathLeavingTheFolderFailsBeforeAnythingIsTouched) {
    // Covers a leading "..", a climb hidden behind a subfolder, an absolute path, a path through a
    // link, and backslashes used as separators.
    const std::string escapes[] = {"../outside.bin", "a/../../outside.bin", "/abs/outside.bin", "linked/outside.bin",
                                   "a\\..\\..\\outside.bin"};
    for (const std::string& escape : escapes) {
        testsupport::TempDir temp;
        const fs::path folder = temp.path() / "repo";
        writeFile(temp.path() / "outside.bin", "precious");
        writeFile(folder / "stale.bin", "stale");
        fs::create_directory_symlink(temp.path(), folder / "linked");
        const auto before = snapshot(temp.path());
        // The harmless entry comes first and does not match, so "stale.bin" would already be gone
        // if paths were checked one at a time between removals. The unchanged snapshot shows that
        // paths are checked up front.
        const std::vector<RemoteFile> files = {
            {"stale.bin", 5, ContentID::lfsSHA256(std::string(64, '0'))},
            {escape, 8, ContentID::lfsSHA256(std::string(64, '0'))},
        };
        EXPECT_THROW(ModelHub::adoptLegacyCache(folder, "r3", files, std::nullopt), ModelHub::UnsafeHubPathError)
            << escape;
        EXPECT_EQ(snapshot(temp.path()), before) << escape;
    }
}

// Removing through a link would delete data outside the repository, so the link targets are
// compared after adoption.
TEST(CacheAdoptionTest, LinksInsideTheFolderAreRemovedThemselvesNeverFollowed) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "repo";
    const fs::path outside = temp.path() / "outside";
    writeFile(outside / "coremldata.bin", "precious");
    writeFile(outside / "file.bin", "precious too");
    writeFile(folder / "kept.bin", "kept");
    fs::create_directory_symlink(outside, folder / "Linked.mlmodelc");
    fs::create_directory_symlink(outside, folder / "linked");
    fs::create_symlink(outside / "file.bin", folder / "file.bin");

    // A link named like a compiled model counts as one; links under other names are not regular
    // files and stay out of the inventory.
    EXPECT_EQ(ModelHub::legacyCacheInventory(folder, "r4"),
              (ModelHub::LegacyCacheInventory{{"Linked.mlmodelc"}, {"kept.bin"}}));
    // "file.bin" is listed with its target's true size and digest, yet a link is no regular file,
    // so it does not pass as a match and is removed.
    const std::vector<RemoteFile> files = {
        {"kept.bin", 4, ContentID::lfsSHA256(sha256sum(folder / "kept.bin"))},
        {"file.bin", 12, ContentID::lfsSHA256(sha256sum(outside / "file.bin"))},
    };
    ModelHub::adoptLegacyCache(folder, "r4", files, std::nullopt);
    EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"coremldata.bin", "precious"},
                                                                     {"file.bin", "precious too"}}));
    // symlink_status asks about the link itself; a plain exists would report on the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Linked.mlmodelc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "file.bin")));
    EXPECT_EQ(readFile(folder / "kept.bin"), "kept");
    EXPECT_EQ(readFile(folder / ".coravox-revision"), "r4\n");
}

}  // namespace
}  // namespace coravox
