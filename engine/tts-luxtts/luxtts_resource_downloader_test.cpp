/*
 * Runs ensureModels against a hub session and temporary model folders, and checks the returned
 * folder, the files on disk, the log lines and the requests made. A test either writes a variant's
 * files to disk first, so that the call finds them, or publishes them on the hub, so that the call
 * has something to fetch. The transfer context taken from the session links the call to that hub.
 * Log taps and request lists gather whatever happens, so tests that call more than once clear
 * them, use a fresh tap or compare counts from before and after.
 */
#include "engine/tts-luxtts/luxtts_resource_downloader.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/hub/testing/offline_mode_scope.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/testing/luxtts_token_table.h"
#include "engine/tts-luxtts/testing/luxtts_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace ltt = luxttstest;
using testsupport::HttpReply;
using testsupport::thrownBy;

// Has to equal the category ensureModels logs under, because the taps are opened on this name.
constexpr const char* kLuxTtsDlCategory = "LuxTtsResourceDownloader";

// Repeats word for word the text ensureModels builds before a download, so a change to either
// wording has to be made in both places.
std::string luxTtsDlDownloading(const std::string& variant) {
    return "Downloading LuxTTS CoreML assets (" + variant + "/) from HuggingFace\u2026";
}

// The list is taken by value, so the caller's copy keeps the dropped item. A name that is not in
// the list removes nothing and gives no sign of it, so callers check for it first.
std::vector<std::string> luxTtsDlWithout(std::vector<std::string> items, const std::string& dropped) {
    std::erase(items, dropped);
    return items;
}

class LuxTtsResourceDownloaderTest : public ::testing::Test {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Adds both request lists of the hub, so an unchanged sum means that neither kind of request
    // was made.
    std::size_t requestCount() const { return session.hub.hubRequests().size() + session.hub.contentRequests().size(); }

    // Declared ahead of the home override and the roots because members are initialised in
    // declaration order and those read temp.path(). Destruction runs in reverse, so HOME is
    // restored before the folder object goes.
    testsupport::TempDir temp;
    // The default root lives in this home, so nothing reaches the real cache.
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
    // Spells out the path that an absent directory argument must resolve to under the replaced
    // HOME. It is only a path here: nothing creates it before a test runs.
    fs::path defaultRoot = temp.path() / ".cache" / "coravox" / "Models";
    fs::path customRoot = temp.path() / "custom";
    // ensureModels returns the repository folder below the root, not the root itself, so results
    // are compared with this path.
    fs::path customFolder = customRoot / "luxtts";
    hubtest::LoopbackHubSession session;
    ScopedAppLogTap log{kLuxTtsDlCategory};
};

// Nothing is published on the hub in this test, so the files written to disk are the only source
// the call could succeed from.
TEST_F(LuxTtsResourceDownloaderTest, ACompleteCacheIsUsedWithoutTheNetwork) {
    for (const std::string& variant : ltt::luxTtsToyVariants()) {
        SCOPED_TRACE(variant);
        // Each variant gets its own root, so files left by the one before cannot help to complete
        // the cache.
        testsupport::TempDir root;
        const fs::path folder = ltt::writeLuxTtsModels(root.path(), variant);
        ScopedAppLogTap caseLog(kLuxTtsDlCategory);
        // Atomic, so that counting stays well defined even if the handler is called from another
        // thread.
        std::atomic<int> reports{0};
        EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(
                      root.path(), variant, [&](const DownloadProgress&) { ++reports; }, session.context),
                  folder);
        // Comparing the whole list checks the level and text, and also that the call logged
        // nothing else in this category.
        EXPECT_EQ(caseLog.lines(), (std::vector<ScopedAppLogTap::Line>{
                                       {AppLogger::Level::info, "LuxTTS assets found in cache at " + folder.string()}}));
        EXPECT_EQ(reports.load(), 0);
    }
    // Checked after the loop, so the zero covers the calls for every variant.
    EXPECT_EQ(requestCount(), 0u);
}

