/*
 * Runs the repository downloads and the single fetches against a hub on the loopback interface,
 * writing into a temporary folder. The fixture points the process-wide registry at that hub and
 * passes a context whose sleep only notes the pause, so a retry costs no time. Each test first
 * puts files or scripted replies on the hub, then downloads, then compares three records: the
 * hub's requests, the progress reports and the files on disk. The listing rules are tested apart,
 * as tables of paths without a hub. The directory tests extend the fixture with slow files, which
 * make overlapping transfers visible.
 */
#include "engine/hub/download/model_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "engine/hub/models/cache_adoption.h"
#include "engine/hub/models/hub_path.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/download/model_hub.h"
#include "platform/concurrency/cancellation_error.h"
#include "engine/hub/download/repository_folder_lock.h"
#include "engine/hub/models/model_registry.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using testsupport::HttpReply;
using testsupport::HubFile;
using testsupport::LoopbackModelHub;
using testsupport::readFile;
using testsupport::writeFile;

// Repositories of the table the tests download from.
constexpr const char* kVadRepo = "Quarnel/silero-vad-coreml";  // folder "silero-vad", names one model
// The one name the repository needs: a hub without it fails the download with modelNotFound, so
// tests that expect success put their files below it.
constexpr const char* kVadModel = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
constexpr const char* kEouRepo = "Quarnel/parakeet-realtime-eou-120m-coreml";  // sub-path "160ms"
constexpr const char* kDiarizerRepo = "Quarnel/speaker-diarization-coreml";       // pinned revision
constexpr const char* kKokoroRepo = "Quarnel/kokoro-82m-coreml";

std::string vadFile(const std::string& name) { return std::string(kVadModel) + "/" + name; }

// Git's object id of a file: the hash covers the header "blob <size>" and a zero byte before the
// content, so "abc" is hashed as "blob 3", the zero byte, "abc". The zero byte is built as a
// one-character string because a plain "\0" literal would append nothing.
std::string gitBlobSHA1(const std::string& content) {
    ModelHub::Sha1 hash;
    hash.update("blob " + std::to_string(content.size()) + std::string(1, '\0'));
    hash.update(content);
    return hash.finishHex();
}

// A listing reply written by hand, for entries the loopback hub would not produce from its own
// files, such as one without a size or with an escaping path. The hub's listings are arrays, so
// callers pass an array even for one entry.
HttpReply treePage(const nlohmann::json& entries) { return HttpReply::ok(entries.dump(), "application/json"); }

// Info lines reach only the unified log, whose texts are masked: they are counted.
std::size_t infoLines(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        // The comparison adds 1 or 0, so warnings and the lines of other categories leave the
        // count alone.
        count += record.category == "DownloadUtils" && record.level == platform::LogLevel::info;
    }
    return count;
}

// Shared state of the download tests. The hub, the folder and the records are new for each test,
// while the registry's settings and the offline mode are process-wide and have to be put back.
class ModelDownloadTest : public ::testing::Test {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // Stands in for the real pause: it notes the requested seconds and returns at once, so a
        // test can check a wait of 7 seconds without waiting.
        sleep = [this](std::chrono::nanoseconds delay, const std::stop_token&) {
            std::lock_guard lock(mutex);
            sleeps.push_back(std::chrono::duration<double>(delay).count());
        };
        // The context keeps the address, not a copy, so the function must be a member that lives
        // as long as the downloads using it.
        context.sleep = &sleep;
        // A fixed environment keeps the machine's own tokens out of the tests and gives the header
        // checks a known value.
        context.environment = fixedEnvironment({{"HF_TOKEN", "hub-secret"}});
    }
    // Undoes the process-wide settings, including those only some tests change, so that a test
    // which fails halfway cannot leave the next one offline or at a dead address.
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRevisionOverrides({});
        ModelHub::setOfflineMode(false);
    }

    // Passes the parent folder: this form of download adds the repository's folder name itself,
    // which is why vadFolder() lies one level below.
    void downloadVad(const std::set<std::string>& extra = {}) {
        ModelHub::download(Repo::vad, models.path(), std::nullopt, extra, DownloadConfig{}, record(), context);
    }
    // Passes the repository folder itself, unlike downloadVad: the directory form adds only the
    // subdirectory, so the files land in repoFolder()/voices.
    void downloadVoices(DownloadConfig config = {}, const ModelHub::SkipPredicate& skip = {}) {
        ModelHub::download(Repo::kokoro, "voices", repoFolder(), config, record(), skip, context);
    }
    // The handler may be called from transfer threads, so it takes the mutex before appending. It
    // captures the fixture and must not outlive the test.
    ProgressHandler record() {
        return [this](const DownloadProgress& progress) {
            std::lock_guard lock(mutex);
            reports.push_back(progress);
        };
    }
    fs::path vadFolder() const { return models.path() / "silero-vad"; }
    fs::path repoFolder() const { return models.path() / "kokoro"; }

    // Keeps the listing requests only, in the order the hub recorded them, so tests can state
    // exactly which directories were listed and how often.
    std::vector<std::string> treeTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : hub.hubRequests()) {
            if (request.target.starts_with("/api/models/")) targets.push_back(request.target);
        }
        return targets;
    }

    LoopbackModelHub hub;
    testsupport::TempDir models;
    std::mutex mutex;
    std::vector<double> sleeps;
    std::vector<DownloadProgress> reports;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
};

