/*
 * Runs the downloader's functions against a loopback hub and a temporary folder, then compares the
 * files on disk, the requests the hub recorded, the errors thrown and the captured log lines. One
 * fixture covers the shared G2P files, the other the stage models, voice packs, language tables
 * and lexicons. A test seeds the hub, the cache folder or both, calls a function, and often calls
 * it again to show that cached files cost no request. The request records grow through a test, so
 * later checks either subtract a count taken earlier or expect the whole list so far.
 */
#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/hub_path.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/kokoro_ane_voice_pack.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// The downloader forms its own requests, so files must be published under exactly this id or the
// hub answers that it has none.
constexpr std::string_view kKokoroG2PRepo = "Quarnel/kokoro-82m-coreml";
// What a multilingual bundle consists of on this hub. The completeness test later deletes one of
// these parts, the weights, and expects the bundle to be fetched again.
const std::vector<std::string> kG2PBundleParts = {"coremldata.bin", "model.mil", "metadata.json", "weights/weight.bin",
                                               "analytics/coremldata.bin"};

// The Kokoro repository on a hub at 127.0.0.1 with the English and multilingual G2P files and a
// voice model the G2P downloads must leave alone.
class KokoroG2PAssetsTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // The hub is filled before each test body runs, while the local folder starts empty, so
    // whatever a test finds on disk was put there by the call under test or by the test itself.
    KokoroG2PAssetsTest() {
        publish("g2p_vocab.json", R"({"grapheme_to_id":{},"id_to_phoneme":{}})");
        // One part is enough for the two English bundles: with just this file in each, the
        // repeated call in the first test already counts them as present. The multilingual bundles
        // below need all their parts.
        publish("G2PEncoder.mlmodelc/coremldata.bin", "encoder");
        publish("G2PDecoder.mlmodelc/coremldata.bin", "decoder");
        // A decoy: the English test expects no "ANE" folder afterwards, which would prove nothing
        // if the hub had no such file to offer.
        publish("ANE/KokoroAlbert.mlmodelc/coremldata.bin", "albert");
        for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}) {
            // The content is the bundle name followed by the part name, for example
            // "MultilingualG2PEncoder.mlmodelcmodel.mil", so a part stored under the wrong bundle
            // or the wrong name shows up as a content mismatch.
            for (const std::string& part : kG2PBundleParts) publish(std::string(bundle) + "/" + part, bundle + part);
        }
    }

    // The path is relative to the repository root, and "main" must match the revision the
    // downloader asks for.
    void publish(const std::string& path, const std::string& content) {
        hub.addFile(kKokoroG2PRepo, "main", testsupport::HubFile::of(path, content));
    }
    // The tests of this fixture hand temp.path() over as the models folder itself, so "kokoro"
    // sits directly in it with no "Models" level between.
    fs::path kokoro() const { return temp.path() / "kokoro"; }
    // The repository paths the hub was asked for, in order.
    std::vector<std::string> fetched() const { return fetchedPaths(); }

    // GoogleTest builds a new fixture object for each test, so no cached file carries over from
    // one test to the next.
    testsupport::TempDir temp;
};

TEST_F(KokoroG2PAssetsTest, MissingEnglishFilesAreFetchedIntoTheKokoroFolderOnce) {
    // The tap has to exist before the call, as it is what collects the log lines compared further
    // down.
    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context);
    EXPECT_TRUE(fs::exists(kokoro() / "g2p_vocab.json"));
    EXPECT_EQ(testsupport::readFile(kokoro() / "G2PEncoder.mlmodelc" / "coremldata.bin"), "encoder");
    EXPECT_EQ(testsupport::readFile(kokoro() / "G2PDecoder.mlmodelc" / "coremldata.bin"), "decoder");
    // The download is limited to the English G2P files: neither the voice model nor the
    // multilingual bundles, all of them on the hub, may arrive with it.
    EXPECT_FALSE(fs::exists(kokoro() / "ANE"));
    EXPECT_FALSE(fs::exists(kokoro() / "MultilingualG2PEncoder.mlmodelc"));
    // Only the first info line is pinned; the hub layer or the downloader may log more after it
    // without failing the test.
    EXPECT_EQ(tap.messages(AppLogger::Level::info).front(), "Downloading shared kokoro G2P assets from HuggingFace...");

    // Everything present: the hub is not asked again.
    const std::size_t requests = hub.hubRequests().size() + hub.fileRequests().size();
    // Listings and file transfers are counted together, so even a call that merely lists the
    // repository and then fetches nothing would be noticed.
    KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context);
    EXPECT_EQ(hub.hubRequests().size() + hub.fileRequests().size(), requests);

    // One file gone: the download runs again and brings it back.
    fs::remove(kokoro() / "g2p_vocab.json");
    // Both bundles are still in place here, so a single missing name is enough to start the
    // download.
    KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context);
    EXPECT_TRUE(fs::exists(kokoro() / "g2p_vocab.json"));
}

TEST_F(KokoroG2PAssetsTest, WithoutADirectoryTheSpeechCacheModelsFolderIsUsed) {
    // The default cache folder is derived from HOME, so the variable must point into the temp
    // folder before the call; otherwise the test would write into the real home directory.
    testsupport::ScopedEnvironmentVariable home("HOME", temp.path().string());
    KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt, {}, context);
    // The full default path is spelled out instead of being taken from modelsFolder, so that the
    // next line checks that function and the one after it checks that the download went to the
    // same place.
    const fs::path models = temp.path() / ".cache" / "coravox" / "Models";
    EXPECT_EQ(KokoroAneResourceDownloader::modelsFolder(std::nullopt), models);
    EXPECT_TRUE(fs::exists(models / "kokoro" / "G2PDecoder.mlmodelc" / "coremldata.bin"));
}

TEST_F(KokoroG2PAssetsTest, AHubFailureIsThrown) {
    // Arms a 404 page for the vocabulary request; the file itself stays published, so the failure
    // comes from the reply and not from a gap in the repository.
    hub.failNext("g2p_vocab.json", testsupport::LoopbackModelHub::htmlPage(404));
    const auto error = testsupport::thrownBy<DownloadError>(
        [&] { KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context); });
    // The error text is streamed into the assertion so that a failure of another kind shows what
    // was really thrown.
    EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed) << error.what();
    // A failed transfer must not leave a file under the final name, since the next call would take
    // it as present.
    EXPECT_FALSE(fs::exists(kokoro() / "g2p_vocab.json"));

    // The multilingual bundles likewise.
    hub.failNext("MultilingualG2PDecoder.mlmodelc/model.mil", testsupport::LoopbackModelHub::htmlPage(404));
    // The decoder bundle comes first, as the log line in the next test also shows. Its failure
    // ends the call, which is why the encoder folder must not exist afterwards.
    EXPECT_THROW(KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context), DownloadError);
    EXPECT_FALSE(fs::exists(kokoro() / "MultilingualG2PEncoder.mlmodelc"));
}

