/*
 * Runs the downloader against a loopback hub and temporary folders, and checks the returned paths,
 * the log lines, the number of requests and the errors. The fixture points HOME into its own
 * temporary folder and holds the hub session whose context is passed to the calls, so a test
 * publishes toy files, calls the downloader and then looks at both the disk and the hub's record.
 * Most table-driven tests share that one session across their cases, so counts of requests and
 * fetched paths add up over a loop. The last test checks the toy files themselves against the real
 * decoders, since the others rely on them.
 */
#include "engine/tts-supertonic3/supertonic3_resource_downloader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/core/raw_value_enum.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/hub/testing/offline_mode_scope.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace s3t = supertonic3test;
using testsupport::HttpReply;
using testsupport::thrownBy;

// The log taps filter by this category, so it has to match the name given in
// Supertonic3ResourceDownloader::logger().
constexpr const char* kSupertonic3DlCategory = "Supertonic3ResourceDownloader";
constexpr const char* kSupertonic3DlDownloading = "Downloading Supertonic-3 CoreML assets from HuggingFace\u2026";

// The items needed whatever the variant is; a case adds its estimator files to them.
const std::vector<std::string> kSupertonic3DlShared{"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc",
                                                    "Vocoder.mlmodelc", "tts.json", "unicode_indexer.json"};