// The required files are looked up by variant name, so a folder that is complete for "gpu" still
// fails the presence test for "ane" and leads to a download.
TEST_F(LuxTtsResourceDownloaderTest, AnotherVariantsFilesDoNotCompleteTheCache) {
    // "gpu" is on disk; "ane" needs its own encoder and decoder.
    ltt::writeLuxTtsModels(customRoot, "gpu");
    ltt::publishLuxTtsModels(session.hub);
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(customRoot, "ane", {}, session.context), customFolder);
    // Exactly one line is expected: a "found in cache" message here would mean the gpu files had
    // been accepted for ane.
    EXPECT_EQ(log.messages(AppLogger::Level::info), std::vector<std::string>{luxTtsDlDownloading("ane")});
    EXPECT_TRUE(fs::exists(customFolder / "ane" / "TextEncoder.mlmodelc" / "coremldata.bin"));
    EXPECT_TRUE(fs::exists(customFolder / "ane" / "FmDecoder.mlmodelc" / "coremldata.bin"));
}

// Each case writes a full variant except for one item and expects the presence test to notice. The
// cases cover files at the top of the folder, a model of the variant itself and a model in the
// vocoder folder.
TEST_F(LuxTtsResourceDownloaderTest, AnyMissingFileFetchesTheWholeVariant) {
    ltt::publishLuxTtsModels(session.hub);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"gpu", "config.json"},
        {"ane", "config.json"},
        {"ane", "tokens.txt"},
        {"gpu", "gpu/FmDecoder.mlmodelc"},
        {"ane", "vocoder/Vocoder555.mlmodelc"},
    };
    for (const auto& [variant, missing] : cases) {
        SCOPED_TRACE(variant + " without " + missing);
        testsupport::TempDir root;
        const fs::path folder = ltt::luxTtsRepositoryFolder(root.path());
        const std::vector<std::string> items = ltt::luxTtsModelItems(variant);
        // Guards the case table: a misspelled item would drop nothing, the cache would be complete
        // and no download would start.
        ASSERT_NE(std::find(items.begin(), items.end(), missing), items.end());
        ltt::writeLuxTtsItems(folder, luxTtsDlWithout(items, missing));
        ScopedAppLogTap caseLog(kLuxTtsDlCategory);
        // The session is shared by all cases and its list of fetched paths keeps growing, so the
        // length before the call marks where this case begins.
        const std::size_t before = session.fetchedPaths().size();

        EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(root.path(), variant, {}, session.context), folder);
        EXPECT_EQ(caseLog.messages(AppLogger::Level::info), std::vector<std::string>{luxTtsDlDownloading(variant)});
        EXPECT_TRUE(fs::exists(folder / ltt::luxTtsHubPath(missing)));
        const std::vector<std::string> fetched = session.fetchedPaths();
        // Keeps only the paths added by this call. With 5 paths before and 9 after, it holds the
        // last 4.
        const std::vector<std::string> fresh(fetched.begin() + static_cast<std::ptrdiff_t>(before), fetched.end());
        // The file on disk could be checked alone, but finding its path among the new fetches
        // shows that it came from the hub in this very call.
        EXPECT_NE(std::find(fresh.begin(), fresh.end(), ltt::luxTtsHubPath(missing)), fresh.end());
    }
}

// The hub offers more than the requested variant, so the absent "gpu" folder at the end of the
// first half shows that the variant name limits the transfer.
TEST_F(LuxTtsResourceDownloaderTest, TheDownloadBringsTheVariantsFilesAlone) {
    ltt::publishLuxTtsModels(session.hub);
    std::atomic<int> reports{0};
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(
                  customRoot, "ane", [&](const DownloadProgress&) { ++reports; }, session.context),
              customFolder);
    EXPECT_GT(reports.load(), 0);
    for (const std::string& item : ltt::luxTtsModelItems("ane")) {
        EXPECT_TRUE(fs::exists(customFolder / ltt::luxTtsHubPath(item))) << item;
    }
    // Existence alone would accept an empty or cut-off file, so these two are compared by content.
    EXPECT_EQ(platform::readFile(customFolder / "tokens.txt"), ltt::luxTtsTokenTableText());
    EXPECT_EQ(platform::readFile(customFolder / "config.json"), ltt::luxTtsToyConfigJson());
    EXPECT_FALSE(fs::exists(customFolder / "gpu"));

    // Complete now: found, and nothing more is asked of the hub.
    log.clear();
    // Taken after the first download, so that the comparison below measures the second call alone.
    const std::size_t requests = requestCount();
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(customRoot, "ane", {}, session.context), customFolder);
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"LuxTTS assets found in cache at " + customFolder.string()});
    EXPECT_EQ(requestCount(), requests);
}