TEST_F(KokoroG2PAssetsTest, MultilingualBundlesAreFetchedUntilComplete) {
    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    // Starts from an empty folder, so both bundles count as incomplete and are brought down in one
    // call.
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context);
    for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}) {
        for (const std::string& part : kG2PBundleParts) {
            EXPECT_EQ(testsupport::readFile(kokoro() / bundle / part), bundle + part) << bundle << "/" << part;
        }
    }
    // The reverse of the check in the English test: fetching the multilingual bundles leaves the
    // English files on the hub.
    EXPECT_FALSE(fs::exists(kokoro() / "g2p_vocab.json"));
    // Pins the order as well as the wording, because the decoder is announced before the encoder.
    EXPECT_EQ(tap.messages(AppLogger::Level::info).front(),
              "Downloading MultilingualG2PDecoder.mlmodelc from HuggingFace...");

    // Complete bundles are left alone; a bundle that lost one part is fetched again, alone.
    const std::size_t before = fetched().size();
    // The first pass of the repeated call: `before` stays the mark for both this check and the
    // slice examined after the damage below.
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context);
    EXPECT_EQ(fetched().size(), before);

    // The folder and its other four parts remain, so a check that only asked whether the bundle
    // folder exists would miss this.
    fs::remove(kokoro() / "MultilingualG2PEncoder.mlmodelc" / "weights" / "weight.bin");
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context);
    EXPECT_TRUE(fs::exists(kokoro() / "MultilingualG2PEncoder.mlmodelc" / "weights" / "weight.bin"));
    const std::vector<std::string> paths = fetched();
    // Starts at `before` to skip the initial download; each later path must lie below the
    // encoder's folder, which shows that the intact decoder was not fetched again.
    for (std::size_t i = before; i < paths.size(); ++i) {
        EXPECT_TRUE(paths[i].starts_with("MultilingualG2PEncoder.mlmodelc/")) << paths[i];
    }
    // Without this line the loop above would also pass when nothing at all was fetched.
    EXPECT_GT(paths.size(), before);
}

}  // namespace
}  // namespace coravox

namespace coravox {
namespace resource_downloader_test {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;
using testsupport::HubFile;
using testsupport::LoopbackModelHub;
using testsupport::thrownBy;

// Same repository id as in the G2P tests above, declared again because this namespace does not see
// that constant. It also appears literally in the expected log lines, so those must change with
// it.
constexpr std::string_view kRepo = "Quarnel/kokoro-82m-coreml";
// The exact size of a binary voice pack: 510 rows of 256 four-byte floats, 510 * 256 * 4 = 522240
// bytes, which the log reports as 510 KB.
constexpr std::size_t kVoiceBytes = 522240;

// Repeatable filler bytes. Seed 3, used for the valid packs, gives 3, 34, 65, 96 and so on. Read
// as little-endian floats, the top byte of each value is then a multiple of 4, so never 0x7F or
// 0xFF, and no value is infinite or NaN. Another seed or factor may break that, and the pack would
// fail the finite check.
std::string bytePattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return bytes;
}

// Overwrites four bytes in place, lowest byte first: 102 becomes 0x66, 0, 0, 0. The string must
// already hold at least at + 4 bytes, because nothing here makes it longer.
void putU32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The smallest files the MeCab checks accept: a dictionary of one darts unit, one token and one
// feature byte; one character category; a 1×1 matrix.
std::string validDictionary() {
    // A 72-byte head, then 8 bytes for the darts unit, 16 for the token and 1 for the feature: 97
    // bytes in all, zero unless set below.
    std::string out(72 + 8 + 16 + 1, '\0');
    putU32(out, 4, 102);
    putU32(out, 12, 1);
    putU32(out, 16, 1);
    putU32(out, 20, 1);
    // This word and the two after it give the byte sizes of the sections behind the head: 8, 16
    // and 1. They have to add up with the 72 bytes of the head to the length of the string, so
    // change them together with the allocation above.
    putU32(out, 24, 8);
    putU32(out, 28, 16);
    putU32(out, 32, 1);
    return out;
}
std::string validCharTable() {
    // A four-byte count, one 32-byte category and 65535 four-byte entries: 4 + 32 + 262140 =
    // 262176 bytes. The count written next must agree with the number of 32-byte slots.
    std::string out(4 + 32 + 4 * 65535, '\0');
    putU32(out, 0, 1);
    return out;
}
// The explicit length is needed because the literal contains zero bytes; built from the pointer
// alone, the string would end after its first byte. The six bytes are three little-endian 16-bit
// values: 1, 1 and the single cell, 7.
std::string validMatrix() { return std::string("\x01\x00\x01\x00\x07\x00", 6); }

// A JSON voice pack: members "1" … "510", 256 small numbers each.
std::string jsonVoicePack() {
    nlohmann::json pack = nlohmann::json::object();
    // Member names count from 1, so the loop includes its upper bound; starting at 0 would leave
    // out "510".
    for (int row = 1; row <= KokoroAneConstants::voicePackRows; ++row) {
        nlohmann::json values = nlohmann::json::array();
        for (int column = 0; column < KokoroAneConstants::voicePackCols; ++column) {
            // Gives values from -1.0 to 1.0 in steps of 0.25. Row 1, column 0 is 7 % 9 = 7, so
            // 0.75; row 1, column 2 is 9 % 9 = 0, so -1.0. All are exact in binary, so the
            // conversion to floats loses nothing.
            values.push_back(static_cast<double>((row * 7 + column) % 9) * 0.25 - 1.0);
        }
        pack[std::to_string(row)] = std::move(values);
    }
    return pack.dump();
}

// The offline switch for one test.
struct ScopedOffline {
    // The switch lives in ModelHub and not in this object, so it would outlast a test that left it
    // on. Tying it to a scope ends offline mode also when an exception leaves the test.
    ScopedOffline() { ModelHub::setOfflineMode(true); }
    // Switches offline mode off instead of restoring an earlier state, so two of these must not be
    // nested: the inner one would end offline mode for the outer one too.
    ~ScopedOffline() { ModelHub::setOfflineMode(false); }
};

// A temp models folder and the Kokoro repository on a hub at 127.0.0.1.
class KokoroResourceDownloaderTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Unlike the G2P fixture, this one keeps the models folder one level below the temp folder,
    // which leaves room to notice files that land beside it.
    fs::path models() const { return temp.path() / "Models"; }
    // The folder includes the variant's sub-folder: for Mandarin it ends in
    // "kokoro-82m-coreml/ANE-zh". It is computed only; a test that needs it on disk has to write
    // into it.
    fs::path repoFolder(KokoroAneVariant variant) const { return models() / folderName(repo(variant)); }

