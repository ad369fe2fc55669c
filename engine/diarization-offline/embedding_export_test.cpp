/*
 * Exercises the embedding export end to end: records are built in memory, written as JSON to a
 * temporary folder, then read back and compared with the input. The tests share one constant list
 * of three records, and those that need a broken record spoil a copy of it. Log output is captured
 * by a tap opened before the call under test, so message text and counts are checked along with
 * the data. Failure cases look at the folder afterwards as well as at the exception, since an
 * export that fails must leave the earlier file and no stray ones. The last tests cover the
 * in-memory chunk embeddings, which follow the same rule for non-finite values but a stricter one
 * for list lengths.
 */
#include "engine/diarization-offline/embedding_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds a record whose fields differ by chunk, speaker and value, so a mix-up between records
// shows. Chunk 0 gets frames 3 to 40 and a start time of 0.05, the numbers the expected JSON
// prefix spells out.
TimedEmbedding exportRecord(std::int64_t chunk, std::int64_t speaker, float value) {
    TimedEmbedding embedding;
    embedding.chunkIndex = chunk;
    embedding.speakerIndex = speaker;
    embedding.startFrame = 3 + chunk;
    embedding.endFrame = 40 + chunk;
    // Set so that the exact key check would notice if the weights were ever exported.
    embedding.frameWeights = {0.5f, 1.0f};
    embedding.startTime = 0.1 * static_cast<double>(chunk) + 0.05;
    embedding.endTime = embedding.startTime + 0.7;
    embedding.embedding256.assign(256, 0.0f);
    embedding.embedding256[0] = value;
    // The last float is 0.1f because the digits test looks for it right before the closing bracket
    // of the array.
    embedding.embedding256[255] = 0.1f;
    embedding.rho128.assign(128, 0.0);
    // One third has no finite decimal form, so it comes back equal only if the writer prints
    // enough digits for a double.
    embedding.rho128[1] = 1.0 / 3.0;
    embedding.rho128[127] = -value;
    return embedding;
}

// Two speakers in chunk 0 and one in chunk 1, so neither index alone identifies a record. Tests
// copy the list before changing it.
const std::vector<TimedEmbedding> kExportRecords = {exportRecord(0, 0, 0.3f), exportRecord(0, 1, -1.25f), exportRecord(1, 0, 7.0f)};

// Returns a set, so the comparison ignores order; key order is checked separately on the raw text.
std::set<std::string> exportKeysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

TEST(EmbeddingExportTest, WritesOneObjectPerEmbeddingWithItsCluster) {
    testsupport::TempDir dir;
    const auto path = (dir.path() / "embeddings.json").string();
    ScopedAppLogTap tap("OfflineDiarizer");
    exportEmbeddings(kExportRecords, {1, 0, 1}, path, AppLogger("OfflineDiarizer"));
    EXPECT_THAT(tap.messages(AppLogger::Level::info), ElementsAre("Exported 3 embeddings to " + path));

    const auto text = testsupport::readFile(path);
    ASSERT_TRUE(text);
    // Compact, members in field order.
    EXPECT_EQ(text->find_first_of(" \n\t"), std::string::npos);
    EXPECT_THAT(*text, StartsWith("[{\"chunkIndex\":0,\"speakerIndex\":0,\"startFrame\":3,\"endFrame\":40,"
                                  "\"startTime\":0.05,\"endTime\":"));
    const std::vector<std::string> order = {"chunkIndex", "speakerIndex", "startFrame", "endFrame", "startTime",
                                            "endTime",    "embedding256", "rho128",     "cluster"};
    // Each search starts where the previous key was found, so the keys must appear in this order
    // within the first object. A missing key sets the position to npos, and the keys after it then
    // fail too.
    std::size_t previous = 0;
    for (const auto& key : order) {
        const std::size_t at = text->find("\"" + key + "\"", previous);
        EXPECT_NE(at, std::string::npos) << key;
        previous = at;
    }

    const auto document = nlohmann::json::parse(*text);
    ASSERT_TRUE(document.is_array());
    ASSERT_EQ(document.size(), 3u);
    const std::vector<std::int64_t> clusters = {1, 0, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& object = document[i];
        // Equality of the sets rejects extra keys as well as missing ones.
        EXPECT_EQ(exportKeysOf(object), std::set<std::string>(order.begin(), order.end()));
        EXPECT_TRUE(object["cluster"].is_number_integer());
        EXPECT_EQ(object["cluster"].get<std::int64_t>(), clusters[i]);
        EXPECT_EQ(object["chunkIndex"].get<std::int64_t>(), kExportRecords[i].chunkIndex);
        EXPECT_EQ(object["speakerIndex"].get<std::int64_t>(), kExportRecords[i].speakerIndex);
        EXPECT_EQ(object["startFrame"].get<std::int64_t>(), kExportRecords[i].startFrame);
        EXPECT_EQ(object["endFrame"].get<std::int64_t>(), kExportRecords[i].endFrame);
        // Exact comparison is intended: the printed digits must parse back to the same double, not
        // to a near one.
        EXPECT_EQ(object["startTime"].get<double>(), kExportRecords[i].startTime);
        EXPECT_EQ(object["endTime"].get<double>(), kExportRecords[i].endTime);
        EXPECT_EQ(object["embedding256"].get<std::vector<float>>(), kExportRecords[i].embedding256);
        EXPECT_EQ(object["rho128"].get<std::vector<double>>(), kExportRecords[i].rho128);
    }
    // Floats keep their own digits.
    EXPECT_NE(text->find("0.1]"), std::string::npos);
}

