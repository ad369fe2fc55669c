/*
 * Checks how LSEENDModel::loadFromHuggingFace finds a model on disk, fetches it from the hub when
 * it is missing, and opens it. A loopback hub stands in for the network and a registry of
 * synthetic models for the backend. A typical test works out the path the loader should use below
 * a temporary folder, registers the toy model there, runs the load, then compares load counts, hub
 * requests, files and log lines. The failure cases also show where the load stops, since a refused
 * or failed download must leave the load count or the request list empty.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization-streaming/lseend_model.h"
#include "engine/diarization-streaming/testing/toy_lseend_model.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "platform/ml/ml_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using ModelNames::LSEEND::StepSize;
using ModelNames::LSEEND::Variant;
using platform::ml::ComputeUnits;

constexpr std::string_view kLseendHubRepo = "Quarnel/ls-eend-coreml";

class LSEENDModelLoadingTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Where the loader looks for a variant and step below `base`.
    static fs::path modelURL(const fs::path& base, const std::string& folder, const std::string& hubPath) {
        // The hub path is kept whole below the variant's folder, so the variant appears twice:
        // "ami" with "optimized/ami/200ms/x" gives base/ls-eend/ami/optimized/ami/200ms/x.
        return base / "ls-eend" / folder / hubPath;
    }
    // Registering a location does not make the model count as present. A test that wants it found
    // on disk must also write the bundle, and one that wants a download must not.
    void serve(const fs::path& location) {
        registry->add(location, [toy = lseendtest::makeToyLSEENDModel(lseendtest::toyMetadata())](
                                    const platform::ml::ModelConfiguration&) { return toy; });
    }

    testsupport::TempDir temp;
    // Optional so that a test can destroy it early and run with no synthetic backend;
    // std::in_place makes it exist from the start in every other test.
    std::optional<testsupport::SyntheticModelRegistry> registry{std::in_place};
};

TEST_F(LSEENDModelLoadingTest, APresentModelOpensWithoutTheNetworkOrALogLine) {
    const fs::path url = modelURL(temp.path(), "dih3", "optimized/dih3/100ms/ls_eend_dih3_100ms.mlmodelc");
    // The bundle has to be on disk before the load, because its files are what let the loader skip
    // the hub.
    testsupport::SyntheticModelRegistry::writeBundle(url.parent_path(), url.filename().string());
    serve(url);
    const ScopedAppLogTap tap("LS-EEND Model");
    const auto model = LSEENDModel::loadFromHuggingFace(Variant::dihard3, StepSize::step100ms, temp.path(),
                                                        ComputeUnits::cpuOnly, {}, context);
    EXPECT_EQ(model->metadata(), lseendtest::toyMetadata());
    EXPECT_EQ(registry->loadCount(url), 1u);
    EXPECT_EQ(registry->lastConfiguration(url)->computeUnits, ComputeUnits::cpuOnly);
    // Listing and file requests are checked separately, so a load that only asked the hub for a
    // listing would fail here too.
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(tap.lines().empty());
}

TEST_F(LSEENDModelLoadingTest, WithoutACacheFolderTheModelsDirectoryIsUsed) {
    // With no cache folder given, the default comes from this variable. Pointing it at the
    // temporary folder for the length of the test keeps the user's own data folder out of play.
    const testsupport::ScopedEnvironmentVariable data("XDG_DATA_HOME", temp.path().string());
    const fs::path url =
        temp.path() / "Coravox" / "Models" / "ls-eend" / "ami" / "optimized/ami/500ms/ls_eend_ami_500ms.mlmodelc";
    testsupport::SyntheticModelRegistry::writeBundle(url.parent_path(), url.filename().string());
    serve(url);
    const auto model = LSEENDModel::loadFromHuggingFace(Variant::ami, StepSize::step500ms, std::nullopt,
                                                        ComputeUnits::cpuOnly, {}, context);
    EXPECT_EQ(registry->loadCount(url), 1u);
    EXPECT_TRUE(hub.fileRequests().empty());
}

TEST_F(LSEENDModelLoadingTest, AMissingModelIsDownloadedFromItsSubPathThenOpened) {
    struct Row {
        Variant variant;
        StepSize step;
        std::string folder;
        // The full path within the repo, which the loader also repeats in its log line. Callhome
        // shows that folder names need not match the enumerator: it is stored under "ch".
        std::string hubPath;
    };
    const Row rows[] = {
        {Variant::ami, StepSize::step200ms, "ami", "optimized/ami/200ms/ls_eend_ami_200ms.mlmodelc"},
        {Variant::callhome, StepSize::step300ms, "ch", "optimized/ch/300ms/ls_eend_ch_300ms.mlmodelc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hubPath);
        hub.addFile(kLseendHubRepo, "main", testsupport::HubFile::of(row.hubPath + "/coremldata.bin", "weights"));
        hub.addFile(kLseendHubRepo, "main", testsupport::HubFile::of(row.hubPath + "/weights/weight.bin", "w"));
        // Another step of the same variant stays on the hub.
        hub.addFile(kLseendHubRepo, "main",
                    testsupport::HubFile::of("optimized/" + row.folder + "/400ms/other/coremldata.bin", "x"));
        const fs::path url = modelURL(temp.path(), row.folder, row.hubPath);
        // Registered before any file exists, so the download is still needed and the open
        // afterwards succeeds.
        serve(url);
        // Made anew for each row, so the single expected message is counted per load and not
        // across both.
        const ScopedAppLogTap tap("LS-EEND Model");
        std::vector<DownloadProgress> progress;
        const auto model = LSEENDModel::loadFromHuggingFace(
            row.variant, row.step, temp.path(), ComputeUnits::cpuAndGPU,
            [&](const DownloadProgress& report) { progress.push_back(report); }, context);

        EXPECT_EQ(testsupport::readFile(url / "coremldata.bin"), "weights");
        EXPECT_EQ(testsupport::readFile(url / "weights/weight.bin"), "w");
        // The 400ms files were published too; their absence shows that the download is limited to
        // the requested sub-path and not the whole variant.
        EXPECT_FALSE(fs::exists(temp.path() / "ls-eend" / row.folder / "optimized" / row.folder / "400ms"));
        EXPECT_FALSE(progress.empty());
        EXPECT_EQ(registry->lastConfiguration(url)->computeUnits, ComputeUnits::cpuAndGPU);
        EXPECT_EQ(model->metadata(), lseendtest::toyMetadata());
        // The comparison covers the entire list, so a second info line would fail as well. The
        // local path comes first, then the path on the hub.
        EXPECT_EQ(tap.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Models not found in cache at " + url.string() + "; downloading " +
                                           row.hubPath + "\u2026"});
    }
}

TEST_F(LSEENDModelLoadingTest, ADownloadWithoutTheModelFailsNamingBothPaths) {
    // The hub lists the model's folder as empty: the download ends well with nothing fetched.
    const std::string hubPath = "optimized/dih2/100ms/ls_eend_dih2_100ms.mlmodelc";
    testsupport::HttpReply empty;
    empty.headers.set("Content-Type", "application/json");
    empty.body = "[]";
    // The reply queued here is a well-formed empty listing, so no download error arises and the
    // loader's own check after the download has to notice the gap.
    hub.failNext("tree/main/" + hubPath, empty);
    const fs::path url = modelURL(temp.path(), "dih2", hubPath);
    serve(url);
    const auto error = testsupport::thrownBy<LSEENDError>([&] {
        LSEENDModel::loadFromHuggingFace(Variant::dihard2, StepSize::step100ms, temp.path(), ComputeUnits::cpuOnly, {},
                                         context);
    });
    EXPECT_EQ(error, LSEENDError::initializationFailed("HF download completed but mlmodelc missing at " + url.string() +
                                                       ". Expected HF path: " + hubPath));
    // The toy is registered at this path, so an attempt to open it would have been counted.
    EXPECT_EQ(registry->loadCount(url), 0u);
    EXPECT_FALSE(hub.hubRequests().empty());
}

TEST_F(LSEENDModelLoadingTest, AnEmptyModelFolderIsFetchedAgain) {
    // What an earlier listing without files leaves behind is not a model.
    const std::string hubPath = "optimized/dih3/200ms/ls_eend_dih3_200ms.mlmodelc";
    const fs::path url = modelURL(temp.path(), "dih3", hubPath);
    // A check for the folder's existence alone would accept this path, and the registry would then
    // open it. Reading the file back below proves that the fetch took place.
    fs::create_directories(url);
    hub.addFile(kLseendHubRepo, "main", testsupport::HubFile::of(hubPath + "/coremldata.bin", "weights"));
    serve(url);
    const auto model = LSEENDModel::loadFromHuggingFace(Variant::dihard3, StepSize::step200ms, temp.path(),
                                                        ComputeUnits::cpuOnly, {}, context);
    EXPECT_EQ(testsupport::readFile(url / "coremldata.bin"), "weights");
    EXPECT_EQ(registry->loadCount(url), 1u);
}

TEST_F(LSEENDModelLoadingTest, ADownloadErrorPassesThroughUnchanged) {
    // Nothing published: the hub answers the listing with 404, and that error reaches the caller.
    const fs::path url = modelURL(temp.path(), "dih3", "optimized/dih3/100ms/ls_eend_dih3_100ms.mlmodelc");
    serve(url);
    // Unlike the empty listing, this failure must not be wrapped in an LSEENDError, so callers can
    // tell a failed download from a missing model.
    EXPECT_THROW(LSEENDModel::loadFromHuggingFace(Variant::dihard3, StepSize::step100ms, temp.path(),
                                                  ComputeUnits::cpuOnly, {}, context),
                 DownloadError);
    EXPECT_EQ(registry->loadCount(url), 0u);
}

TEST_F(LSEENDModelLoadingTest, NothingIsDownloadedWhenNoBackendOpensTheModel) {
    // Without the registry no synthetic backend claims the path.
    registry.reset();
    // The file is on offer, so the empty request list below comes from the refusal and not from a
    // hub with nothing to give.
    hub.addFile(kLseendHubRepo, "main",
                testsupport::HubFile::of("optimized/dih3/100ms/ls_eend_dih3_100ms.mlmodelc/coremldata.bin", "w"));
    // The hub's one format check refuses it, with the hub's logger.
    const ScopedAppLogTap tap("DownloadUtils");
    const auto error = testsupport::thrownBy<platform::ml::MLError>([&] {
        LSEENDModel::loadFromHuggingFace(Variant::dihard3, StepSize::step100ms, temp.path(), ComputeUnits::cpuOnly, {},
                                         context);
    });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_EQ(tap.messages(AppLogger::Level::error),
              std::vector<std::string>{"Cannot use ls-eend/dih3: no model backend on this system opens "
                                       "100ms/ls_eend_dih3_100ms.mlmodelc, so nothing is downloaded."});
}

TEST_F(LSEENDModelLoadingTest, AnUncreatableCacheFolderFailsWithTheFileError) {
    // A regular file stands where a parent folder is needed, so "file/cache" cannot be created.
    // The empty request list shows that this fails before the hub is contacted.
    const fs::path blocked = temp.path() / "file";
    testsupport::writeFile(blocked, "not a folder");
    EXPECT_THROW(LSEENDModel::loadFromHuggingFace(Variant::dihard3, StepSize::step100ms, blocked / "cache",
                                                  ComputeUnits::cpuOnly, {}, context),
                 fs::filesystem_error);
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