// Walks the rules for files and directories separately: a directory is accepted when the listing
// has to descend into it, a file when it has to be downloaded.
TEST(ModelDownloadRulesTest, RequiredEntriesFollowTheNamesAndTheSubPath) {
    struct Case {
        std::string path;
        bool isDirectory;
        std::optional<std::string> subPath;
        std::vector<std::string> prefixes;
        bool accepted;
    };
    // Prefixes end in a slash even for a plain file. That is what keeps "Encoder.mlmodelcx/x.bin"
    // from matching "Encoder.mlmodelc/", while "vocab.json" still has to be accepted without a
    // slash of its own.
    const std::vector<std::string> plain = {"Encoder.mlmodelc/", "vocab.json/"};
    // With a sub-path the prefixes carry it too, as hub paths are given from the repository's
    // root.
    const std::vector<std::string> nested = {"sub/Encoder.mlmodelc/", "sub/vocab.json/"};
    const std::vector<std::string> deep = {"100ms/model.mlmodelc/"};
    // Some files pass without being named: "config.json" and "notes.txt" at the root, or
    // "sub/weights.bin" directly below the sub-path. Inside a model directory nobody asked for,
    // the same kind of file is refused, as "sub/Other.mlmodelc/weights.bin" shows. With no
    // prefixes at all everything below the sub-path is taken, README included, but nothing outside
    // it.
    const Case cases[] = {
        {"Encoder.mlmodelc", true, std::nullopt, plain, true},
        {"Encoder.mlmodelc/weights", true, std::nullopt, plain, true},
        {"other", true, std::nullopt, plain, false},
        {"100ms", true, std::nullopt, deep, true},  // on the way to a required name
        {"Encoder.mlmodelc/weights/weight.bin", false, std::nullopt, plain, true},
        {"vocab.json", false, std::nullopt, plain, true},
        {"config.json", false, std::nullopt, plain, true},
        {"notes.txt", false, std::nullopt, plain, true},
        {"README.md", false, std::nullopt, plain, false},
        {"Encoder.mlmodelcx/x.bin", false, std::nullopt, plain, false},
        {"sub/config.json", false, "sub", nested, true},
        {"sub/tokenizer.model", false, "sub", nested, true},
        {"sub/weights.bin", false, "sub", nested, true},
        {"sub/README.md", false, "sub", nested, false},
        {"config.json", false, "sub", nested, false},
        {"sub/Other.mlmodelc/model.mil", false, "sub", nested, false},
        {"sub/Other.mlmodelc/weights.bin", false, "sub", nested, false},
        {"sub/Other.mlmodelc/model.mil", false, "sub", {"sub/Other.mlmodelc/"}, true},
        {"sub/Encoder.mlmodelc/model.mil", false, "sub", nested, true},
        {"sub", true, "sub", nested, true},
        {"sub/extra", true, "sub", nested, true},
        {"sub/Other.mlmodelc", true, "sub", nested, false},
        {"sub/Encoder.mlmodelc", true, "sub", nested, true},
        {"sub/Encoder.mlmodelc/weights", true, "sub", nested, true},
        {"elsewhere", true, "sub", nested, false},
        {"anything", true, std::nullopt, {}, true},
        {"deep/README.md", false, std::nullopt, {}, true},
        {"sub/deep/README.md", false, "sub", {}, true},
        {"README.md", false, "sub", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelHub::isRequiredEntry(c.path, c.isDirectory, c.subPath, c.prefixes), c.accepted)
            << c.path << (c.isDirectory ? " (directory)" : "") << " sub " << c.subPath.value_or("-");
    }
}