// Takes the list by value, so the shared constant stays as it is for the next case.
std::vector<std::string> supertonic3DlWith(std::vector<std::string> items, const std::vector<std::string>& more) {
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

std::vector<std::string> supertonic3DlWithout(std::vector<std::string> items, const std::string& dropped) {
    std::erase(items, dropped);
    return items;
}

// Members are built in the order they are declared and destroyed in reverse. HOME and the paths
// below read temp.path(), so temp has to come before them, and HOME is put back before the folder
// it names goes away.
class Supertonic3ResourceDownloaderTest : public ::testing::Test {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Adds listing requests and file requests, so zero means that the hub was not even asked what
    // it has.
    std::size_t requestCount() const { return session.hub.hubRequests().size() + session.hub.contentRequests().size(); }

    testsupport::TempDir temp;
    // The default root lives in this home, so nothing reaches the real cache.
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
    // Has to match what TtsCacheDirectory::ensureModels derives from HOME, as the test without a
    // directory compares whole paths.
    fs::path defaultRoot = temp.path() / ".cache" / "coravox" / "Models";
    fs::path customRoot = temp.path() / "custom";
    fs::path customFolder = customRoot / "supertonic-3";
    // One hub for the whole test: its counters and queued failures carry over from one case of a
    // loop to the next.
    hubtest::LoopbackHubSession session;
    ScopedAppLogTap log{kSupertonic3DlCategory};
};

// Covers the cached path for each way a variant name selects estimators. The name fp16 is treated
// like no variant at all and needs the top-level estimator, while ane-int4 needs three files of
// different lengths.
TEST_F(Supertonic3ResourceDownloaderTest, EveryRequiredFilePresentMakesNoRequest) {
    struct Case {
        const char* name;
        std::optional<std::string> variant;
        std::vector<std::string> present;
    };
    const std::vector<Case> cases = {
        {"16-bit", std::nullopt, supertonic3DlWith(kSupertonic3DlShared, {"VectorEstimator.mlmodelc"})},
        {"prefix of neither kind", "fp16", supertonic3DlWith(kSupertonic3DlShared, {"VectorEstimator.mlmodelc"})},
        {"dynamic int8", "dyn-int8",
         supertonic3DlWith(kSupertonic3DlShared, {"VectorEstimatorVariants/VectorEstimator_int8.mlmodelc"})},
        // The bucketed variant needs no top-level estimator.
        {"bucketed int4", "ane-int4",
         supertonic3DlWith(kSupertonic3DlShared, {"VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc",
                                                  "VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc",
                                                  "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case, so files written for one variant cannot complete the set of
        // the next.
        testsupport::TempDir root;
        const fs::path folder = s3t::writeSupertonic3Items(s3t::supertonic3RepositoryFolder(root.path()), c.present);
        ScopedAppLogTap caseLog(kSupertonic3DlCategory);
        std::atomic<int> reports{0};
        EXPECT_EQ(Supertonic3ResourceDownloader::ensureModels(
                      root.path(), c.variant, [&](const DownloadProgress&) { ++reports; }, session.context),
                  folder);
        // Compares all lines and not just the info messages, so an extra line at another level
        // would fail as well.
        EXPECT_EQ(caseLog.lines(), (std::vector<ScopedAppLogTap::Line>{
                                       {AppLogger::Level::info, "Supertonic-3 assets found in cache at " + folder.string()}}));
        EXPECT_EQ(reports.load(), 0);
    }
    // Checked once after the loop, which covers all four cases because they use the same session.
    EXPECT_EQ(requestCount(), 0u);
}

// Each case writes the full set of its variant minus one item, so the download can be put down to
// that item alone. The three lengths of ane-int4 are dropped one by one, which shows that a single
// missing length is enough.
TEST_F(Supertonic3ResourceDownloaderTest, AnyMissingRequiredFileOfTheVariantStartsTheDownload) {
    struct Case {
        std::optional<std::string> variant;
        std::string missing;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "VectorEstimator.mlmodelc"},
        {"fp16", "VectorEstimator.mlmodelc"},
        {"dyn-int8", "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc"},
        {"ane-int4", "VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc"},
        {"ane-int4", "VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc"},
        {"ane-int4", "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc"},
        {"ane-int4", "tts.json"},
        {"dyn-int6", "Vocoder.mlmodelc"},
    };
    s3t::publishSupertonic3Models(session.hub);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant.value_or("none") + " without " + c.missing);
        testsupport::TempDir root;
        const fs::path folder = s3t::supertonic3RepositoryFolder(root.path());
        const std::vector<std::string> items = s3t::supertonic3ModelItems(c.variant);
        // Guards the table: a name that is not in the variant's list would remove nothing, and the
        // case would then test a complete folder.
        ASSERT_NE(std::find(items.begin(), items.end(), c.missing), items.end());
        s3t::writeSupertonic3Items(folder, supertonic3DlWithout(items, c.missing));
        ScopedAppLogTap caseLog(kSupertonic3DlCategory);

        EXPECT_EQ(Supertonic3ResourceDownloader::ensureModels(root.path(), c.variant, {}, session.context), folder);
        // Exactly one info message is expected, so the line about assets found in the cache must
        // not appear as well.
        EXPECT_EQ(caseLog.messages(AppLogger::Level::info), std::vector<std::string>{kSupertonic3DlDownloading});
        EXPECT_TRUE(fs::exists(folder / s3t::supertonic3HubPath(c.missing)));
    }
}

// Starts from an empty root and checks both sides of the selection: what has to arrive for
// ane-int4, and what must stay away although the hub offers the models of the repository.
TEST_F(Supertonic3ResourceDownloaderTest, TheDownloadFillsTheRepositoryFolderWithTheVariantsFilesAlone) {
    s3t::publishSupertonic3Models(session.hub);
    std::atomic<int> reports{0};
    EXPECT_EQ(Supertonic3ResourceDownloader::ensureModels(
                  customRoot, "ane-int4", [&](const DownloadProgress&) { ++reports; }, session.context),
              customFolder);
    // The cached path makes no progress reports, so a count above zero shows that the handler was
    // passed on to the transfer.
    EXPECT_GT(reports.load(), 0);

    for (const std::string& item :
         supertonic3DlWith(kSupertonic3DlShared, {"VectorEstimatorVariants/VectorEstimator_L128_int4.mlmodelc",
                                                  "VectorEstimatorVariants/VectorEstimator_L256_int4.mlmodelc",
                                                  "VectorEstimatorVariants/VectorEstimator_L512_int4.mlmodelc"})) {
        EXPECT_TRUE(fs::exists(customFolder / s3t::supertonic3HubPath(item))) << item;
    }
    // Compares content too, since the existence checks above would accept an empty file.
    EXPECT_EQ(platform::readFile(customFolder / "tts.json"), s3t::supertonic3ToyConfigJson());
    // Neither another variant's estimators nor a folder nested in the repository folder.
    for (const char* absent : {"VectorEstimator.mlmodelc", "VectorEstimatorVariants/VectorEstimator_int4.mlmodelc",
                               "VectorEstimatorVariants/VectorEstimator_L128_int8.mlmodelc", "supertonic-3"}) {
        // The entry supertonic-3 would exist if ensureModels passed the repository folder instead
        // of its parent, because the hub client adds that name itself.
        EXPECT_FALSE(fs::exists(customFolder / absent)) << absent;
    }

    // Present now: found, and nothing more is asked of the hub.
    log.clear();
    // Taken after the first download, so the second call is measured by the difference, which has
    // to be zero.
    const std::size_t requests = requestCount();
    EXPECT_EQ(Supertonic3ResourceDownloader::ensureModels(customRoot, "ane-int4", {}, session.context), customFolder);
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Supertonic-3 assets found in cache at " + customFolder.string()});
    EXPECT_EQ(requestCount(), requests);
}

// Passes no directory for the models or for the voice, and expects both under the same default
// folder.
TEST_F(Supertonic3ResourceDownloaderTest, WithoutADirectoryTheFilesLandInTheCachesModelsFolder) {
    s3t::publishSupertonic3Models(session.hub);
    // The folder must not exist yet, otherwise the test would not show that it is created when
    // missing.
    ASSERT_FALSE(fs::exists(defaultRoot));
    const fs::path folder = defaultRoot / "supertonic-3";

    EXPECT_EQ(Supertonic3ResourceDownloader::ensureModels(std::nullopt, "dyn-int8", {}, session.context), folder);
    EXPECT_TRUE(fs::exists(folder / "VectorEstimatorVariants" / "VectorEstimator_int8.mlmodelc" / "coremldata.bin"));
    EXPECT_TRUE(fs::exists(folder / "TextEncoder.mlmodelc" / "coremldata.bin"));

    // The voice is published after the models were fetched; the voice call makes its own request
    // and does not depend on the earlier download.
    s3t::publishSupertonic3Voices(session.hub, {Supertonic3Voice::f2});
    EXPECT_EQ(Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f2, std::nullopt, {}, session.context),
              folder / "voice_styles" / "F2.json");
    EXPECT_TRUE(fs::is_regular_file(folder / "voice_styles" / "F2.json"));
}