    // Paths are those of the repository, so they carry the variant's prefix such as "ANE/" or
    // "ANE-zh/", while the local repository folder already ends in it.
    void publish(const std::string& path, const std::string& content) {
        hub.addFile(kRepo, "main", HubFile::of(path, content));
    }
    // Every request either server got.
    std::size_t traffic() const { return hub.hubRequests().size() + hub.contentRequests().size(); }
    // The repository paths of the file requests, in order.
    std::vector<std::string> fetched() const { return fetchedPaths(); }

    // Spanish and French share the English set and take the default branch, as does a variant
    // added later without a case of its own.
    static ModelNames::NameSet requiredNames(KokoroAneVariant variant) {
        switch (variant) {
            case KokoroAneVariant::mandarin: return ModelNames::KokoroAne::requiredModelsZh();
            case KokoroAneVariant::japanese: return ModelNames::KokoroAne::requiredModelsJa();
            default: return ModelNames::KokoroAne::requiredModels();
        }
    }

    // Flexible stage bundles (so the migration leaves them), the other names as small files, and
    // the g2pW bundle as a whole compiled bundle.
    static void writeCompleteFolder(const fs::path& folder, KokoroAneVariant variant) {
        for (const std::string& name : requiredNames(variant)) {
            // Has to be asked before the suffix test: stage bundle names such as
            // "KokoroAlbert.mlmodelc" end the same way, and would otherwise be written as plain
            // compiled bundles without the flexible form.
            if (ModelNames::KokoroAne::requiredCoreMLModels().contains(name)) {
                kokorotest::writeStageBundle(folder, name, true);
            } else if (name.ends_with(".mlmodelc")) {
                testsupport::writeCompiledBundle(folder / name, "cached " + name);
            } else {
                // The "cached " prefix lets a test tell a local file from the hub's copy, which
                // holds "hub vocab" or "hub heart" instead.
                testsupport::writeFile(folder / name, "cached " + name);
            }
        }
    }

    // The English repository on the hub, complete.
    void publishEnglishRepository() {
        // Published in the flexible form, like the cached bundles, so a freshly downloaded bundle
        // does not count as outdated on the next call.
        for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
            kokorotest::publishStageBundle(hub, "ANE", name, true);
        }
        publish("ANE/vocab.json", "hub vocab");
        publish("ANE/af_heart.bin", "hub heart");
    }

    testsupport::TempDir temp;
};

TEST_F(KokoroResourceDownloaderTest, ACompleteCacheIsAHitWithoutAnyRequest) {
    struct Case {
        KokoroAneVariant variant;
        fs::path directory;  // given as is: nothing is appended to it
    };
    // Mandarin gets a folder not called "Models" to show that a given directory is used exactly as
    // passed, which the check after the loop confirms.
    const Case cases[] = {
        {KokoroAneVariant::english, temp.path() / "Models"},
        {KokoroAneVariant::mandarin, temp.path() / "elsewhere"},
        {KokoroAneVariant::japanese, temp.path() / "Models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.variant)));
        const fs::path folder = c.directory / folderName(repo(c.variant));
        writeCompleteFolder(folder, c.variant);
        ScopedAppLogTap tap("KokoroAneResourceDownloader");
        EXPECT_EQ(KokoroAneResourceDownloader::ensureModels(c.variant, c.directory, {}, context), folder);
        // The whole list is compared, so one extra line, for instance an announced download, fails
        // the case.
        EXPECT_EQ(tap.messages(Level::info),
                  std::vector<std::string>{"Kokoro models (" + std::string(rawValue(c.variant)) +
                                           ") found in cache at " + folder.string()});
        // The count is not reset between cases, so zero here covers all variants handled so far.
        EXPECT_EQ(traffic(), 0u);
    }
    EXPECT_FALSE(fs::exists(temp.path() / "elsewhere" / "Models"));

    // An empty g2pW bundle folder is no cached bundle: offline, the download it needs is refused.
    const fs::path g2pw = temp.path() / "elsewhere" / "kokoro-82m-coreml" / "ANE-zh" / "g2pw" / "g2pw.mlmodelc";
    // Removing and recreating the folder leaves the name in place with nothing in it, the case
    // that a bare existence check would accept.
    fs::remove_all(g2pw);
    fs::create_directories(g2pw);
    // Offline, a needed download shows up as a networkDisabled error instead of as a request,
    // which proves that ensureModels did not treat the empty bundle as cached.
    ScopedOffline offline;
    const auto error = testsupport::thrownBy<DownloadError>([&] {
        KokoroAneResourceDownloader::ensureModels(KokoroAneVariant::mandarin, temp.path() / "elsewhere", {}, context);
    });
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_TRUE(fs::is_empty(g2pw));
}

// A stage bundle cut short, with its weights on their way or not yet begun, is fetched again.
TEST_F(KokoroResourceDownloaderTest, ABundleWithoutItsWholeWeightsIsDownloadedAgain) {
    publishEnglishRepository();
    // Gives the weights a content that the locally written bundle does not have, so the final
    // comparison shows where the file came from.
    hub.changeFile(kRepo, "main", HubFile::of("ANE/KokoroAlbert.mlmodelc/weights/weight.bin", "hub weights"));
    const fs::path folder = repoFolder(KokoroAneVariant::english);
    const fs::path weights = folder / "KokoroAlbert.mlmodelc" / "weights" / "weight.bin";
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "a partial weight file" : "no weight file yet");
        // Rebuilds the folder in each pass, since the first pass leaves the hub's weights behind
        // and the second needs a bundle with its other parts in place.
        writeCompleteFolder(folder, KokoroAneVariant::english);
        fs::remove(weights);
        // "hub" is the beginning of "hub weights", as after a transfer that stopped at three
        // bytes. Resuming it and starting over therefore both end in the same file.
        if (partial) testsupport::writeFile(fs::path(weights.string() + ".partial"), "hub");

        ScopedAppLogTap tap("KokoroAneResourceDownloader");
        EXPECT_EQ(KokoroAneResourceDownloader::ensureModels(KokoroAneVariant::english, models(), {}, context), folder);

        EXPECT_EQ(tap.messages(Level::info),
                  std::vector<std::string>{"Downloading Kokoro models (english) from HuggingFace..."});
        EXPECT_EQ(testsupport::readFile(weights), "hub weights");
        EXPECT_FALSE(fs::exists(fs::path(weights.string() + ".partial")));
        // Asks the same check that ensureModels relies on, so the next call would be a cache hit.
        EXPECT_FALSE(ModelHub::needsDownload("KokoroAlbert.mlmodelc", folder));
    }
}