TEST(ModelDownloadRulesTest, InventoryEntriesStandForWhatTheFolderHolds) {
    struct Case {
        std::string path;
        bool isDirectory;
        std::optional<std::string> subPath;
        std::set<std::string> compiled;
        std::set<std::string> regular;
        bool accepted;
    };
    // A compiled name stands for a whole directory, so everything below it is accepted; a regular
    // name stands for that one file. Both are relative to the local folder and carry no sub-path.
    const std::set<std::string> compiled = {"A.mlmodelc", "nested/B.mlmodelc"};
    const std::set<std::string> regular = {"vocab.json", "voices/af.bin"};
    // Directories leading to a held name are accepted so that the listing can reach it: "voices"
    // passes because of "voices/af.bin", but its neighbour "voices/other.bin" does not. With the
    // sub-path "sub", the held "vocab.json" matches both "sub/vocab.json" and the root's
    // "vocab.json".
    const Case cases[] = {
        {"A.mlmodelc", true, std::nullopt, compiled, regular, true},
        {"A.mlmodelc/weights/weight.bin", false, std::nullopt, compiled, regular, true},
        {"A.mlmodelcx", true, std::nullopt, compiled, regular, false},
        {"nested", true, std::nullopt, compiled, regular, true},
        {"nested", false, std::nullopt, compiled, regular, false},
        {"vocab.json", false, std::nullopt, compiled, regular, true},
        {"voices", true, std::nullopt, compiled, regular, true},
        {"voices/af.bin", false, std::nullopt, compiled, regular, true},
        {"voices/other.bin", false, std::nullopt, compiled, regular, false},
        {"other", true, std::nullopt, compiled, regular, false},
        {"sub/vocab.json", false, "sub", compiled, regular, true},
        {"sub/A.mlmodelc", true, "sub", compiled, regular, true},
        {"vocab.json", false, "sub", compiled, regular, true},  // a root file keeps its path
        {"sub/anything.bin", false, "sub", {""}, {}, true},       // the folder itself is a model
    };
    // The path, the kind and the sub-path go into the failure text because one expectation serves
    // the whole table.
    for (const Case& c : cases) {
        EXPECT_EQ(ModelHub::isInventoryEntry(c.path, c.isDirectory, c.subPath, c.compiled, c.regular), c.accepted)
            << c.path << (c.isDirectory ? " (directory)" : "") << " sub " << c.subPath.value_or("-");
    }
}

// Offline mode has to be checked first in all four entry points, before a request is sent, a line
// is logged or a folder is created.
TEST_F(ModelDownloadTest, OfflineModeFailsEveryEntryBeforeAnyRequestOrLogLine) {
    ModelHub::setOfflineMode(true);
    platform::ScopedLogCapture capture;
    // Turns a call into the operation named by its error. A different kind or a call that succeeds
    // yields a text no expectation matches, and any other exception type escapes and fails the
    // test.
    const auto operationOf = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const DownloadError& error) {
            return error.kind() == DownloadError::Kind::networkDisabled ? error.operation() : "other kind";
        }
        return "no failure";
    };
    EXPECT_EQ(operationOf([&] { downloadVad(); }), "download(silero-vad)");
    EXPECT_EQ(operationOf([&] { downloadVoices(); }), "download(kokoro/voices)");
    EXPECT_EQ(operationOf([&] { ModelHub::fetchFile(hub.baseURL() + "/x", "x", 4, 1.0, context); }), "fetchFile(x)");
    const std::string url = hub.baseURL() + "/file.json";
    // This call takes no description, so the address itself appears as the subject of the
    // operation.
    EXPECT_EQ(operationOf([&] { ModelHub::fetchWithAuth(url, context); }), "fetchWithAuth(" + url + ")");
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_EQ(capture.records().size(), 0u);
    // Covers the repository folder and its lock as well: neither may have left an entry behind.
    EXPECT_TRUE(fs::is_empty(models.path()));
}