// Offline mode would turn a hub call into an error, so a plain return shows that the file was
// found before the hub client was involved.
TEST_F(Supertonic3ResourceDownloaderTest, APresentVoiceIsFoundWithoutTheNetwork) {
    s3t::writeSupertonic3Voice(customRoot, Supertonic3Voice::m1);
    const hubtest::OfflineModeScope offline;
    EXPECT_EQ(Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::m1, customRoot, {}, session.context),
              customFolder / "voice_styles" / "M1.json");
    // A given root must keep the default one from being created, as baseDirectory returns before
    // it reaches the cache.
    EXPECT_FALSE(fs::exists(defaultRoot));
    EXPECT_EQ(log.lines(), (std::vector<ScopedAppLogTap::Line>{
                               {AppLogger::Level::info, "Supertonic-3 voice M1 found in cache"}}));
    EXPECT_EQ(requestCount(), 0u);
}

// All voices are published and one is asked for. Each voice gets its own root, so a file left by
// an earlier case cannot hide a wrong fetch.
TEST_F(Supertonic3ResourceDownloaderTest, AMissingVoiceFetchesThatVoiceAlone) {
    s3t::publishSupertonic3Voices(session.hub);
    for (const Supertonic3Voice voice : {Supertonic3Voice::f1, Supertonic3Voice::m3, Supertonic3Voice::m5}) {
        const std::string raw(rawValue(voice));
        SCOPED_TRACE(raw);
        testsupport::TempDir root;
        const fs::path folder = s3t::supertonic3RepositoryFolder(root.path());
        ScopedAppLogTap caseLog(kSupertonic3DlCategory);
        // The session's list of fetched paths keeps growing over the loop. Its length before the
        // call marks where this case starts: the second voice finds one path there and looks at
        // what follows it.
        const std::size_t before = session.fetchedPaths().size();
        std::atomic<int> reports{0};

        const fs::path file = Supertonic3ResourceDownloader::downloadVoiceStyle(
            voice, root.path(), [&](const DownloadProgress&) { ++reports; }, session.context);
        EXPECT_EQ(file, folder / "voice_styles" / (raw + ".json"));
        // The toy content differs from voice to voice, so equality also shows that the right voice
        // was stored under this name.
        EXPECT_EQ(platform::readFile(file), s3t::supertonic3ToyVoiceStyleJson(voice));
        EXPECT_EQ(caseLog.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Downloading Supertonic-3 voice " + raw + " from HuggingFace\u2026"});
        EXPECT_GT(reports.load(), 0);
        const std::vector<std::string> fetched = session.fetchedPaths();
        EXPECT_EQ(std::vector<std::string>(fetched.begin() + static_cast<std::ptrdiff_t>(before), fetched.end()),
                  std::vector<std::string>{"voice_styles/" + raw + ".json"});
        std::size_t files = 0;
        // Adds one for each regular file, since the bool converts to 0 or 1. The total catches a
        // second voice, or a leftover file of the transfer, that the list of paths would not show.
        for (const auto& entry : fs::directory_iterator(folder / "voice_styles")) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u);
    }
}

