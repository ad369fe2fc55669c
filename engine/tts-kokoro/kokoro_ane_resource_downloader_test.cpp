#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKokoroG2PRepo = "Quarnel/kokoro-82m-coreml";
const std::vector<std::string> kG2PBundleParts = {"coremldata.bin", "model.mil", "metadata.json", "weights/weight.bin",
                                               "analytics/coremldata.bin"};

// The Kokoro repository on a hub at 127.0.0.1 with the English and multilingual G2P files and a
// voice model the G2P downloads must leave alone.
class KokoroG2PAssetsTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    KokoroG2PAssetsTest() {
        publish("g2p_vocab.json", R"({"grapheme_to_id":{},"id_to_phoneme":{}})");
        publish("G2PEncoder.mlmodelc/coremldata.bin", "encoder");
        publish("G2PDecoder.mlmodelc/coremldata.bin", "decoder");
        publish("ANE/KokoroAlbert.mlmodelc/coremldata.bin", "albert");
        for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}) {
            for (const std::string& part : kG2PBundleParts) publish(std::string(bundle) + "/" + part, bundle + part);
        }
    }

    void publish(const std::string& path, const std::string& content) {
        hub.addFile(kKokoroG2PRepo, "main", testsupport::HubFile::of(path, content));
    }
    fs::path kokoro() const { return temp.path() / "kokoro"; }
    // The repository paths the hub was asked for, in order.
    std::vector<std::string> fetched() const {
        std::vector<std::string> paths;
        const std::string marker = "/resolve/main/";
        for (const auto& request : hub.fileRequests()) {
            const std::size_t at = request.target.find(marker);
            if (at != std::string::npos) paths.push_back(request.target.substr(at + marker.size()));
        }
        return paths;
    }

    testsupport::TempDir temp;
};

TEST_F(KokoroG2PAssetsTest, MissingEnglishFilesAreFetchedIntoTheKokoroFolderOnce) {
    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context);
    EXPECT_TRUE(fs::exists(kokoro() / "g2p_vocab.json"));
    EXPECT_EQ(testsupport::readFile(kokoro() / "G2PEncoder.mlmodelc" / "coremldata.bin"), "encoder");
    EXPECT_EQ(testsupport::readFile(kokoro() / "G2PDecoder.mlmodelc" / "coremldata.bin"), "decoder");
    EXPECT_FALSE(fs::exists(kokoro() / "ANE"));
    EXPECT_FALSE(fs::exists(kokoro() / "MultilingualG2PEncoder.mlmodelc"));
    EXPECT_EQ(tap.messages(AppLogger::Level::info).front(), "Downloading shared kokoro G2P assets from HuggingFace...");

    // Everything present: the hub is not asked again.
    const std::size_t requests = hub.hubRequests().size() + hub.fileRequests().size();
    KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context);
    EXPECT_EQ(hub.hubRequests().size() + hub.fileRequests().size(), requests);

    // One file gone: the download runs again and brings it back.
    fs::remove(kokoro() / "g2p_vocab.json");
    KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context);
    EXPECT_TRUE(fs::exists(kokoro() / "g2p_vocab.json"));
}

TEST_F(KokoroG2PAssetsTest, WithoutADirectoryTheSpeechCacheModelsFolderIsUsed) {
    testsupport::ScopedEnvironmentVariable home("HOME", temp.path().string());
    KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt, {}, context);
    const fs::path models = temp.path() / ".cache" / "coravox" / "Models";
    EXPECT_EQ(KokoroAneResourceDownloader::modelsFolder(std::nullopt), models);
    EXPECT_TRUE(fs::exists(models / "kokoro" / "G2PDecoder.mlmodelc" / "coremldata.bin"));
}

TEST_F(KokoroG2PAssetsTest, AHubFailureIsThrown) {
    hub.failNext("g2p_vocab.json", testsupport::LoopbackModelHub::htmlPage(404));
    const auto error = testsupport::thrownBy<DownloadError>(
        [&] { KokoroAneResourceDownloader::ensureG2PAssets(temp.path(), {}, context); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed) << error.what();
    EXPECT_FALSE(fs::exists(kokoro() / "g2p_vocab.json"));

    // The multilingual bundles likewise.
    hub.failNext("MultilingualG2PDecoder.mlmodelc/model.mil", testsupport::LoopbackModelHub::htmlPage(404));
    EXPECT_THROW(KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context), DownloadError);
    EXPECT_FALSE(fs::exists(kokoro() / "MultilingualG2PEncoder.mlmodelc"));
}

TEST_F(KokoroG2PAssetsTest, MultilingualBundlesAreFetchedUntilComplete) {
    ScopedAppLogTap tap("KokoroAneResourceDownloader");
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context);
    for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}) {
        for (const std::string& part : kG2PBundleParts) {
            EXPECT_EQ(testsupport::readFile(kokoro() / bundle / part), bundle + part) << bundle << "/" << part;
        }
    }
    EXPECT_FALSE(fs::exists(kokoro() / "g2p_vocab.json"));
    EXPECT_EQ(tap.messages(AppLogger::Level::info).front(),
              "Downloading MultilingualG2PDecoder.mlmodelc from HuggingFace...");

    // Complete bundles are left alone; a bundle that lost one part is fetched again, alone.
    const std::size_t before = fetched().size();
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context);
    EXPECT_EQ(fetched().size(), before);

    fs::remove(kokoro() / "MultilingualG2PEncoder.mlmodelc" / "weights" / "weight.bin");
    KokoroAneResourceDownloader::ensureMultilingualG2PAssets(temp.path(), {}, context);
    EXPECT_TRUE(fs::exists(kokoro() / "MultilingualG2PEncoder.mlmodelc" / "weights" / "weight.bin"));
    const std::vector<std::string> paths = fetched();
    for (std::size_t i = before; i < paths.size(); ++i) {
        EXPECT_TRUE(paths[i].starts_with("MultilingualG2PEncoder.mlmodelc/")) << paths[i];
    }
    EXPECT_GT(paths.size(), before);
}

}  // namespace
}  // namespace coravox