TEST_F(ModelDownloadTest, CountLinesFollowTheDownloadedFilesOnly) {
    struct Case {
        const char* name;
        std::set<int> present;  // indices already in the folder
        std::size_t infoLines;  // start, "Found", the count lines, the end
        std::size_t requests;
    };
    // The count lines follow the number of files fetched, not their position. With 25 fetched
    // there are lines at 10, 20 and the last, 25, which with start, "Found" and end makes 6. With
    // the tenth file present, position 10 is not a download and its line is missing, leaving 5.
    const Case cases[] = {
        {"all 25 downloaded: lines for 10, 20 and 25", {}, 6, 25},
        {"the tenth already there: no line for 10", {9}, 5, 24},
        {"all present: no count line", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24},
         3, 0},
    };
    char name[16];
    for (int i = 0; i < 25; ++i) {
        // Two digits keep the order by name equal to the order by index, so index 9 really is the
        // tenth file.
        std::snprintf(name, sizeof name, "w%02d.bin", i);
        hub.addFile(kVadRepo, "main", HubFile::of(vadFile(name), "weights " + std::to_string(i)));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since the files of the case before would
        // otherwise count as present.
        fs::remove_all(vadFolder());
        for (int i : c.present) {
            std::snprintf(name, sizeof name, "w%02d.bin", i);
            writeFile(vadFolder() / kVadModel / name, "weights " + std::to_string(i));
        }
        // The hub's record grows over all cases, so the requests of one case are the difference
        // from this count.
        const std::size_t before = hub.fileRequests().size();
        reports.clear();
        platform::ScopedLogCapture capture;
        downloadVad();
        EXPECT_EQ(infoLines(capture), c.infoLines);
        EXPECT_EQ(hub.fileRequests().size() - before, c.requests);
        EXPECT_EQ(readFile(vadFolder() / kVadModel / "w24.bin"), "weights 24");
        // When nothing has to be fetched, the listing report is the only one; no report at 0.5
        // follows.
        if (c.requests == 0) {
            EXPECT_EQ(reports, (std::vector<DownloadProgress>{DownloadProgress{0.0, DownloadPhase::listing()}}));
        }
    }
}

TEST_F(ModelDownloadTest, ProgressWeighsTheListedBytesUpToOneHalf) {
    // 600 and 400 bytes make 1000 listed bytes. The download fills half of the scale, so the first
    // file ends at 0.5 * 600 / 1000 = 0.3 and the second at 0.5.
    hub.addFile(kVadRepo, "main", HubFile::of(vadFile("a.bin"), std::string(600, 'a')));
    hub.addFile(kVadRepo, "main", HubFile::of(vadFile("b.bin"), std::string(400, 'b')));
    downloadVad();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (DownloadProgress{0.0, DownloadPhase::listing()}));
    EXPECT_EQ(reports.back().phase, DownloadPhase::downloading(2, 2));
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted, 0.5);
    // The first report that counts one finished file marks the boundary between the two files'
    // shares.
    const auto firstDone = std::find_if(reports.begin(), reports.end(), [](const DownloadProgress& p) {
        return p.phase == DownloadPhase::downloading(1, 2);
    });
    ASSERT_NE(firstDone, reports.end());
    EXPECT_NEAR(firstDone->fractionCompleted, 0.3, 1e-12);
    // Reports within a file must stay inside that file's share: 0 to 0.3 while none is finished,
    // 0.3 to 0.5 afterwards. The small tolerance allows for rounding in the sum at the boundary.
    for (const DownloadProgress& p : reports) {
        const double low = p.phase.completedFiles == 0 ? 0.0 : 0.3 - 1e-12;
        const double high = p.phase.completedFiles == 0 ? 0.3 + 1e-12 : 0.5;
        EXPECT_GE(p.fractionCompleted, low);
        EXPECT_LE(p.fractionCompleted, high);
    }
}