// The hub answers normally but does not list F1, so the transfer ends without an error and with
// nothing fetched. The failure has to come from the check after the download, which gives its own
// text and not one from the hub client.
TEST_F(Supertonic3ResourceDownloaderTest, AVoiceTheHubDoesNotDeliverIsMissingAfterDownload) {
    std::vector<Supertonic3Voice> others = s3t::supertonic3ToyVoices();
    std::erase(others, Supertonic3Voice::f1);
    s3t::publishSupertonic3Voices(session.hub, others);

    const auto error = thrownBy<Supertonic3Error>(
        [&] { Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f1, customRoot, {}, session.context); });
    EXPECT_EQ(error, Supertonic3Error::downloadFailed("voice F1 missing after download"));
    EXPECT_EQ(error.errorDescription(), "Supertonic3 download failed: voice F1 missing after download");
    // The other voices were listed, never fetched.
    EXPECT_TRUE(session.fetchedPaths().empty());
    EXPECT_FALSE(fs::exists(customFolder / "voice_styles" / "F2.json"));
}

// Offline mode gives a failure with a fixed text, so whole messages can be compared. The text for
// models stands alone, while the one for a voice gets the voice's name in front. loadVoiceStyle
// gives the same message as downloadVoiceStyle, because it fails before there is a file to read.
TEST_F(Supertonic3ResourceDownloaderTest, AFailedDownloadIsADownloadFailureWithTheHubsText) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"models", [&] { Supertonic3ResourceDownloader::ensureModels(customRoot, "ane-int4", {}, session.context); },
         "Coravox offline mode: download(supertonic-3) blocked"},
        {"voice",
         [&] { Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::m4, customRoot, {}, session.context); },
         "voice M4: Coravox offline mode: download(supertonic-3/voice_styles) blocked"},
        {"voice style",
         [&] { Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m4, customRoot, {}, session.context); },
         "voice M4: Coravox offline mode: download(supertonic-3/voice_styles) blocked"},
    };
    // The calls in the table are only stored above and run in the loop below, so they all fall
    // inside this scope.
    const hubtest::OfflineModeScope offline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = thrownBy<Supertonic3Error>(c.call);
        EXPECT_EQ(error, Supertonic3Error::downloadFailed(c.message));
        EXPECT_EQ(error.errorDescription(), "Supertonic3 download failed: " + c.message);
    }
}