TEST_F(KokoroResourceDownloaderTest, AMissingNameDownloadsTheRepositoryOnce) {
    publishEnglishRepository();
    const fs::path folder = repoFolder(KokoroAneVariant::english);
    writeCompleteFolder(folder, KokoroAneVariant::english);
    // Only the vocabulary goes; the stage bundles and the default voice stay valid and must not be
    // transferred again.
    fs::remove(folder / "vocab.json");

    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureModels(KokoroAneVariant::english, models(), {}, context), folder);
    // The locally written copy would have read "cached vocab.json", so this text can only come
    // from the hub.
    EXPECT_EQ(testsupport::readFile(folder / "vocab.json"), "hub vocab");
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{"Downloading Kokoro models (english) from HuggingFace..."});
    // One listing of the sub-folder, and only the missing file fetched.
    std::size_t listings = 0;
    // Picks the listing of the variant's sub-folder out of the hub requests; other requests to the
    // hub are not counted.
    for (const auto& request : hub.hubRequests()) listings += request.target.ends_with("/tree/main/ANE") ? 1 : 0;
    EXPECT_EQ(listings, 1u);
    // Although the repository as a whole is downloaded, files already on disk are skipped, and
    // only the missing one is requested.
    EXPECT_EQ(fetched(), std::vector<std::string>{"ANE/vocab.json"});

    const std::size_t before = traffic();
    KokoroAneResourceDownloader::ensureModels(KokoroAneVariant::english, models(), {}, context);
    EXPECT_EQ(traffic(), before);
}

// The legacy downloads carry no digest, so the hub layer's path check is all that keeps a listing
// from placing files outside the models folder.
TEST_F(KokoroResourceDownloaderTest, AListedPathLeavingTheFolderFailsTheDownloadWithNothingWritten) {
    publishEnglishRepository();
    const fs::path folder = repoFolder(KokoroAneVariant::english);
    writeCompleteFolder(folder, KokoroAneVariant::english);
    fs::remove(folder / "vocab.json");

    // Counted from the repository folder "Models/kokoro-82m-coreml", both paths end in the temp
    // folder, above "Models". The first climbs straight out of the sub-folder, the second hides
    // the climb behind a real bundle name.
    for (const std::string path : {"ANE/../../../escape.bin", "ANE/KokoroAlbert.mlmodelc/../../../../escape.bin"}) {
        SCOPED_TRACE(path);
        const nlohmann::json entry = {{"type", "file"}, {"oid", "0"}, {"size", 5}, {"path", path}};
        // Despite its name, failNext serves the reply it is given: here a successful listing whose
        // only entry is the path under test. It is armed again in each pass because it covers the
        // next request only.
        hub.failNext("/tree/main/ANE", testsupport::HttpReply::ok(nlohmann::json::array({entry}).dump(),
                                                                 "application/json"));
        const auto error = thrownBy<ModelHub::UnsafeHubPathError>(
            [&] { KokoroAneResourceDownloader::ensureModels(KokoroAneVariant::english, models(), {}, context); });
        // The error carries the path as the listing gave it, not a resolved form.
        EXPECT_EQ(error.path(), path);
        // The path is refused before a transfer starts, so the hub sees no file request in either
        // pass.
        EXPECT_TRUE(hub.fileRequests().empty());
        EXPECT_FALSE(fs::exists(folder / "vocab.json"));
        // Searches the whole temp folder, not just the expected target, so a file misplaced on
        // some other level is found as well. The check below looks one level further up.
        for (const auto& entryOnDisk : fs::recursive_directory_iterator(temp.path())) {
            EXPECT_NE(entryOnDisk.path().filename(), "escape.bin") << entryOnDisk.path();
        }
        EXPECT_FALSE(fs::exists(temp.path().parent_path() / "escape.bin"));
    }
}