TEST(EmbeddingExportTest, PayloadsDecodeBackAndMissingAssignmentsAreMinusOne) {
    // One assignment for three records: the first takes cluster 2 and the others run past the end
    // of the list.
    const auto payloads = exportPayloads(kExportRecords, {2});
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[0].cluster, 2);
    EXPECT_EQ(payloads[1].cluster, -1);
    EXPECT_EQ(payloads[2].cluster, -1);
    const auto decoded = nlohmann::json::parse(encodeEmbeddingExport(payloads)).get<std::vector<ExportPayload>>();
    EXPECT_EQ(decoded, payloads);

    // Removing a single key is enough to show that reading does not fall back to the field's
    // default of -1.
    auto incomplete = nlohmann::json(payloads[0]);
    incomplete.erase("cluster");
    EXPECT_THROW(incomplete.get<ExportPayload>(), nlohmann::json::exception);
}

TEST(EmbeddingExportTest, ARecordHoldingANonFiniteValueIsLeftOutAndTheRestWritten) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "embeddings.json";
    // The old content is not JSON, so the first case fails to parse if the export leaves the file
    // untouched.
    testsupport::writeFile(path, "previous");
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*spoil)(TimedEmbedding&);
    };
    const std::vector<Case> cases = {
        {"embedding NaN", [](TimedEmbedding& e) { e.embedding256[7] = std::nanf(""); }},
        {"embedding inf", [](TimedEmbedding& e) { e.embedding256[0] = std::numeric_limits<float>::infinity(); }},
        {"rho NaN", [](TimedEmbedding& e) { e.rho128[3] = std::nan(""); }},
        {"time inf", [](TimedEmbedding& e) { e.endTime = -std::numeric_limits<double>::infinity(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one case's damage out of the next.
        auto records = kExportRecords;
        // The middle record is spoilt so that a shift in the assignments shows. With {1, 0, 1} the
        // two survivors must both carry cluster 1; pairing clusters after the removal would give
        // the last record 0.
        c.spoil(records[1]);
        ScopedAppLogTap tap("OfflineDiarizer");
        exportEmbeddings(records, {1, 0, 1}, path.string(), AppLogger("OfflineDiarizer"));
        EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                    ElementsAre("Left 1 embedding(s) holding a non-finite value out of the export to " + path.string()));
        EXPECT_THAT(tap.messages(AppLogger::Level::info), ElementsAre("Exported 2 embeddings to " + path.string()));
        const auto document = nlohmann::json::parse(*testsupport::readFile(path));
        ASSERT_EQ(document.size(), 2u);
        EXPECT_EQ(document[0].get<ExportPayload>(), exportPayloads({kExportRecords[0]}, {1})[0]);
        EXPECT_EQ(document[1].get<ExportPayload>(), exportPayloads({kExportRecords[2]}, {1})[0]);

        // The encoder itself still refuses to write one as null.
        const auto error = testsupport::thrownBy<OfflineDiarizationError>(
            [&] { encodeEmbeddingExport(exportPayloads(records, {1, 0, 1})); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::exportFailed);
        EXPECT_THAT(error.what(), StartsWith("Failed to export data: "));
    }
}

TEST(EmbeddingExportTest, ReplacesAnExistingFileWhole) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "embeddings.json";
    // Far longer than the export of one record, so writing over it without cutting it short would
    // leave trailing x characters and break the parse.
    testsupport::writeFile(path, std::string(100000, 'x'));
    exportEmbeddings({kExportRecords[0]}, {0}, path.string(), AppLogger("OfflineDiarizer"));
    const auto document = nlohmann::json::parse(*testsupport::readFile(path));
    ASSERT_EQ(document.size(), 1u);
    EXPECT_EQ(document[0]["cluster"], 0);
    // One directory entry means that no temporary file stays beside the export. The empty braces
    // become the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(EmbeddingExportTest, AnUnwritablePathFailsWithoutWritingAnything) {
    testsupport::TempDir dir;
    // The parent folder does not exist, and the export must report that instead of creating it.
    const auto path = dir.path() / "missing" / "embeddings.json";
    ScopedAppLogTap tap;
    EXPECT_THROW(exportEmbeddings(kExportRecords, {1, 0, 1}, path.string(), AppLogger("OfflineDiarizer")), platform::FileError);
    // The success message may only follow a finished write, so a failed one logs nothing here.
    EXPECT_THAT(tap.lines(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(EmbeddingExportTest, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "embeddings.json";
    testsupport::writeFile(path, "previous");
    // A file-size limit below the export's size makes the write itself fail part of the way.
    rlimit saved{};
    // The limit applies to the whole process, so the old value is kept for restoring.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // export can turn into an exception.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The zeros of the two vectors alone take about 1.5 KB per record, so three records pass 2048
    // bytes while the write still gets started. Lowering just the soft limit allows it to be
    // raised again afterwards.
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is held in a flag and checked after the limit and the handler are back, so the
    // checks do not run under the small limit.
    bool failed = false;
    try {
        exportEmbeddings(kExportRecords, {1, 0, 1}, path.string(), AppLogger("OfflineDiarizer"));
    } catch (const platform::FileError&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(testsupport::readFile(path), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(EmbeddingExportTest, ARelativePathResolvesAgainstTheCurrentFolder) {
    testsupport::TempDir dir;
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the checks; the
    // file is then read through the temporary folder's own path.
    std::filesystem::current_path(dir.path());
    exportEmbeddings(kExportRecords, {1, 0, 1}, "relative.json", AppLogger("OfflineDiarizer"));
    std::filesystem::current_path(previous);
    const auto text = testsupport::readFile(dir.path() / "relative.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text).size(), 3u);
}

TEST(EmbeddingExportTest, ChunkEmbeddingsAreLabelledByCluster) {
    const auto chunks = buildPublicChunkEmbeddings(kExportRecords, {1, 0, 1}, AppLogger("OfflineDiarizer"));
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<std::string> ids;
    for (const auto& chunk : chunks) ids.push_back(chunk.speakerId);
    // Labels count from one: cluster 1 becomes S2 and cluster 0 becomes S1.
    EXPECT_THAT(ids, ElementsAre("S2", "S1", "S2"));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].chunkIndex, kExportRecords[i].chunkIndex);
        EXPECT_EQ(chunks[i].speakerIndex, kExportRecords[i].speakerIndex);
        EXPECT_EQ(chunks[i].startTimeSeconds, kExportRecords[i].startTime);
        EXPECT_EQ(chunks[i].endTimeSeconds, kExportRecords[i].endTime);
        EXPECT_EQ(chunks[i].embedding256, kExportRecords[i].embedding256);
        EXPECT_EQ(chunks[i].rho128, kExportRecords[i].rho128);
    }
}

TEST(EmbeddingExportTest, ChunkEmbeddingsLeaveOutWhatJsonCannotHold) {
    struct Case {
        const char* name;
        void (*spoil)(TimedEmbedding&);
    };
    const Case cases[] = {
        {"NaN embedding", [](TimedEmbedding& e) { e.embedding256[9] = std::nanf(""); }},
        {"infinite PLDA value", [](TimedEmbedding& e) { e.rho128[3] = -INFINITY; }},
        {"NaN end", [](TimedEmbedding& e) { e.endTime = std::nan(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto records = kExportRecords;
        c.spoil(records[1]);
        ScopedAppLogTap tap("OfflineDiarizer");
        // The spoilt record carries the odd assignment -2, so a list that slipped by one would
        // hand it to a survivor. Records 0 and 2 keep clusters 1 and 0, hence S2 and S1.
        const auto chunks = buildPublicChunkEmbeddings(records, {1, -2, 0}, AppLogger("OfflineDiarizer"));
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].speakerId, "S2");
        EXPECT_EQ(chunks[1].speakerId, "S1");
        // Chunk 1 belongs to the third record alone, which proves that the second was the one
        // dropped.
        EXPECT_EQ(chunks[1].chunkIndex, 1);
        EXPECT_EQ(nlohmann::json(chunks).size(), 2u);
        EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                    ElementsAre("Left 1 embedding(s) holding a non-finite value out of the chunk embeddings"));
    }
}

TEST(EmbeddingExportTest, ChunkEmbeddingsOfMismatchedCountsAreEmptyWithAWarning) {
    ScopedAppLogTap tap("OfflineDiarizer");
    // Unlike exportPayloads, which fills a short list with -1, this function gives up the whole
    // list when one assignment is missing.
    EXPECT_THAT(buildPublicChunkEmbeddings(kExportRecords, {1, 0}, AppLogger("OfflineDiarizer")), IsEmpty());
    EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                ElementsAre("buildPublicChunkEmbeddings: timedEmbeddings.count (3) != assignments.count (2); "
                            "chunkEmbeddings will be empty"));
}

}  // namespace
}  // namespace coravox