// Uses a real HTTP refusal instead of offline mode. The rest of the wording belongs to the hub
// client, so the test pins just the kind, the prefix and the status code.
TEST_F(Supertonic3ResourceDownloaderTest, ARefusedTransferKeepsTheHubClientsTextBehindThePrefix) {
    struct Case {
        const char* name;
        std::string failingPath;
        std::function<void()> call;
        std::string prefix;
    };
    s3t::publishSupertonic3Models(session.hub);
    s3t::publishSupertonic3Voices(session.hub);
    const std::vector<Case> cases = {
        {"models", "TextEncoder.mlmodelc/coremldata.bin",
         [&] { Supertonic3ResourceDownloader::ensureModels(customRoot, std::nullopt, {}, session.context); }, ""},
        {"voice", "voice_styles/F3.json",
         [&] { Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::f3, customRoot, {}, session.context); },
         "voice F3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four refusals are queued so that a retry meets the same answer. Each case names its own
        // path, so refusals left over from the models cannot reach the voice.
        for (int attempt = 0; attempt < 4; ++attempt) session.hub.failNext(c.failingPath, HttpReply::withStatus(403, "no"));
        const auto error = thrownBy<Supertonic3Error>(c.call);
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::downloadFailed);
        EXPECT_TRUE(error.text().starts_with(c.prefix)) << error.text();
        EXPECT_NE(error.text().find("403"), std::string::npos) << error.text();
    }
}

// Both methods catch every exception around the transfer, so this test holds them to letting a
// cancellation out as it is and not as a Supertonic3Error. The files are published, so a missing
// file cannot be the reason for the failure.
TEST_F(Supertonic3ResourceDownloaderTest, AStopRequestStaysACancellation) {
    s3t::publishSupertonic3Models(session.hub);
    s3t::publishSupertonic3Voices(session.hub);
    std::stop_source source;
    // Requested before the call, which makes the result independent of timing.
    source.request_stop();
    // A copy, so that the stop token does not end up in the session's own context.
    ModelHub::TransferContext context = session.context;
    context.stop = source.get_token();
    EXPECT_THROW(Supertonic3ResourceDownloader::ensureModels(customRoot, std::nullopt, {}, context),
                 platform::CancellationError);
    EXPECT_THROW(Supertonic3ResourceDownloader::downloadVoiceStyle(Supertonic3Voice::m1, customRoot, {}, context),
                 platform::CancellationError);
}

// Follows a voice from the hub through the file to the loaded style, and checks the dims as well
// as the flat values.
TEST_F(Supertonic3ResourceDownloaderTest, LoadVoiceStyleReadsTheFetchedFile) {
    s3t::publishSupertonic3Voices(session.hub, {Supertonic3Voice::m2});
    const Supertonic3VoiceStyle style =
        Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::m2, customRoot, {}, session.context);
    EXPECT_EQ(style.name, "M2");
    EXPECT_EQ(style.ttlDims, (std::vector<std::int64_t>{1, 50, 256}));
    EXPECT_EQ(style.dpDims, (std::vector<std::int64_t>{1, 8, 16}));
    EXPECT_EQ(style.ttlValues, s3t::supertonic3ToyTtlValues(Supertonic3Voice::m2));
    EXPECT_EQ(style.dpValues, s3t::supertonic3ToyDpValues(Supertonic3Voice::m2));
    // Shows that the comparison above means something: if all voices had the same values, a wrong
    // voice would pass it.
    EXPECT_NE(style.ttlValues, s3t::supertonic3ToyTtlValues(Supertonic3Voice::m1));
}

// Presence is the downloader's only test, so a damaged file counts as found and the error comes
// from loading it. The file is neither replaced nor removed, and a later call will fail in the
// same way until someone deletes it.
TEST_F(Supertonic3ResourceDownloaderTest, ABrokenPresentVoiceFileFailsToLoadAndStays) {
    struct Case {
        const char* name;
        std::string content;
        Supertonic3Error::Kind kind;
    };
    s3t::Supertonic3ToyContent narrow;
    // The last dimension is 128 where a valid style has 256, so the JSON is well formed and just
    // the shape is wrong.
    narrow.ttlDims = {1, 50, 128};
    const std::vector<Case> cases = {
        {"wrong shape", s3t::supertonic3ToyVoiceStyleJson(Supertonic3Voice::f5, narrow),
         Supertonic3Error::Kind::voiceStyleShapeMismatch},
        {"not JSON", "{\"style_ttl\": ", Supertonic3Error::Kind::voiceStyleLoadFailed},
    };
    const fs::path file = customFolder / "voice_styles" / "F5.json";
    // With the hub blocked, an attempt to fetch the file again would show up as a download failure
    // and not as one of the expected kinds.
    const hubtest::OfflineModeScope offline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file.parent_path());
        // Replaces the content of the case before, as both cases use the same path.
        platform::writeFileAtomically(file, c.content);
        const auto error = thrownBy<Supertonic3Error>(
            [&] { Supertonic3ResourceDownloader::loadVoiceStyle(Supertonic3Voice::f5, customRoot, {}, session.context); });
        EXPECT_EQ(error.kind(), c.kind) << error.errorDescription();
        EXPECT_EQ(platform::readFile(file), c.content);
    }
    EXPECT_EQ(requestCount(), 0u);
}