TEST_F(KokoroResourceDownloaderTest, VoicePacksAreFetchedCleanedCheckedAndConverted) {
    const std::string exact = bytePattern(kVoiceBytes, 3);
    // One byte short of a pack: the hub answers the request successfully, so only the size check
    // can turn it down.
    const std::string short1 = bytePattern(kVoiceBytes - 1, 5);
    const std::string json = jsonVoicePack();
    // Integer division, as in the log line, so the text matches whatever size the generated JSON
    // has.
    const std::string jsonKB = std::to_string(json.size() / 1024);
    publish("ANE/af_bella.bin", exact);
    publish("ANE-ja/voices/jf_nezumi.bin", exact);
    publish("ANE-zh/voices/zf_002.bin", short1);
    publish("voices/zf_002.json", json);  // never asked for: Mandarin has no JSON fallback
    publish("ANE/af_sky.bin", short1);
    publish("voices/af_sky.json", json);
    publish("voices/ef_dora.json", json);  // no binary on the hub at all
    // Valid JSON, but one row of two numbers instead of 510 rows of 256, so the fallback is tried
    // and fails in the conversion.
    publish("voices/ff_siwis.json", "{\"1\": [1, 2]}");

    struct Case {
        const char* voice;
        KokoroAneVariant variant;
        std::string relative;                // the pack's place in the repository folder; empty: refused
        std::optional<std::string> stored;   // the bytes expected there
        std::vector<std::string> requests;   // repository paths fetched
        std::vector<std::string> infoLines;
    };
    // The expected bytes come from the same loader type, so the cases below check that its result
    // is stored unchanged, not the conversion itself.
    const KokoroAneVoicePack converted = KokoroAneVoicePack::loadFromJSON(json);
    // "af_ bel!la" is cleaned to "af_bella" before file names and log lines are made. English,
    // Spanish and French packs lie directly in the repository folder, Japanese and Mandarin ones
    // below "voices". A failed binary leads to a second request for the JSON form, except for
    // Mandarin, where the invalid binary is the only request although a JSON pack is on the hub.
    const Case cases[] = {
        {"af_ bel!la", KokoroAneVariant::english, "af_bella.bin", exact, {"ANE/af_bella.bin"},
         {"Downloading voice pack 'af_bella' (english) from HuggingFace...", "Downloaded voice pack 'af_bella' (510 KB)"}},
        {"jf_nezumi", KokoroAneVariant::japanese, "voices/jf_nezumi.bin", exact, {"ANE-ja/voices/jf_nezumi.bin"},
         {"Downloading voice pack 'jf_nezumi' (japanese) from HuggingFace...",
          "Downloaded voice pack 'jf_nezumi' (510 KB)"}},
        {"zf_002", KokoroAneVariant::mandarin, "", std::nullopt, {"ANE-zh/voices/zf_002.bin"},
         {"Downloading voice pack 'zf_002' (mandarin) from HuggingFace..."}},
        {"af_sky", KokoroAneVariant::english, "af_sky.bin", converted.binaryData(),
         {"ANE/af_sky.bin", "voices/af_sky.json"},
         {"Downloading voice pack 'af_sky' (english) from HuggingFace...",
          "Converted voice pack 'af_sky' from voices/af_sky.json (" + jsonKB + " KB \u2192 510 KB)"}},
        {"ef_dora", KokoroAneVariant::spanish, "ef_dora.bin", converted.binaryData(),
         {"ANE/ef_dora.bin", "voices/ef_dora.json"},
         {"Downloading voice pack 'ef_dora' (spanish) from HuggingFace...",
          "Converted voice pack 'ef_dora' from voices/ef_dora.json (" + jsonKB + " KB \u2192 510 KB)"}},
        {"ff_siwis", KokoroAneVariant::french, "", std::nullopt, {"ANE/ff_siwis.bin", "voices/ff_siwis.json"},
         {"Downloading voice pack 'ff_siwis' (french) from HuggingFace..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        const fs::path folder = repoFolder(c.variant);
        // The request record runs on through all cases, so each one compares only what was added
        // after this point.
        const std::size_t before = fetched().size();
        ScopedAppLogTap tap("KokoroAneResourceDownloader");
        if (c.stored) {
            EXPECT_EQ(KokoroAneResourceDownloader::ensureVoicePack(c.voice, folder, c.variant, context),
                      folder / c.relative);
            EXPECT_EQ(testsupport::readFile(folder / c.relative), c.stored);
            EXPECT_EQ(fs::file_size(folder / c.relative), kVoiceBytes);
        } else {
            const auto error = thrownBy<KokoroAneError>(
                [&] { KokoroAneResourceDownloader::ensureVoicePack(c.voice, folder, c.variant, context); });
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::voiceNotFound);
            EXPECT_EQ(error.voice(), c.voice);
            EXPECT_EQ(error.variant(), c.variant);
            // The error lists the voices known for the variant, so a caller can offer them without
            // another lookup.
            EXPECT_EQ(error.available(), knownVoices(c.variant));
        }
        const std::vector<std::string> paths = fetched();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
                  c.requests);
        // A refused voice has just the opening line: neither "Downloaded" nor "Converted" may be
        // logged for a pack that was not stored.
        EXPECT_EQ(tap.messages(Level::info), c.infoLines);
    }
    // The invalid bytes did arrive from the hub, but they are checked before writing, so no file
    // exists that a later call could take for a cached pack.
    EXPECT_FALSE(fs::exists(repoFolder(KokoroAneVariant::mandarin) / "voices" / "zf_002.bin"));
    EXPECT_FALSE(fs::exists(repoFolder(KokoroAneVariant::french) / "ff_siwis.bin"));

    // Stored packs are hits; a name of punctuation only is refused before any request.
    const std::size_t before = traffic();
    KokoroAneResourceDownloader::ensureVoicePack("af_bella", repoFolder(KokoroAneVariant::english),
                                                 KokoroAneVariant::english, context);
    // Nothing of "!? ." survives the cleaning, so no file name can be made from it. The message
    // quotes the name as the caller gave it.
    const auto invalid = thrownBy<KokoroAneError>([&] {
        KokoroAneResourceDownloader::ensureVoicePack("!? .", repoFolder(KokoroAneVariant::english),
                                                     KokoroAneVariant::english, context);
    });
    EXPECT_EQ(invalid.kind(), KokoroAneError::Kind::downloadFailed);
    EXPECT_EQ(invalid.message(), "Invalid voice name: !? .");
    EXPECT_EQ(traffic(), before);
}

TEST_F(KokoroResourceDownloaderTest, ACachedPackThatIsNoPackIsFetchedOnceMore) {
    const std::string exact = bytePattern(kVoiceBytes, 3);
    publish("ANE/af_bella.bin", exact);
    const fs::path folder = repoFolder(KokoroAneVariant::english);
    std::string infinite = exact;
    // 0x7f800000 is positive infinity as a 32-bit float. Byte 400 is the start of value 100, which
    // lies in the first row, as a row has 256 values.
    putU32(infinite, 400, 0x7f800000u);
    struct Case {
        const char* what;
        std::string cached;
    };
    // The first case fails on its size alone. The second has the right size and a single bad
    // value, so it passes unless the values themselves are checked.
    const Case cases[] = {{"a cut transfer", std::string(1000, 'x')}, {"an infinity", infinite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the second pass this overwrites the good pack fetched in the first, so each case
        // starts from a damaged file.
        testsupport::writeFile(folder / "af_bella.bin", c.cached);
        const std::size_t before = fetched().size();
        ScopedAppLogTap tap("KokoroAneResourceDownloader");
        const fs::path file =
            KokoroAneResourceDownloader::ensureVoicePack("af_bella", folder, KokoroAneVariant::english, context);
        EXPECT_EQ(KokoroAneVoicePack::load(file).binaryData(), exact);
        // Exactly one more request: the binary form is valid on the hub, so the JSON form is not
        // asked for.
        EXPECT_EQ(fetched().size(), before + 1);
        EXPECT_EQ(tap.messages(Level::warning),
                  std::vector<std::string>{"Cached voice pack 'af_bella' is not a valid voice pack; downloading it again"});
        // Now whole: a hit without a request.
        KokoroAneResourceDownloader::ensureVoicePack("af_bella", folder, KokoroAneVariant::english, context);
        EXPECT_EQ(fetched().size(), before + 1);
    }
}

// A damaged pack that cannot be fetched again is named as damaged, with the reason of the fetch;
// a pack that was never cached is still an unknown voice.
TEST_F(KokoroResourceDownloaderTest, ADamagedPackThatCannotBeFetchedAgainIsNamedWithTheFetchFailure) {
    // The hub does have this voice, but one byte short, and Japanese has no JSON form to fall back
    // on. The fetch therefore fails on the content and not on the connection.
    publish("ANE-ja/voices/jf_alpha.bin", bytePattern(kVoiceBytes - 1, 5));
    std::string infinite = bytePattern(kVoiceBytes, 3);
    putU32(infinite, 400, 0x7f800000u);
    struct Case {
        const char* voice;
        KokoroAneVariant variant;
        std::string relative;
        bool offline;
        std::string reason;  // after "... could not be downloaded again: "; empty: never cached
    };
    // For each voice a damaged pack comes first, then none at all. The English reason has two
    // parts joined by "; " because the binary and the JSON form are both tried and both blocked;
    // the Japanese one has a single part.
    const Case cases[] = {
        {"af_bella", KokoroAneVariant::english, "af_bella.bin", true,
         "Coravox offline mode: fetchData(af_bella voice pack) blocked; Coravox offline mode: "
         "fetchData(af_bella voice pack (json)) blocked"},
        {"af_bella", KokoroAneVariant::english, "", true, ""},
        {"jf_alpha", KokoroAneVariant::japanese, "voices/jf_alpha.bin", false, "ANE-ja/voices/jf_alpha.bin is no voice pack"},
        {"jf_alpha", KokoroAneVariant::japanese, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.voice) + (c.relative.empty() ? " never cached" : " damaged"));
        const fs::path folder = repoFolder(c.variant);
        // The case before leaves its damaged file in the same folder, and with it a voice meant to
        // be never cached would be reported as damaged.
        fs::remove_all(folder);
        if (!c.relative.empty()) testsupport::writeFile(folder / c.relative, infinite);
        // An optional lets the switch depend on the case. It is destroyed at the end of each pass,
        // also by way of the continue, so the Japanese cases reach the hub.
        std::optional<ScopedOffline> offline;
        if (c.offline) offline.emplace();
        const auto error = thrownBy<KokoroAneError>(
            [&] { KokoroAneResourceDownloader::ensureVoicePack(c.voice, folder, c.variant, context); });
        if (c.relative.empty()) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::voiceNotFound);
            EXPECT_EQ(error.voice(), c.voice);
            continue;
        }
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_EQ(std::string(error.what()), "KokoroAne voice pack is invalid: '" + std::string(c.voice) + "' (" +
                                                 std::string(rawValue(c.variant)) + "): the cached voice pack at " +
                                                 (folder / c.relative).string() +
                                                 " is damaged and could not be downloaded again: " + c.reason);
        // The damaged file stays for a later try; nothing was written over it.
        EXPECT_EQ(testsupport::readFile(folder / c.relative), infinite);
    }
}