TEST_F(ModelDownloadTest, FilesWithoutListedSizesCountByNumber) {
    nlohmann::json files = nlohmann::json::array();
    for (const char* file : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        hub.addFile(kVadRepo, "main", HubFile::of(vadFile(file), "content"));
        // The entry leaves out "size", so the download has no bytes to weigh by.
        files.push_back({{"type", "file"}, {"oid", "0"}, {"path", vadFile(file)}});
    }
    // Two pages are scripted because the listing goes level by level: the root page names the
    // model directory, and the second page holds its files.
    hub.failNext("/tree/main", treePage({{{"type", "directory"}, {"oid", "0"}, {"path", kVadModel}}}));
    hub.failNext(std::string("/tree/main/") + kVadModel, treePage(files));
    downloadVad();
    std::vector<double> fractions;
    for (const DownloadProgress& p : reports) fractions.push_back(p.fractionCompleted);
    // Four files share one half, so each is worth 0.125. The five values are the listing report
    // and one per finished file, with none in between.
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 0.125, 0.25, 0.375, 0.5}));
    EXPECT_EQ(readFile(vadFolder() / kVadModel / "d.bin"), "content");
}

// The listing succeeds but holds nothing under the required name. The error must name the missing
// model, and no file may be requested before the check.
TEST_F(ModelDownloadTest, ARequiredNameTheHubLacksIsModelNotFound) {
    hub.addFile(kVadRepo, "main", HubFile::of("README.md", "about"));
    platform::ScopedLogCapture capture;
    try {
        downloadVad();
        FAIL() << "no failure";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::modelNotFound);
        EXPECT_EQ(error.path(), kVadModel);
    }
    EXPECT_EQ(infoLines(capture), 2u);  // start and "Found 0"
    EXPECT_TRUE(hub.fileRequests().empty());
}

// The models lie under "160ms" but the vocabulary only at the root, so the download has to look
// there as well. The file under "320ms" is a decoy of the same name that must not be picked.
TEST_F(ModelDownloadTest, ASubPathTakesAPlainNameFromTheRootWhenItLacksIt) {
    for (const char* model : {"decoder", "joint_decision", "streaming_encoder"}) {
        hub.addFile(kEouRepo, "main", HubFile::of(std::string("160ms/") + model + ".mlmodelc/coremldata.bin", model));
    }
    hub.addFile(kEouRepo, "main", HubFile::of("vocab.json", "{\"0\":\"a\"}"));
    hub.addFile(kEouRepo, "main", HubFile::of("320ms/vocab.json", "other"));
    ModelHub::download(Repo::parakeetEou160, models.path(), std::nullopt, {}, DownloadConfig{}, {}, context);
    const fs::path folder = models.path() / "parakeet-eou-streaming" / "160ms";
    EXPECT_EQ(readFile(folder / "vocab.json"), "{\"0\":\"a\"}");
    EXPECT_EQ(readFile(folder / "decoder.mlmodelc" / "coremldata.bin"), "decoder");
    // The sub-path is already part of the local folder, so it must not appear a second time below
    // it.
    EXPECT_FALSE(fs::exists(folder / "160ms"));
    const auto targets = treeTargets();
    // The lookup at the root costs exactly one listing and does not descend into the sibling
    // directory.
    EXPECT_EQ(std::count(targets.begin(), targets.end(), std::string("/api/models/") + kEouRepo + "/tree/main"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), std::string("/api/models/") + kEouRepo + "/tree/main/320ms"),
              0);
}

TEST_F(ModelDownloadTest, AtMainAnUnmarkedFolderCostsNoInventoryListing) {
    hub.addFile(kVadRepo, "main", HubFile::of(vadFile("coremldata.bin"), "model"));
    // A leftover file in a folder without a revision marker: exactly what would call for the extra
    // inventory listing at a pinned revision.
    writeFile(vadFolder() / "old.bin", "left over");
    downloadVad();
    // Compares the complete list, so one additional listing request would fail the test.
    EXPECT_EQ(treeTargets(), (std::vector<std::string>{std::string("/api/models/") + kVadRepo + "/tree/main",
                                                       std::string("/api/models/") + kVadRepo + "/tree/main/" +
                                                           kVadModel}));
    EXPECT_EQ(readFile(vadFolder() / "old.bin"), "left over");
    // A download at "main" writes no marker, so the folder remains an unmarked one afterwards.
    EXPECT_FALSE(fs::exists(vadFolder() / ModelHub::revisionMarkerName));
}