TEST_F(LuxTtsResourceDownloaderTest, WithoutADirectoryTheFilesLandInTheCachesModelsFolder) {
    ltt::publishLuxTtsModels(session.hub);
    // Makes sure the folder is absent beforehand, so its files can only come from the call below,
    // which has to create the root itself.
    ASSERT_FALSE(fs::exists(defaultRoot));
    const fs::path folder = defaultRoot / "luxtts";
    EXPECT_EQ(LuxTtsResourceDownloader::ensureModels(std::nullopt, "gpu", {}, session.context), folder);
    EXPECT_TRUE(fs::exists(folder / "gpu" / "TextEncoder.mlmodelc" / "coremldata.bin"));
    EXPECT_TRUE(fs::is_regular_file(folder / "tokens.txt"));
}

// Covers two ways to fail: a transfer blocked before it starts and one refused by the server. Both
// must arrive as LuxTtsError with the cause kept in the text.
TEST_F(LuxTtsResourceDownloaderTest, AFailedDownloadCarriesTheHubClientsText) {
    {
        // The surrounding braces end offline mode here, since the second half needs a transfer
        // that reaches the hub.
        const hubtest::OfflineModeScope offline;
        const auto error =
            thrownBy<LuxTtsError>([&] { LuxTtsResourceDownloader::ensureModels(customRoot, "gpu", {}, session.context); });
        EXPECT_EQ(error, LuxTtsError::downloadFailed("Coravox offline mode: download(luxtts) blocked"));
        // The description puts its own prefix before the detail, so the detail must not carry that
        // prefix already.
        EXPECT_EQ(error.errorDescription(), "LuxTTS model download failed: Coravox offline mode: download(luxtts) blocked");
    }
    ltt::publishLuxTtsModels(session.hub);
    const std::string failing = ltt::luxTtsHubPath("gpu/TextEncoder.mlmodelc");
    // Four refusals are lined up for the same path, so that a repeated request does not succeed
    // straight after the first 403.
    for (int attempt = 0; attempt < 4; ++attempt) session.hub.failNext(failing, HttpReply::withStatus(403, "no"));
    const auto refused =
        thrownBy<LuxTtsError>([&] { LuxTtsResourceDownloader::ensureModels(customRoot, "gpu", {}, session.context); });
    // Only the kind and the status number are checked, which leaves the rest of the hub client's
    // wording free to change.
    EXPECT_EQ(refused.kind(), LuxTtsError::Kind::downloadFailed);
    EXPECT_NE(refused.detail().find("403"), std::string::npos) << refused.detail();
}

// ensureModels catches everything the download throws and wraps it, so a cancellation gets out
// unchanged only because describing the failure rethrows it.
TEST_F(LuxTtsResourceDownloaderTest, AStopRequestStaysACancellation) {
    ltt::publishLuxTtsModels(session.hub);
    std::stop_source source;
    source.request_stop();
    // Works on a copy, so the stop token is set for this call only and the session's own context
    // keeps its state.
    ModelHub::TransferContext context = session.context;
    context.stop = source.get_token();
    // The stop is requested before the call, so the outcome does not depend on timing.
    EXPECT_THROW(LuxTtsResourceDownloader::ensureModels(customRoot, "ane", {}, context), platform::CancellationError);
    EXPECT_FALSE(fs::exists(customFolder / "ane" / "TextEncoder.mlmodelc" / "coremldata.bin"));
}

}  // namespace
}  // namespace coravox