TEST_F(KokoroResourceDownloaderTest, MandarinPinyinTablesAreRequired) {
    const fs::path folder = repoFolder(KokoroAneVariant::mandarin);
    // The phrase table is present locally but absent from the hub, so the first call can succeed
    // only if it leaves cached tables alone.
    testsupport::writeFile(folder / "g2p" / "pinyin_phrases.bin", "cached phrases");
    // 3000 bytes are logged as "2 KB", because 3000 / 1024 is rounded down.
    const std::string single = bytePattern(3000, 1);
    publish("ANE-zh/assets/pinyin_single.bin", single);

    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinG2P(folder, {}, context), folder / "g2p");
    EXPECT_EQ(testsupport::readFile(folder / "g2p" / "pinyin_single.bin"), single);
    EXPECT_EQ(testsupport::readFile(folder / "g2p" / "pinyin_phrases.bin"), "cached phrases");
    EXPECT_EQ(fetched(), std::vector<std::string>{"ANE-zh/assets/pinyin_single.bin"});
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"Downloading Mandarin G2P asset 'pinyin_single.bin' from "
                                        "Quarnel/kokoro-82m-coreml/ANE-zh/assets/...",
                                        "Cached pinyin_single.bin (2 KB)"}));

    // With the local copy gone and none on the hub, the same call now has to fail: both tables are
    // required.
    fs::remove(folder / "g2p" / "pinyin_phrases.bin");
    const auto error = thrownBy<AssetDownloader::Error>(
        [&] { KokoroAneResourceDownloader::ensureMandarinG2P(folder, {}, context); });
    // The status and the description let the caller tell which table was refused and how, which
    // the jieba and g2pW functions only put in the log.
    EXPECT_EQ(error.statusCode(), 404);
    EXPECT_EQ(error.description(), "Mandarin G2P asset pinyin_phrases.bin");
    EXPECT_FALSE(fs::exists(folder / "g2p" / "pinyin_phrases.bin"));
}

TEST_F(KokoroResourceDownloaderTest, AnUnreachableJiebaTableDisablesSegmentationAndKeepsTheOthers) {
    const fs::path folder = repoFolder(KokoroAneVariant::mandarin);
    // One table in each state: the start table cached, the transition table on the hub, the
    // emission table nowhere. They are handled in that order, so the failure comes last.
    testsupport::writeFile(folder / "g2p" / "jieba_hmm_start.bin", "cached start");
    publish("ANE-zh/assets/jieba_hmm_trans.bin", "hub trans");

    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinJiebaHmm(folder, context), std::nullopt);
    EXPECT_EQ(testsupport::readFile(folder / "g2p" / "jieba_hmm_start.bin"), "cached start");
    // The result is none, yet the table fetched before the failure is kept, which saves a request
    // on the next call.
    EXPECT_EQ(testsupport::readFile(folder / "g2p" / "jieba_hmm_trans.bin"), "hub trans");
    EXPECT_FALSE(fs::exists(folder / "g2p" / "jieba_hmm_emit.bin"));
    EXPECT_EQ(tap.messages(Level::warning),
              std::vector<std::string>{"Jieba HMM asset 'jieba_hmm_emit.bin' unavailable (Unexpected response "
                                       "(status 404) while downloading jieba HMM asset jieba_hmm_emit.bin); HMM "
                                       "segmentation disabled."});
    // The emission table has a "Downloading" line but no "Cached" line, as its fetch failed. The
    // nine bytes of the transition table round down to 0 KB.
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "Downloading jieba HMM asset 'jieba_hmm_trans.bin' from Quarnel/kokoro-82m-coreml/ANE-zh/assets/...",
                  "Cached jieba_hmm_trans.bin (0 KB)",
                  "Downloading jieba HMM asset 'jieba_hmm_emit.bin' from Quarnel/kokoro-82m-coreml/ANE-zh/assets/..."}));

    // Once the hub has it, only the missing table is fetched.
    publish("ANE-zh/assets/jieba_hmm_emit.bin", "hub emit");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinJiebaHmm(folder, context), folder / "g2p");
    // The record covers both calls: the emission table appears twice, once refused and once
    // served, while the transition table kept from the first call is not requested again.
    EXPECT_EQ(fetched(), (std::vector<std::string>{"ANE-zh/assets/jieba_hmm_trans.bin",
                                                   "ANE-zh/assets/jieba_hmm_emit.bin",
                                                   "ANE-zh/assets/jieba_hmm_emit.bin"}));

    // A folder that cannot be made: a file stands where it would be.
    const fs::path blocked = temp.path() / "blocked";
    // With a plain file named "g2p" in place, the folder cannot be created, which gives a file
    // system error instead of a failed fetch.
    testsupport::writeFile(blocked / "g2p", "not a folder");
    // Drops the warning of the first call, so that exactly one is expected below.
    tap.clear();
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinJiebaHmm(blocked, context), std::nullopt);
    // An ASSERT, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(tap.messages(Level::warning).size(), 1u);
    // Only the beginning is compared, since the rest is the file system's own error text.
    EXPECT_TRUE(tap.messages(Level::warning)[0].starts_with("Could not create jieba HMM cache dir: "));
}