TEST_F(ModelDownloadTest, APinnedRevisionAdoptsAMatchingFileOfAnUnmarkedFolder) {
    // The call is qualified because the variable has the function's name and already hides it
    // inside its own initializer.
    const std::string revision(coravox::revision(Repo::diarizer));
    for (const char* model : {"pyannote_segmentation", "wespeaker_v2"}) {
        HubFile file = HubFile::of(std::string(model) + ".mlmodelc/coremldata.bin", std::string(model) + " weights");
        // The listing has to carry the true blob id, since that is what lets a local file be
        // recognised by its content without fetching it.
        file.blobOid = gitBlobSHA1(file.content);
        hub.addFile(kDiarizerRepo, revision, file);
    }
    const fs::path folder = models.path() / std::string(folderName(Repo::diarizer));
    // One local file equals the hub's and one differs, so a single download shows both outcomes:
    // adopted and replaced.
    writeFile(folder / "pyannote_segmentation.mlmodelc" / "coremldata.bin", "pyannote_segmentation weights");
    writeFile(folder / "wespeaker_v2.mlmodelc" / "coremldata.bin", "stale bytes");
    ModelHub::download(Repo::diarizer, models.path(), std::nullopt, {}, DownloadConfig{}, {}, context);
    const auto requests = hub.fileRequests();
    // Exactly one request proves the matching file was kept; its unchanged content alone could
    // also come from a second download.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].target.ends_with("/wespeaker_v2.mlmodelc/coremldata.bin")) << requests[0].target;
    EXPECT_EQ(readFile(folder / "wespeaker_v2.mlmodelc" / "coremldata.bin"), "wespeaker_v2 weights");
    EXPECT_EQ(readFile(folder / "pyannote_segmentation.mlmodelc" / "coremldata.bin"), "pyannote_segmentation weights");
    // The marker holds the revision followed by a newline, and from then on the folder counts as
    // marked.
    EXPECT_EQ(readFile(folder / ModelHub::revisionMarkerName), revision + "\n");
}

TEST_F(ModelDownloadTest, TheContentHostNeverSeesTheHubToken) {
    HubFile file = HubFile::of(vadFile("coremldata.bin"), "model");
    // Makes the hub serve this file's content from its second host, which has a different origin.
    file.onContentHost = true;
    hub.addFile(kVadRepo, "main", file);
    downloadVad();
    EXPECT_EQ(readFile(vadFolder() / kVadModel / "coremldata.bin"), "model");
    // Without this check the loop below would pass on an empty record.
    ASSERT_FALSE(hub.contentRequests().empty());
    for (const auto& request : hub.contentRequests()) EXPECT_FALSE(request.headers.contains("Authorization"));
    for (const auto& request : hub.hubRequests()) EXPECT_EQ(request.headers.get("Authorization"), "Bearer hub-secret");
}

