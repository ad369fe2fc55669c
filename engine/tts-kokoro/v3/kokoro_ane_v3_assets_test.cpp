/*
 * Checks path rules, hub fetching, JSON records, digest matching and voice conversion against
 * expected values that do not come from the functions under test: digests from command-line tools,
 * voice bytes assembled by hand and literal URLs and messages. The fetch tests run against a
 * loopback hub that logs its requests, with a recorded sleep in place of real waiting, so the
 * number of attempts and the back-off can both be asserted. Registry settings and offline mode are
 * process-wide, so the fixtures that change them restore them in their destructors. The voice
 * tests share a chain of generators in which one formula feeds both the binary pack and the JSON
 * text, and single rows are then swapped for broken ones.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_assets.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/crypto/sha256.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace Assets = KokoroAneV3Assets;
using testsupport::thrownBy;

// The first word a command prints for the bytes on its standard input: digests from tools that
// know nothing of this code.
std::string v3ToolDigest(const std::string& tool, std::string_view bytes) {
    // The directory must outlive the command, which reads the file through the shell. Only the
    // first word is kept because sha256sum prints a file name, here "-", after the digest.
    testsupport::TempDir temp;
    const fs::path input = temp.path() / "input";
    testsupport::writeFile(input, bytes);
    return testsupport::firstWordOf(tool + " < '" + input.string() + "'");
}
std::string v3Sha256sum(std::string_view bytes) { return v3ToolDigest("sha256sum", bytes); }
// Git hashes a header with the type and length before the content, so this differs from a plain
// SHA-1 of the bytes. Without --no-filters, a line-ending setting of the machine could change the
// input.
std::string v3GitBlobId(std::string_view bytes) { return v3ToolDigest("git hash-object --no-filters --stdin", bytes); }

// Changes ASCII letters alone, so a hex digest keeps its value and its decimal digits and differs
// just in the case of a to f.
std::string v3Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string v3MessageOf(const KokoroAneError& error) { return error.message(); }

// --- Paths and URLs -------------------------------------------------------------------------

TEST(KokoroAneV3AssetPath, UnsafePathsAreRefusedWithTheirText) {
    // Dots are refused only when they make up a whole component: "c..d" and ".e" are ordinary
    // names.
    for (const char* safe : {"fast/native-source.json", "vocab.json", "a.b/c..d/.e", "ANE/KokoroAlbert.mlpackage/x"}) {
        EXPECT_NO_THROW(Assets::validateAssetPath(safe)) << safe;
    }
    // The refused texts fall into three groups: an empty component (a doubled, leading or trailing
    // slash, or no text at all), a component that is "." or "..", and a character that means
    // something else in a URL or as a separator. "a%2e" is refused for its percent sign, before
    // anyone could decode it into a dot.
    for (const char* unsafe : {"a//b", "fast/", "./x", "x/./y", "x/.", "..", "a/../b", "/abs", "a\\b", "a?b", "?",
                               "#", "x#y", "%", "a%2e", ""}) {
        const auto error = thrownBy<KokoroAneError>([&] { Assets::validateAssetPath(unsafe); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed) << unsafe;
        EXPECT_EQ(error.message(), "Unsafe asset path: " + std::string(unsafe)) << unsafe;
    }
}

class KokoroAneV3AssetURL : public ::testing::Test {
protected:
    // The destructor also runs after a failed assertion, so no later test sees this base URL or
    // these overrides.
    ~KokoroAneV3AssetURL() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRepoOverrides({});
    }
};

TEST_F(KokoroAneV3AssetURL, UsesThePinnedRepositoryWhateverTheOverrides) {
    ModelRegistry::setBaseURL("http://hub.test");
    // The override would turn the owner "Quarnel" into "Mirror". The expected URL still says
    // Quarnel while it does follow the changed base URL, so a mirror host can be used but the
    // repository cannot be swapped.
    ModelRegistry::setRepoOverrides({{"Quarnel", "Mirror"}});
    EXPECT_EQ(Assets::assetURL("fast/native-source.json", Assets::assetRevision),
              "http://hub.test/Quarnel/kokoro-82m-coreml/resolve/6c0750dd02ef9d981fb82f147d784a3f171755ee/"
              "fast/native-source.json");
}

TEST_F(KokoroAneV3AssetURL, ChecksThePathFirstAndRefusesTextThatIsNoURL) {
    // The space makes every URL built on this base invalid. The first call has a bad path as well
    // and reports the path, which proves the order of the two checks; the second has a good path
    // and so reaches the URL error.
    ModelRegistry::setBaseURL("http://hub test");
    EXPECT_EQ(v3MessageOf(thrownBy<KokoroAneError>([] { Assets::assetURL("a//b", "main"); })),
              "Unsafe asset path: a//b");
    const auto error = thrownBy<KokoroAneError>([] { Assets::assetURL("vocab.json", "main"); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
    EXPECT_EQ(error.message(), "Invalid asset URL");
}

// --- Fetching from the hub ------------------------------------------------------------------

class KokoroAneV3FetchTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // The file is published under the pinned revision, so a request for another revision would not
    // find it. The context keeps a pointer to the sleep function, which is a member of this
    // fixture and therefore lives as long as the test body.
    KokoroAneV3FetchTest() {
        hub.addFile(Assets::repositoryId, Assets::assetRevision, testsupport::HubFile::of(kPath, kContent));
        context.sleep = &recordingSleep;
    }
    // Offline mode would otherwise leak into later tests and make their fetches fail with
    // networkDisabled, for instance when an assertion throws before the test turns it off.
    ~KokoroAneV3FetchTest() override { ModelHub::setOfflineMode(false); }

    // The targets in the order in which the hub logged them, so a comparison with a list checks
    // the order and the number of requests at once.
    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : hub.fileRequests()) seen.push_back(request.target);
        return seen;
    }

    static constexpr const char* kPath = "fast/native-source.json";
    static constexpr const char* kContent = R"({"linear_weights":[0.5]})";
    const std::string kTarget =
        "/Quarnel/kokoro-82m-coreml/resolve/6c0750dd02ef9d981fb82f147d784a3f171755ee/fast/native-source.json";
    std::vector<std::chrono::nanoseconds> waits;
    // Returns at once and notes the requested wait, so the back-off tests take no real seconds.
    ModelHub::Sleep recordingSleep = [this](std::chrono::nanoseconds wait, const std::stop_token&) {
        waits.push_back(wait);
    };
};

TEST_F(KokoroAneV3FetchTest, APublishedFileComesFromItsResolveURL) {
    EXPECT_EQ(Assets::fetchAsset(kPath, Assets::assetRevision, context), kContent);
    EXPECT_EQ(targets(), std::vector<std::string>{kTarget});
    // The context names no token here, so the request must go out without the header. The token
    // test further down is the counterpart.
    EXPECT_FALSE(hub.fileRequests().front().headers.contains("Authorization"));
}

TEST_F(KokoroAneV3FetchTest, AServerErrorIsRetriedAfterTheMinimumBackOff) {
    ScopedAppLogTap tap("DownloadUtils");
    // One queued failure: the first request gets 503 and the second gets the file. That makes two
    // identical targets with a single wait of one second between them.
    hub.failNext(kPath, testsupport::HttpReply::withStatus(503));
    EXPECT_EQ(Assets::fetchAsset(kPath, Assets::assetRevision, context), kContent);
    EXPECT_EQ(targets(), (std::vector<std::string>{kTarget, kTarget}));
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1)});
    const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
    // An assertion that ends the test, because front() on an empty vector is undefined.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.front().find("Download attempt 1 for Kokoro ANE-v3 fast/native-source.json failed"),
              std::string::npos)
        << warnings.front();
}

TEST_F(KokoroAneV3FetchTest, FourServerErrorsPassTheLastOneOn) {
    // Five failures are queued although four requests are expected. If the code tried a fifth time
    // it would meet another 500 and be counted, so the total of four is the limit of the code and
    // not of the queue.
    for (int i = 0; i < 5; ++i) hub.failNext(kPath, testsupport::HttpReply::withStatus(500));
    const auto error = thrownBy<DownloadError>([&] { Assets::fetchAsset(kPath, Assets::assetRevision, context); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
    EXPECT_EQ(targets().size(), 4u);
    // The wait doubles from one second, and there are three waits for four requests: nothing is
    // waited for after the last failure.
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1), std::chrono::seconds(2),
                                                            std::chrono::seconds(4)}));
}

TEST_F(KokoroAneV3FetchTest, AMissingFileFailsAfterOneRequest) {
    // The hub holds no such file. Unlike a server error this is not retried, hence one request and
    // no recorded wait.
    const auto error = thrownBy<DownloadError>([&] { Assets::fetchAsset("fast/absent.bin", Assets::assetRevision, context); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
    EXPECT_EQ(targets().size(), 1u);
    EXPECT_TRUE(waits.empty());
}

TEST_F(KokoroAneV3FetchTest, OfflineAndUnsafePathsMakeNoRequest) {
    ModelHub::setOfflineMode(true);
    // The error names the operation with the label that the download log uses, "Kokoro ANE-v3" and
    // the path.
    const auto offline = thrownBy<DownloadError>([&] { Assets::fetchAsset(kPath, Assets::assetRevision, context); });
    EXPECT_EQ(offline.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(offline.operation(), "fetchFile(Kokoro ANE-v3 fast/native-source.json)");
    // Offline mode has to be off again here. Otherwise it could be what stops the next fetch, and
    // the path check would go untested.
    ModelHub::setOfflineMode(false);

    const auto unsafe = thrownBy<KokoroAneError>([&] { Assets::fetchAsset("fast/../vocab.json", "main", context); });
    EXPECT_EQ(unsafe.message(), "Unsafe asset path: fast/../vocab.json");
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

TEST_F(KokoroAneV3FetchTest, TheHubTokenOfTheEnvironmentIsSent) {
    // A fixed environment replaces that of the process, so the result does not depend on a token
    // set on the machine that runs the test.
    context.environment = fixedEnvironment({{"HF_TOKEN", "hub-secret"}});
    EXPECT_EQ(Assets::fetchAsset(kPath, Assets::assetRevision, context), kContent);
    ASSERT_EQ(hub.fileRequests().size(), 1u);
    EXPECT_EQ(hub.fileRequests().front().headers.get("Authorization"), "Bearer hub-secret");
}

// --- Records and matching -------------------------------------------------------------------

TEST(KokoroAneV3AssetRecords, FilesRoundTripWithExactlyTheirMembers) {
    // Members may come in another order, and "extra" is ignored. Since it is not stored, it is
    // also missing when the record is written back.
    const auto file = nlohmann::json::parse(R"({"sha256":"ab","path":"fast/x","bytes":12,"extra":[1]})")
                          .get<Assets::File>();
    EXPECT_EQ(file, (Assets::File{"fast/x", 12, "ab"}));
    EXPECT_EQ(nlohmann::json(file), nlohmann::json::parse(R"({"path":"fast/x","bytes":12,"sha256":"ab"})"));
    // A missing member and a member of the wrong type give different JSON errors. The text "12" is
    // not converted into the number 12.
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"x","bytes":12})").get<Assets::File>(),
                 nlohmann::json::out_of_range);
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"x","bytes":"12","sha256":"ab"})").get<Assets::File>(),
                 nlohmann::json::type_error);
}

TEST(KokoroAneV3AssetRecords, TreeFilesLeaveAbsentMembersOut) {
    // The input carries more than the record keeps: of "lfs" just the digest survives, and
    // "xetHash" is dropped. The encoded form below is therefore smaller than what was read.
    const auto full = nlohmann::json::parse(
        R"({"type":"file","path":"ANE/a","size":3,"oid":"o","lfs":{"oid":"s","size":3,"pointerSize":130},"xetHash":"h"})");
    const auto entry = full.get<Assets::TreeFile>();
    EXPECT_EQ(entry, (Assets::TreeFile{"file", "ANE/a", 3, "o", Assets::TreeFile::LFS{"s"}}));
    EXPECT_EQ(nlohmann::json(entry),
              nlohmann::json::parse(R"({"type":"file","path":"ANE/a","size":3,"oid":"o","lfs":{"oid":"s"}})"));

    // Absent members become empty optionals and are left out again on encoding instead of being
    // written as null, so a directory entry comes back exactly as it was.
    const auto folder = nlohmann::json::parse(R"({"type":"directory","path":"ANE"})").get<Assets::TreeFile>();
    EXPECT_EQ(folder, (Assets::TreeFile{"directory", "ANE", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(nlohmann::json(folder), nlohmann::json::parse(R"({"type":"directory","path":"ANE"})"));
    // A list survives encoding and decoding unchanged.
    const std::vector<Assets::TreeFile> list{entry, folder};
    EXPECT_EQ(nlohmann::json(list).get<std::vector<Assets::TreeFile>>(), list);

    // "type" and "path" are what a directory entry still has, and "type" may not be missing. An
    // "lfs" object without its digest is an error too, and is not treated as an absent "lfs".
    EXPECT_THROW(nlohmann::json::parse(R"({"path":"ANE"})").get<Assets::TreeFile>(), nlohmann::json::out_of_range);
    EXPECT_THROW(nlohmann::json::parse(R"({"type":"file","path":"a","lfs":{}})").get<Assets::TreeFile>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"type":"file","path":"a","size":"3"})").get<Assets::TreeFile>(),
                 nlohmann::json::type_error);
}

TEST(KokoroAneV3AssetMatching, AFileMatchesByExactSizeAndLowercaseDigest) {
    // The length is given because the text holds a NUL: 7 letters, the NUL and two more bytes make
    // 10. Without it the string would end after "weights".
    const std::string bytes("weights\0\x01\x02", 10);
    const std::string digest = v3Sha256sum(bytes);
    // Stops here if the tool is not installed or prints something else, since every case below
    // would then compare against rubbish.
    ASSERT_EQ(digest.size(), 64u);
    struct Case {
        const char* name;
        Assets::File file;
        bool matches;
    };
    // The path "w" names no real file and does not matter: size and digest decide. Each refused
    // case differs from the exact one in a single respect, so a failure points to one rule.
    const Case cases[] = {
        {"exact", {"w", 10, digest}, true},
        {"upper-case digits", {"w", 10, v3Upper(digest)}, false},
        {"one byte short", {"w", 9, digest}, false},
        {"one byte more", {"w", 11, digest}, false},
        {"other digest", {"w", 10, v3Sha256sum("other")}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Assets::matches(bytes, c.file), c.matches) << c.name;
}

TEST(KokoroAneV3AssetMatching, ATreeEntryMatchesByLfsDigestElseByGitBlobId) {
    // The bytes are 5 letters, a NUL, 3 letters and 3000 more characters, 3009 in all, so a digest
    // that stopped at the NUL would be noticed.
    const std::string bytes(std::string("model\0mil", 9) + std::string(3000, 'x'));
    const std::string sha = v3Sha256sum(bytes);
    const std::string blob = v3GitBlobId(bytes);
    ASSERT_EQ(blob.size(), 40u);
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    using LFS = Assets::TreeFile::LFS;
    struct Case {
        const char* name;
        Assets::TreeFile entry;
        bool matches;
    };
    // An LFS digest takes over completely when present: a wrong oid beside it does no harm, and a
    // right oid does not rescue a wrong LFS digest. The oid is consulted only without one, and
    // then as a git blob id, so a SHA-256 in its place fails. A missing size refuses the entry
    // even when both digests are right.
    const Case cases[] = {
        {"lfs digest, no oid", {"file", "p", size, std::nullopt, LFS{sha}}, true},
        {"lfs digest with a wrong oid", {"file", "p", size, std::string(40, '0'), LFS{sha}}, true},
        {"wrong lfs digest with a right oid", {"file", "p", size, blob, LFS{v3Sha256sum("x")}}, false},
        {"lfs digest in upper case", {"file", "p", size, std::nullopt, LFS{v3Upper(sha)}}, false},
        {"blob id", {"file", "p", size, blob, std::nullopt}, true},
        {"blob id in upper case", {"file", "p", size, v3Upper(blob), std::nullopt}, false},
        {"sha-256 where the blob id belongs", {"file", "p", size, sha, std::nullopt}, false},
        {"no size", {"file", "p", std::nullopt, blob, LFS{sha}}, false},
        {"wrong size", {"file", "p", size + 1, blob, std::nullopt}, false},
        {"no digest at all", {"file", "p", size, std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Assets::matches(bytes, c.entry), c.matches) << c.name;

    // Size 0 is a known size and must not be mistaken for an absent one, so the empty file still
    // goes on to the digest comparison.
    const Assets::TreeFile empty{"file", "e", 0, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", std::nullopt};
    EXPECT_TRUE(Assets::matches("", empty));
    EXPECT_EQ(v3GitBlobId(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

TEST(KokoroAneV3AssetMatching, DigestsAreWrittenInLowercasePairsAndHashedInOneUpdate) {
    // The bytes 0x00 and 0x0f would lose a digit if each were not padded to two, and 0xff would
    // grow if it were sign-extended. Five bytes must give ten digits.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(Assets::hexString(bytes), "000fa0ff5c");
    EXPECT_EQ(Assets::hexString(std::span<const std::uint8_t>()), "");

    // Three routes to the digest of the same 100000 characters must agree: the incremental hasher
    // fed by update, the external tool and the one-shot function.
    const std::string text(100000, 'q');
    platform::DigestHasher hasher(platform::DigestKind::sha256);
    Assets::update(hasher, text);
    const std::string digest = Assets::hexString(hasher.finish());
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest, v3Sha256sum(text));
    EXPECT_EQ(Assets::hexString(platform::sha256(text)), digest);
}

// --- Voices ---------------------------------------------------------------------------------

TEST(KokoroAneV3Voices, NamesMustStartWithAPrefixOfTheVariantAndUseVoiceCharacters) {
    struct Case {
        const char* name;
        KokoroAneVariant variant;
        const char* error;  // null: accepted
    };
    // A name needs a prefix of its own variant, and from there on lower-case letters, digits and
    // underscores. The name becomes part of file paths and remote paths, so "af_../x" must fail
    // although its prefix is right. The accented letter arrives as two UTF-8 bytes, neither of
    // which is allowed. Spanish and French have a message of their own, whatever the name.
    const Case cases[] = {
        {"af_heart", KokoroAneVariant::english, nullptr},
        {"am_adam", KokoroAneVariant::english, nullptr},
        {"bf_emma", KokoroAneVariant::english, nullptr},
        {"bm_george2", KokoroAneVariant::english, nullptr},
        {"zf_001", KokoroAneVariant::mandarin, nullptr},
        {"zm_yunxi", KokoroAneVariant::mandarin, nullptr},
        {"jf_alpha", KokoroAneVariant::japanese, nullptr},
        {"jm_kumo", KokoroAneVariant::japanese, nullptr},
        {"af_Heart", KokoroAneVariant::english, "Voice 'af_Heart' does not belong to english"},
        {"af_heart-2", KokoroAneVariant::english, "Voice 'af_heart-2' does not belong to english"},
        {"af_h\xc3\xa9", KokoroAneVariant::english, "Voice 'af_h\xc3\xa9' does not belong to english"},
        {"af_../x", KokoroAneVariant::english, "Voice 'af_../x' does not belong to english"},
        {"zf_001", KokoroAneVariant::english, "Voice 'zf_001' does not belong to english"},
        {"af_heart", KokoroAneVariant::japanese, "Voice 'af_heart' does not belong to japanese"},
        {"jf_alpha", KokoroAneVariant::mandarin, "Voice 'jf_alpha' does not belong to mandarin"},
        {"AF_heart", KokoroAneVariant::english, "Voice 'AF_heart' does not belong to english"},
        {"", KokoroAneVariant::english, "Voice '' does not belong to english"},
        {"ef_dora", KokoroAneVariant::spanish, "Unsupported ANE-v3 language"},
        {"ff_siwis", KokoroAneVariant::french, "Unsupported ANE-v3 language"},
    };
    for (const Case& c : cases) {
        if (c.error == nullptr) {
            EXPECT_NO_THROW(Assets::validateVoiceName(c.name, c.variant)) << c.name;
            continue;
        }
        const auto error = thrownBy<KokoroAneError>([&] { Assets::validateVoiceName(c.name, c.variant); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack) << c.name;
        EXPECT_EQ(error.message(), c.error) << c.name;
    }
    // A variant without voices gives an empty list here; the error comes from validateVoiceName
    // alone.
    EXPECT_TRUE(Assets::voicePrefixes(KokoroAneVariant::spanish).empty());
    EXPECT_EQ(Assets::voicePrefixes(KokoroAneVariant::english),
              (std::vector<std::string_view>{"af_", "am_", "bf_", "bm_"}));
}

TEST(KokoroAneV3Voices, NonVoiceCharactersAreAnyOtherByte) {
    // Empty text holds no offending character. That it is no voice name either is decided by the
    // prefix check.
    for (const char* clean : {"", "abc_019", "_", "zz9"}) EXPECT_FALSE(Assets::containsNonVoiceCharacter(clean)) << clean;
    // The single characters sit directly beside the allowed or upper-case ranges in ASCII: "`" and
    // "{" around a to z, "/" and ":" around 0 to 9, "@" and "[" around A to Z. A range that is off
    // by one shows up here.
    for (const char* other : {"A", "a-b", "a b", "a.b", "a/b", "\xc3\xa9", "a\x7f", "`", "{", "@", "[", ":", "/"}) {
        EXPECT_TRUE(Assets::containsNonVoiceCharacter(other)) << other;
    }
    // The explicit length keeps the NUL inside the view; as a C string the text would end after
    // "a" and pass.
    EXPECT_TRUE(Assets::containsNonVoiceCharacter(std::string_view("a\0b", 3)));
}

// The value of row r, column c of the test voice: finite, distinct, some negative.
float v3VoiceValue(std::size_t row, std::size_t column) {
    // Rows and columns have different steps, so a transposed layout shows: row 1, column 0 gives
    // about 0.0635, while row 0, column 1 gives -0.1875.
    return static_cast<float>(row) * 0.001f - static_cast<float>(column) * 0.25f + 0.0625f;
}

// The binary pack, byte by byte little-endian, built without the code under test.
std::string v3VoiceBytes() {
    std::string bytes;
    for (std::size_t row = 0; row < 510; ++row) {
        for (std::size_t column = 0; column < 256; ++column) {
            const float value = v3VoiceValue(row, column);
            std::uint32_t bits = 0;
            // Copying the bytes is the defined way to read the bit pattern of a float. Shifting it
            // out from the low end then gives the same order on any host: 0.0625 is 0x3d800000 and
            // is written as 00 00 80 3d.
            std::memcpy(&bits, &value, 4);
            for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xff);
        }
    }
    return bytes;
}

// Overwrites one float of a finished pack with a raw bit pattern, lowest byte first. The word must
// lie inside the string, which is not checked.
void v3PutWord(std::string& bytes, std::size_t word, std::uint32_t bits) {
    for (int i = 0; i < 4; ++i) bytes[word * 4 + i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

TEST(KokoroAneV3Voices, VoiceDataIsExactlySizedAndFinite) {
    const std::string valid = v3VoiceBytes();
    // 510 rows times 256 values times 4 bytes.
    ASSERT_EQ(valid.size(), 522240u);
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    std::vector<Case> cases;
    cases.push_back({"finite", valid, true});
    // Whole floats, all finite, but one too few: the size has to be exact and not merely a
    // multiple of 4.
    cases.push_back({"4 bytes fewer", valid.substr(0, valid.size() - 4), false});
    cases.push_back({"one byte more", valid + '\0', false});
    cases.push_back({"empty", "", false});
    // Zero is a finite value, so a pack of nothing but zero bytes is accepted.
    cases.push_back({"all zero", std::string(522240, '\0'), true});
    const std::pair<const char*, std::uint32_t> specials[] = {
        {"quiet NaN", 0x7fc00000u}, {"signalling NaN", 0x7f800001u}, {"infinity", 0x7f800000u},
        {"negative infinity", 0xff800000u}, {"largest finite", 0x7f7fffffu}, {"smallest subnormal", 0x00000001u}};
    for (const auto& special : specials) {
        // The first float, one in the middle and the last (510 * 256 - 1 = 130559), so a scan that
        // starts late or stops early is caught.
        for (std::size_t word : {std::size_t{0}, std::size_t{77777}, std::size_t{130559}}) {
            std::string bytes = valid;
            v3PutWord(bytes, word, special.second);
            // A binary32 value is infinite or NaN exactly when its eight exponent bits are all
            // ones. For 0x7f7fffff the mask leaves 0x7f000000, so the largest finite value still
            // counts as valid.
            const bool finite = (special.second & 0x7f800000u) != 0x7f800000u;
            cases.push_back({special.first, std::move(bytes), finite});
        }
    }
    for (const Case& c : cases) EXPECT_EQ(Assets::isValidVoiceData(c.bytes), c.valid) << c.name;
}

// The JSON text of row r (0-based) of the test voice, written with enough digits to round-trip.
const std::string& v3VoiceRowText(std::size_t row) {
    // All 510 texts are made on the first call and kept, because many cases below build whole
    // voices from them. The returned reference stays valid for the rest of the run.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (std::size_t r = 0; r < 510; ++r) {
            std::string text = "[";
            char buffer[32];
            for (std::size_t column = 0; column < 256; ++column) {
                // Nine significant digits are enough to identify any binary32 value, which is what
                // lets the converted voice be compared byte for byte.
                std::snprintf(buffer, sizeof buffer, "%s%.9g", column ? "," : "", double(v3VoiceValue(r, column)));
                text += buffer;
            }
            all.push_back(text + "]");
        }
        return all;
    }();
    return texts[row];
}

// A JSON voice with the members "1" to `rows`, the values of `members` replacing or adding
// members (an empty value drops the member).
std::string v3VoiceJSON(std::size_t rows = 510, const std::map<std::string, std::string>& members = {}) {
    std::string text = "{";
    auto add = [&text](const std::string& name, const std::string& value) {
        if (value.empty()) return;
        // The text starts as "{", so a length above 1 means that a member is already there and a
        // comma is due. Dropped members return earlier and leave no stray comma.
        if (text.size() > 1) text += ",";
        text += "\"" + name + "\":" + value;
    };
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string name = std::to_string(row + 1);
        // A replacement takes the place of the generated row, so the name does not appear twice in
        // the object.
        const auto replaced = members.find(name);
        add(name, replaced == members.end() ? v3VoiceRowText(row) : replaced->second);
    }
    for (const auto& member : members) {
        // The second pass adds what the first did not cover. The test for digits comes first, so
        // stoul never sees text it cannot convert. With 510 rows, "511" and "style" are added
        // here, while "37" was already written above.
        const bool isRow = member.first.find_first_not_of("0123456789") == std::string::npos &&
                           !member.first.empty() && std::stoul(member.first) >= 1 && std::stoul(member.first) <= rows;
        if (!isRow) add(member.first, member.second);
    }
    return text + "}";
}

// Row r of the test voice with `count` values, the one at `at` written as `value`.
std::string v3RowWith(std::size_t row, std::size_t count, std::size_t at = 999, const std::string& value = {}) {
    // With the default position of 999 no value is replaced, as the rows made here are far
    // shorter. The row is 0-based, so row 36 belongs to the member "37". A column past 255 starts
    // again at column 0, which supplies the extra value of a row that is too long.
    std::string text = "[";
    char buffer[32];
    for (std::size_t column = 0; column < count; ++column) {
        std::snprintf(buffer, sizeof buffer, "%.9g", double(v3VoiceValue(row, column % 256)));
        text += (column ? "," : "") + (column == at ? value : std::string(buffer));
    }
    return text + "]";
}

TEST(KokoroAneV3Voices, AJsonVoiceConvertsToTheBinaryForm) {
    // Members that are no row from 1 to 510 may be present and do not reach the result, as long as
    // they decode as lists of numbers.
    const std::string binary = Assets::voiceBinary(v3VoiceJSON(510, {{"511", "[1.0]"}, {"style", "[]"}}));
    EXPECT_EQ(binary, v3VoiceBytes());
    EXPECT_TRUE(Assets::isValidVoiceData(binary));
}

TEST(KokoroAneV3Voices, BadRowsAreNamed) {
    struct Case {
        const char* name;
        std::string json;
        const char* error;
    };
    // Rows are checked in numeric order and the first bad one is named. The voice of three rows
    // lacks rows 4 to 510 too, yet its row 1 with 257 values is reported; with rows 3 and 9 both
    // dropped, row 3 is. A missing row and one of the wrong length give the same message.
    const Case cases[] = {
        {"255 values", v3VoiceJSON(510, {{"37", v3RowWith(36, 255)}}), "Invalid English voice row 37"},
        {"257 values", v3VoiceJSON(3, {{"1", v3RowWith(0, 257)}}), "Invalid English voice row 1"},
        {"missing last", v3VoiceJSON(509), "Invalid English voice row 510"},
        {"empty", v3VoiceJSON(200, {{"200", "[]"}}), "Invalid English voice row 200"},
        {"first bad row wins", v3VoiceJSON(12, {{"9", ""}, {"3", ""}}), "Invalid English voice row 3"},
        {"no rows", "{}", "Invalid English voice row 1"},
    };
    for (const Case& c : cases) {
        const auto error = thrownBy<KokoroAneError>([&] { Assets::voiceBinary(c.json); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack) << c.name;
        EXPECT_EQ(error.message(), c.error) << c.name;
    }
}

TEST(KokoroAneV3Voices, DocumentsOfAnotherShapeFailWithTheJsonError) {
    // Every member is decoded before any row is looked at: a bad extra member fails even when
    // the rows are short.
    const std::pair<const char*, std::string> typeErrors[] = {
        {"array document", "[[1,2]]"},
        {"number document", "3"},
        {"member not an array", v3VoiceJSON(2, {{"extra", "\"text\""}})},
        {"object in place of a row", v3VoiceJSON(2, {{"1", "{}"}})},
        {"string in a row", v3VoiceJSON(2, {{"2", v3RowWith(1, 256, 0, "\"1\"")}})},
        {"null in a row", v3VoiceJSON(2, {{"2", v3RowWith(1, 256, 3, "null")}})},
        {"beyond binary32", v3VoiceJSON(2, {{"2", v3RowWith(1, 256, 3, "3.5e38")}})},
        {"halfway to 2^128", v3VoiceJSON(2, {{"2", v3RowWith(1, 256, 3, "340282356779733661637539395458142568448")}})},
        {"beyond binary32, negative, in an extra member", v3VoiceJSON(510, {{"600", "[-1e39]"}})},
    };
    for (const auto& typeError : typeErrors) {
        EXPECT_THROW(Assets::voiceBinary(typeError.second), nlohmann::json::type_error) << typeError.first;
    }
    // Text that breaks off is no JSON at all and gives a different error from a document of the
    // wrong shape.
    EXPECT_THROW(Assets::voiceBinary("{\"1\": [1,"), nlohmann::json::parse_error);
    // The largest binary32 as nine digits write it (a little above it), exactly and just below
    // halfway to 2^128 all read back as that float.
    const std::string binary = Assets::voiceBinary(v3VoiceJSON(
        510, {{"5", v3RowWith(4, 256, 3, "3.40282347e+38")},
              {"6", v3RowWith(5, 256, 3, "-340282346638528859811704183484516925440")},
              {"7", v3RowWith(6, 256, 3, "3.4028235677973362e+38")}}));
    for (std::size_t row : {4, 5, 6}) {
        float value = 0;
        // Members "5" to "7" are rows 4 to 6 counted from zero. The value for row 4 starts at byte
        // (4 * 256 + 3) * 4 = 4108.
        std::memcpy(&value, binary.data() + (row * 256 + 3) * 4, 4);
        EXPECT_EQ(value, row == 5 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max()) << row;
    }
}

}  // namespace
}  // namespace coravox