TEST_F(KokoroResourceDownloaderTest, G2pwNeedsBothTextFilesAndTheBundleOfTheStageModels) {
    const fs::path folder = repoFolder(KokoroAneVariant::mandarin);
    const fs::path g2pw = folder / "g2pw";
    // The common ending of each message about a missing g2pW part, telling that the Mandarin front
    // end goes on without the model.
    const std::string dictOnly = " \u2014 Mandarin G2P will run dict-only";
    ScopedAppLogTap tap("KokoroAneResourceDownloader");

    // Neither text file reachable.
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinG2pw(folder, context), std::nullopt);
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{"g2pW asset 'vocab.txt' unavailable (Unexpected response (status 404) while "
                                       "downloading Mandarin g2pW asset vocab.txt)" + dictOnly});

    // Both text files fetched, the bundle still missing.
    publish("ANE-zh/g2pw/vocab.txt", "[PAD]\n[UNK]\n");
    publish("ANE-zh/g2pw/POLYPHONIC_CHARS.txt", "\u884c\txing2\n");
    tap.clear();
    // Both text files are stored although the result is still none. The bundle is only looked for,
    // not fetched, so the caller must have run ensureModels for Mandarin first.
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinG2pw(folder, context), std::nullopt);
    EXPECT_EQ(testsupport::readFile(g2pw / "vocab.txt"), "[PAD]\n[UNK]\n");
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"Cached vocab.txt (0 KB)", "Cached POLYPHONIC_CHARS.txt (0 KB)",
                                        "g2pW CoreML bundle missing at " + (g2pw / "g2pw.mlmodelc").string() +
                                            dictOnly}));

    // Present text files are not fetched again; with the bundle the folder is ready.
    const std::size_t before = traffic();
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinG2pw(folder, context), std::nullopt);
    // An empty folder is enough here, because this function checks only that the bundle exists.
    // ensureModels is stricter and treats an empty g2pW bundle as not cached.
    fs::create_directories(g2pw / "g2pw.mlmodelc");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinG2pw(folder, context), g2pw);
    EXPECT_EQ(traffic(), before);
}

TEST_F(KokoroResourceDownloaderTest, ARejectedJapaneseFileIsFetchedAgainAndFetchedFilesAreTakenAsTheyCame) {
    // The warning quotes the check's error as it describes itself.
    const auto rejection = [](const std::string& message) {
        // Builds the text from the error type itself, so the expected warnings follow its wording
        // and only the inner message is fixed here.
        return std::string(KokoroAneError::modelNotLoaded(message).what());
    };
    const fs::path folder = repoFolder(KokoroAneVariant::japanese);
    const fs::path g2p = folder / "g2p";
    testsupport::writeFile(g2p / "sys.dic", validDictionary());
    testsupport::writeFile(g2p / "unk.dic", validDictionary());
    testsupport::writeFile(g2p / "char.bin", validCharTable());
    // Three bytes are too few even for the smallest matrix, which takes six. The other three files
    // are valid, so this is the only cached one to be rejected.
    testsupport::writeFile(g2p / "matrix.bin", "abc");
    publish("ANE-ja/assets/matrix.bin", validMatrix());
    // Shows that the checks apply to cached files only: the empty list is accepted when it
    // arrives, and rejected by the next call.
    publish("ANE-ja/assets/ja_words.txt", "");  // empty: would fail a check

    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureJapaneseG2P(folder, context), g2p);
    EXPECT_EQ(testsupport::readFile(g2p / "matrix.bin"), validMatrix());
    EXPECT_EQ(testsupport::readFile(g2p / "ja_words.txt"), "");
    // The matrix is requested because it was rejected, the word list because it was missing; the
    // two dictionaries and the character table passed their checks and cost no request.
    EXPECT_EQ(fetched(), (std::vector<std::string>{"ANE-ja/assets/matrix.bin", "ANE-ja/assets/ja_words.txt"}));
    EXPECT_EQ(tap.messages(Level::warning),
              std::vector<std::string>{"Cached Japanese G2P asset 'matrix.bin' rejected (" +
                                       rejection("MeCab matrix.bin is truncated") + "); re-downloading"});
    const std::vector<std::string> info = tap.messages(Level::info);
    // Counts one exact line instead of comparing the whole list, so other info lines, such as
    // those about stored files, are left open.
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "Downloading Japanese G2P asset 'matrix.bin' from Quarnel/kokoro-82m-coreml/ANE-ja/assets/..."),
              1);
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "Downloading Japanese G2P asset 'ja_words.txt' from Quarnel/kokoro-82m-coreml/ANE-ja/assets/..."),
              1);

    // The next call checks the cached word list, which is empty.
    hub.changeFile(kRepo, "main", HubFile::of("ANE-ja/assets/ja_words.txt", "\u732b\n"));
    tap.clear();
    KokoroAneResourceDownloader::ensureJapaneseG2P(folder, context);
    EXPECT_EQ(tap.messages(Level::warning),
              std::vector<std::string>{"Cached Japanese G2P asset 'ja_words.txt' rejected (" +
                                       rejection("Japanese G2P asset ja_words.txt is empty") + "); re-downloading"});
    EXPECT_EQ(testsupport::readFile(g2p / "ja_words.txt"), "\u732b\n");
    // Two requests from the first call and one for the word list, so the matrix fetched earlier
    // passed its check this time.
    EXPECT_EQ(fetched().size(), 3u);

    // A missing file the hub lacks fails the call.
    fs::remove(g2p / "sys.dic");
    // The dictionary was written by hand above and never published, so once deleted it cannot be
    // fetched; unlike the jieba tables, a missing Japanese file is an error for the caller.
    const auto error = thrownBy<AssetDownloader::Error>(
        [&] { KokoroAneResourceDownloader::ensureJapaneseG2P(folder, context); });
    EXPECT_EQ(error.description(), "Japanese G2P asset sys.dic");
    EXPECT_FALSE(fs::exists(g2p / "sys.dic"));
}