TEST_F(ModelDownloadTest, AnEscapingListingEntryFailsBeforeAnythingIsWritten) {
    hub.addFile(kVadRepo, "main", HubFile::of(vadFile("coremldata.bin"), "model"));
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/af.bin", "voice"));
    const nlohmann::json escaping = {{"type", "file"}, {"oid", "0"}, {"size", 5}};
    struct Case {
        const char* name;
        std::string treeSuffix;
        // Three steps up from the model directory, or from "voices", lead past the repository
        // folder and the models folder to the temporary folder's parent, where the last
        // expectation looks for ".config".
        std::string path;
        std::function<void()> download;
    };
    const Case cases[] = {
        {"download with names", std::string("/tree/main/") + kVadModel,
         vadFile("../../../.config/autostart/x.desktop"), [&] { downloadVad(); }},
        {"subdirectory download", "/tree/main/voices", "voices/../../../.config/autostart/x.desktop",
         [&] { downloadVoices(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json entry = escaping;
        entry["path"] = c.path;
        // The download with names lists the root first, so it needs a root page that leads to the
        // model directory. The subdirectory download asks for its directory at once.
        if (c.treeSuffix.ends_with(kVadModel)) {
            hub.failNext("/tree/main", treePage({{{"type", "directory"}, {"oid", "0"}, {"path", kVadModel}}}));
        }
        hub.failNext(c.treeSuffix, treePage(nlohmann::json::array({entry})));
        EXPECT_THROW(c.download(), ModelHub::UnsafeHubPathError);
        EXPECT_TRUE(hub.fileRequests().empty());
        // Empty means that not even the repository folder was left behind, so the paths are
        // checked before the disk is touched.
        EXPECT_TRUE(fs::is_empty(models.path()));
        EXPECT_FALSE(fs::exists(models.path().parent_path() / ".config"));
    }
}

TEST_F(ModelDownloadTest, FetchesReturnTheBodyCheckedOrAsItCame) {
    hub.addFile(kVadRepo, "main", HubFile::of("config.json", "{\"a\":1}"));
    const std::string url = hub.baseURL() + "/" + kVadRepo + "/resolve/main/config.json";
    // The first reply is a 503 asking for 7 seconds; the retry then gets the real file.
    hub.failNext("config.json", LoopbackModelHub::rateLimited(503, "7"));
    EXPECT_EQ(ModelHub::fetchFile(url, "config", 4, 1.0, context), "{\"a\":1}");
    // After the first attempt the backoff would be 1 second, so the single recorded pause of 7
    // shows that the server's wait won.
    EXPECT_EQ(sleeps, std::vector<double>{7.0});

    const platform::HttpResponse missing =
        ModelHub::fetchWithAuth(hub.baseURL() + "/" + kVadRepo + "/resolve/main/absent.json", context);
    // The same kind of reply that fails a checked fetch comes back here as a plain response with
    // its status and body.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Entry not found");
}

// Adds files that arrive slowly and a progress handler that measures how many transfers run at
// once.
class SubdirectoryDownloadTest : public ModelDownloadTest {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Files that take a few pauses to arrive, so that transfers overlap when they may.
    void addTrickling(const std::string& path, std::size_t pieces = 4) {
        // Two bytes per piece and 30 ms of delay: the default 4 pieces give 8 bytes over roughly a
        // tenth of a second, long enough for a second transfer to begin.
        HubFile file = HubFile::of(path, std::string(pieces * 2, 'x'));
        file.trickleChunk = 2;
        file.trickleDelay = std::chrono::milliseconds(30);
        hub.addFile(kKokoroRepo, "main", file);
    }
    // The most transfers the hub had started but the download not finished, seen at each report.
    ProgressHandler countingInFlight() {
        // Estimates the overlap from outside: file requests since requestBase minus files reported
        // finished. With 2 requested and 1 finished, 1 is in flight. It relies on one request per
        // file, so it suits only runs without retries.
        return [this](const DownloadProgress& progress) {
            const int started = static_cast<int>(hub.fileRequests().size() - requestBase);
            std::lock_guard lock(mutex);
            reports.push_back(progress);
            maxInFlight = std::max(maxInFlight, started - progress.phase.completedFiles);
        };
    }
    // Both values belong to one run; a test with several runs must reset them before each.
    int maxInFlight = 0;
    std::size_t requestBase = 0;
};

TEST_F(SubdirectoryDownloadTest, TheWindowBoundsTheTransfersInFlight) {
    struct Case {
        int maxConcurrentFiles;
        int inFlight;
    };
    addTrickling("voices/a.bin");
    addTrickling("voices/b.bin");
    // A window of 0 still lets one file through, and a window of 4 is limited by the two files
    // there are.
    for (const Case& c : {Case{0, 1}, Case{4, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.maxConcurrentFiles);
        fs::remove_all(repoFolder());
        reports.clear();
        maxInFlight = 0;
        // Taken just before the run, since the hub still remembers the requests of the earlier
        // cases.
        requestBase = hub.fileRequests().size();
        DownloadConfig config;
        config.maxConcurrentFiles = c.maxConcurrentFiles;
        ModelHub::download(Repo::kokoro, "voices", repoFolder(), config, countingInFlight(), {}, context);
        EXPECT_EQ(maxInFlight, c.inFlight);
        EXPECT_EQ(readFile(repoFolder() / "voices" / "b.bin"), std::string(8, 'x'));
        ASSERT_GE(reports.size(), 3u);
        EXPECT_EQ(reports[0], (DownloadProgress{0.0, DownloadPhase::listing()}));
        EXPECT_EQ(reports[1], (DownloadProgress{0.0, DownloadPhase::downloading(0, 2)}));
        EXPECT_EQ(reports.back(), (DownloadProgress{1.0, DownloadPhase::downloading(2, 2)}));
        // Equal neighbours are allowed; only a step backwards fails.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
            return a.fractionCompleted < b.fractionCompleted;
        }));
    }
}

TEST_F(SubdirectoryDownloadTest, TheFirstFailureStopsTheOthersAndIsThrownOnceAllEnded) {
    addTrickling("voices/a.bin", 100);  // three seconds if left to finish
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/b.bin", "voice"));
    // The quick file fails while the slow one is still arriving, so the failure has a running
    // transfer to stop.
    hub.failNext("voices/b.bin", HttpReply::withStatus(404, "Entry not found"));
    try {
        downloadVoices();
        FAIL() << "no failure";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
        // The error names the file that failed first, not the one cancelled because of it.
        EXPECT_EQ(error.path(), "voices/b.bin");
    }
    // Only the stop can have ended the trickle before the download returned.
    EXPECT_FALSE(fs::exists(repoFolder() / "voices" / "a.bin"));
    EXPECT_FALSE(fs::exists(repoFolder() / "voices" / "b.bin"));
}

TEST_F(SubdirectoryDownloadTest, ASkippedDirectoryIsNeitherListedNorDownloaded) {
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/keep.bin", "keep"));
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/skip/x.bin", "skip"));
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/drop.txt", "drop"));
    // The predicate sees hub paths from the repository's root, and directories without a trailing
    // slash. Rejecting "voices/skip" therefore drops everything below it.
    downloadVoices({}, [](const std::string& path) { return path == "voices/skip" || path.ends_with(".txt"); });
    EXPECT_EQ(readFile(repoFolder() / "voices" / "keep.bin"), "keep");
    EXPECT_FALSE(fs::exists(repoFolder() / "voices" / "skip"));
    EXPECT_FALSE(fs::exists(repoFolder() / "voices" / "drop.txt"));
    const auto targets = treeTargets();
    // One listing only: the rejected directory is not even asked for.
    EXPECT_EQ(targets, std::vector<std::string>{std::string("/api/models/") + kKokoroRepo + "/tree/main/voices"});
    EXPECT_EQ(hub.fileRequests().size(), 1u);
}

TEST_F(SubdirectoryDownloadTest, TheDownloadWaitsForTheRepositoryFolderLock) {
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/keep.bin", "keep"));
    // Holds the lock until the end of the test, so the download below can never get it.
    const ModelHub::RepositoryFolderLock held(repoFolder());
    // The lock's wait polls through the context's sleep: the first pause shows it waiting, and
    // the stop it asks for ends the wait.
    std::stop_source stop;
    std::size_t pauses = 0;
    const ModelHub::Sleep pause = [&](std::chrono::nanoseconds, const std::stop_token&) {
        ++pauses;
        stop.request_stop();
    };
    // A copy, so that the stop and the counting pause apply to this one download and not to the
    // fixture's context.
    ModelHub::TransferContext waiting = context;
    waiting.sleep = &pause;
    waiting.stop = stop.get_token();
    // The stop surfaces as a cancellation, not as a DownloadError.
    EXPECT_THROW(ModelHub::download(Repo::kokoro, "voices", repoFolder(), {}, {}, {}, waiting),
                 platform::CancellationError);
    EXPECT_GE(pauses, 1u);
    // The lock comes before the listing, so a waiting download has sent nothing yet.
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_FALSE(fs::exists(repoFolder() / "voices"));
}

TEST_F(SubdirectoryDownloadTest, AnEmptyDirectoryReportsListingAndNoFiles) {
    hub.addFile(kKokoroRepo, "main", HubFile::of("voices/skip/x.bin", "skip"));
    platform::ScopedLogCapture capture;
    downloadVoices({}, [](const std::string& path) { return path == "voices/skip"; });
    // With no files the fraction stays at 0.0 instead of jumping to 1.0, but the downloading phase
    // is still reported once, as 0 of 0.
    EXPECT_EQ(reports, (std::vector<DownloadProgress>{{0.0, DownloadPhase::listing()},
                                                      {0.0, DownloadPhase::downloading(0, 0)}}));
    EXPECT_EQ(infoLines(capture), 2u);
    EXPECT_TRUE(hub.fileRequests().empty());
}

}  // namespace
}  // namespace coravox