// The files the toy repository lays out read the way the family reads them.
TEST(Supertonic3ToyRepoTest, TheGeneratedFilesReadAsTheFamilyReadsThem) {
    // With no overrides the toy config has to decode to the built-in defaults, which is why other
    // tests can use it without naming any sizes.
    EXPECT_EQ(Supertonic3Config::decode(s3t::supertonic3ToyConfigJson()), Supertonic3Config::defaults);
    s3t::Supertonic3ToyContent content;
    // Changes two values from their defaults, to show that the generator writes them and the
    // decoder reads them from the right sections.
    content.sampleRate = 24000;
    content.latentDim = 8;
    const Supertonic3Config custom = Supertonic3Config::decode(s3t::supertonic3ToyConfigJson(content));
    EXPECT_EQ(custom.ae.sampleRate, 24000);
    EXPECT_EQ(custom.ttl.latentDim, 8);

    const nlohmann::json indexer = platform::parseBoundedJson(s3t::supertonic3ToyIndexerJson(300));
    ASSERT_TRUE(indexer.is_array());
    ASSERT_EQ(indexer.size(), 300u);
    // The table maps each index to itself. The first, an inner and the last entry are checked, so
    // a shift by one would be noticed.
    for (std::size_t k : {0u, 72u, 299u}) EXPECT_EQ(indexer[k].get<std::int64_t>(), static_cast<std::int64_t>(k));

    const Supertonic3VoiceStyleData data =
        Supertonic3VoiceStyleData::decode(s3t::supertonic3ToyVoiceStyleJson(Supertonic3Voice::f4));
    EXPECT_EQ(data.styleTtl.dims, (std::vector<std::int64_t>{1, 50, 256}));
    ASSERT_EQ(data.styleTtl.data.size(), 1u);
    ASSERT_EQ(data.styleTtl.data[0].size(), 50u);
    EXPECT_EQ(data.styleTtl.data[0][49].size(), 256u);
    // The flat values are in row-major order: row 1, column 0 of a 50 by 256 block is element 1 *
    // 256 + 0 = 256.
    EXPECT_EQ(data.styleTtl.data[0][1][0], s3t::supertonic3ToyTtlValues(Supertonic3Voice::f4)[256]);
    EXPECT_EQ(data.styleDp.dims, (std::vector<std::int64_t>{1, 8, 16}));
    // Row 7, column 15 of 8 by 16 is element 7 * 16 + 15 = 127, the last of 128.
    EXPECT_EQ(data.styleDp.data[0][7][15], s3t::supertonic3ToyDpValues(Supertonic3Voice::f4).back());

    // Ten voices, no two alike, every value inside its promised range.
    std::vector<std::vector<float>> seen;
    for (const Supertonic3Voice voice : s3t::supertonic3ToyVoices()) {
        const std::vector<float> ttl = s3t::supertonic3ToyTtlValues(voice);
        EXPECT_EQ(ttl.size(), 50u * 256u);
        EXPECT_EQ(s3t::supertonic3ToyDpValues(voice).size(), 8u * 16u);
        // Looks for the whole vector among those seen so far, so each pair of voices is compared
        // once.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), ttl), seen.end());
        // An assertion that stops the test, since one bad generator could otherwise print
        // thousands of failures. The bound itself is allowed.
        for (const float value : ttl) ASSERT_LE(std::abs(value), 0.78125F);
        seen.push_back(ttl);
    }
    EXPECT_EQ(seen.size(), 10u);
}

}  // namespace
}  // namespace coravox