TEST_F(KokoroResourceDownloaderTest, LexiconCachesAreFetchedOnceAndTheEnglishOneDegrades) {
    const std::string lexicon = R"({"lower":{"chat":["Sa"]},"caseSensitive":{}})";
    publish("fr_lexicon_cache.json", lexicon);
    const fs::path kokoro = models() / "kokoro";

    // The models folder is passed directly, and the file goes into the shared "kokoro" folder, not
    // into the folder of a variant.
    EXPECT_EQ(KokoroAneResourceDownloader::ensureLexiconCache("fr_lexicon_cache.json", models(), context),
              kokoro / "fr_lexicon_cache.json");
    EXPECT_EQ(testsupport::readFile(kokoro / "fr_lexicon_cache.json"), lexicon);
    EXPECT_EQ(KokoroAneResourceDownloader::ensureLexiconCache("fr_lexicon_cache.json", models(), context),
              kokoro / "fr_lexicon_cache.json");
    // One entry after two calls: the second was answered from the cache.
    EXPECT_EQ(fetched(), std::vector<std::string>{"fr_lexicon_cache.json"});

    // The same missing file situation as for the English lexicon below, but here it reaches the
    // caller as an error.
    const auto error = thrownBy<AssetDownloader::Error>(
        [&] { KokoroAneResourceDownloader::ensureLexiconCache("es_lexicon_cache.json", models(), context); });
    EXPECT_EQ(error.statusCode(), 404);

    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    EXPECT_EQ(KokoroAneResourceDownloader::ensureEnglishLexicon(models(), context), std::nullopt);
    EXPECT_EQ(tap.messages(Level::warning),
              std::vector<std::string>{"English lexicon cache unavailable (Unexpected response (status 404) while "
                                       "downloading us_lexicon_cache.json) \u2014 falling back to BART G2P only"});
    EXPECT_FALSE(fs::exists(kokoro / "us_lexicon_cache.json"));

    // The earlier failure is not remembered: as soon as the hub has the file, the next call
    // fetches it.
    publish("us_lexicon_cache.json", lexicon);
    EXPECT_EQ(KokoroAneResourceDownloader::ensureEnglishLexicon(models(), context), kokoro / "us_lexicon_cache.json");
    EXPECT_EQ(testsupport::readFile(kokoro / "us_lexicon_cache.json"), lexicon);
}

TEST_F(KokoroResourceDownloaderTest, OfflineTheFetchesFailOrDegradeWithoutARequest) {
    const fs::path english = repoFolder(KokoroAneVariant::english);
    const fs::path mandarin = repoFolder(KokoroAneVariant::mandarin);
    const fs::path japanese = repoFolder(KokoroAneVariant::japanese);
    // Everything but the default voice is in place, so ensureModels fails here only because that
    // one name would need a download.
    writeCompleteFolder(english, KokoroAneVariant::english);
    fs::remove(english / "af_heart.bin");
    // Puts the g2pW bundle in place, so that the missing text files are what makes
    // ensureMandarinG2pw return none.
    fs::create_directories(mandarin / "g2pw" / "g2pw.mlmodelc");
    // Must come after the folders are prepared and stays in force to the end of the test,
    // including the cache hit checked last.
    const ScopedOffline offline;

    struct Refused {
        const char* name;
        std::function<void()> call;
        std::string operation;
    };
    // Each call throws at its first missing file, so the operation names that file: the phrase
    // table for Mandarin, "sys.dic" for Japanese. The prefix differs with the download function
    // used, "fetchData" or "ensure".
    const Refused refused[] = {
        {"models", [&] { KokoroAneResourceDownloader::ensureModels(KokoroAneVariant::english, models(), {}, context); },
         "download(kokoro-82m-coreml/ANE)"},
        {"pinyin", [&] { KokoroAneResourceDownloader::ensureMandarinG2P(mandarin, {}, context); },
         "fetchData(Mandarin G2P asset pinyin_phrases.bin)"},
        {"japanese", [&] { KokoroAneResourceDownloader::ensureJapaneseG2P(japanese, context); },
         "ensure(Japanese G2P asset sys.dic)"},
        {"lexicon", [&] { KokoroAneResourceDownloader::ensureLexiconCache("es_lexicon_cache.json", models(), context); },
         "ensure(es_lexicon_cache.json)"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const auto error = thrownBy<DownloadError>(c.call);
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        EXPECT_EQ(error.operation(), c.operation);
    }
    for (const KokoroAneVariant variant : {KokoroAneVariant::english, KokoroAneVariant::mandarin}) {
        const auto error = thrownBy<KokoroAneError>([&] {
            KokoroAneResourceDownloader::ensureVoicePack("xx_voice", repoFolder(variant), variant, context);
        });
        // A voice that was never cached is reported as unknown even offline, not as a network
        // error, so the caller sees the same kind of error with or without a connection.
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::voiceNotFound);
    }
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinJiebaHmm(mandarin, context), std::nullopt);
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinG2pw(mandarin, context), std::nullopt);
    EXPECT_EQ(KokoroAneResourceDownloader::ensureEnglishLexicon(models(), context), std::nullopt);
    // Covers the throwing and the degrading calls alike: offline mode stops them before a
    // connection is made.
    EXPECT_EQ(traffic(), 0u);

    // What is cached stays usable.
    testsupport::writeFile(models() / "kokoro" / "es_lexicon_cache.json", "{}");
    // Offline mode blocks fetching, not reading: with the file in place, the call that was refused
    // above now succeeds.
    EXPECT_EQ(KokoroAneResourceDownloader::ensureLexiconCache("es_lexicon_cache.json", models(), context),
              models() / "kokoro" / "es_lexicon_cache.json");
}

TEST_F(KokoroResourceDownloaderTest, ABaseURLThatIsNoURLFailsRequiredFetchesAndDegradesTheOthers) {
    // The bracket opens an IPv6 host that is not closed, so no valid URL can be formed from this
    // base.
    ModelRegistry::setBaseURL("http://[not-a-host");
    const fs::path mandarin = repoFolder(KokoroAneVariant::mandarin);
    // The failure comes from building the URL and not from a transfer, hence the registry's error
    // type.
    const auto error = thrownBy<ModelRegistry::Error>(
        [&] { KokoroAneResourceDownloader::ensureMandarinG2P(mandarin, {}, context); });
    // The error shows the complete address as put together: base, repository id, "resolve/main"
    // and the path of the first required table.
    EXPECT_EQ(error.url(), "http://[not-a-host/Quarnel/kokoro-82m-coreml/resolve/main/ANE-zh/assets/pinyin_phrases.bin");
    // A bad address counts like a failed fetch for voice packs: the registry's error does not get
    // through, and the voice is reported as not found.
    EXPECT_EQ(thrownBy<KokoroAneError>([&] {
                  KokoroAneResourceDownloader::ensureVoicePack("af_sky", repoFolder(KokoroAneVariant::english),
                                                               KokoroAneVariant::english, context);
              }).kind(),
              KokoroAneError::Kind::voiceNotFound);
    // The function promises not to throw, so an address that cannot be built also has to end in
    // none.
    EXPECT_EQ(KokoroAneResourceDownloader::ensureMandarinJiebaHmm(mandarin, context), std::nullopt);
    EXPECT_EQ(traffic(), 0u);
}

}  // namespace
}  // namespace resource_downloader_test
}  // namespace coravox
