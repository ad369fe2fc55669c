/*
 * Checks the model cache against real files in a fresh temporary folder per test, or per row where
 * a leftover would spoil the next one. Most of the rules are written as tables of inputs and
 * expected results, and the loops name the failing row. Log output is part of what is tested:
 * warnings and errors are compared as console lines, info records are counted through a capture.
 * The test that clears all caches first points the process environment at its temporary folder, so
 * the user's own folders are not touched.
 */
#include "engine/hub/models/model_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/files/file_error.h"
#include "platform/log/capture_log_sink.h"
#include "platform/log/log_level.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Info lines reach only the unified log, whose texts are masked: they are counted.
std::size_t infoLines(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        // The comparison adds 1 for a match and 0 otherwise.
        count += record.category == "DownloadUtils" && record.level == platform::LogLevel::info;
    }
    return count;
}

// Runs the revision step on a folder with one model file in it. That file shows whether the folder
// was kept, since emptying removes it and the step never puts it back.
TEST(ModelCacheTest, RevisionStepKeepsACurrentFolderAndEmptiesAnyOther) {
    struct Case {
        std::optional<std::string> marker;  // none: no marker file
        std::string revision;
        bool kept;
        std::optional<std::string> markerAfter;
    };
    // White space around the marker is ignored but its case is not, so "a\n" does not serve "A".
    // At "main" a missing marker keeps the folder, while a foreign or malformed one empties it and
    // no new marker is written.
    const Case cases[] = {
        {"A\n", "A", true, "A\n"},
        {" \n\tA \r\n", "A", true, " \n\tA \r\n"},
        {"A\n", "B", false, "B\n"},
        {std::nullopt, "main", true, std::nullopt},
        // An unmarked folder that no adoption turned into a marked one.
        {std::nullopt, "B", false, "B\n"},
        {"\xff\xfe" "A", "main", false, std::nullopt},
        {"A\n", "main", false, std::nullopt},
        {"a\n", "A", false, "A\n"},
    };
    for (const Case& c : cases) {
        // A new folder per row, so that no marker or model file is carried over from the row
        // before.
        testsupport::TempDir temp;
        const fs::path folder = temp.path() / "repo";
        writeFile(folder / "Encoder.mlmodelc" / "coremldata.bin", "x");
        if (c.marker) writeFile(folder / ".coravox-revision", *c.marker);

        ModelHub::prepareRevisionDirectory(folder, c.revision);

        SCOPED_TRACE(c.marker.value_or("(none)") + " -> " + c.revision);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(fs::exists(folder / "Encoder.mlmodelc" / "coremldata.bin"), c.kept);
        // The kept marker must be unchanged byte for byte, stray white space included; a row
        // without a marker afterwards expects none.
        EXPECT_EQ(readFile(folder / ".coravox-revision"), c.markerAfter);
        // True in every row: the step leaves the folder either marked with the revision or
        // unmarked at "main", so running it again would keep the folder.
        EXPECT_EQ(ModelHub::isRevisionCurrent(folder, c.revision), c.revision == "main" || c.markerAfter.has_value());
    }
}

// The parent "models" is absent as well, so the step has to create the whole chain. The marker
// ends in a line feed, and the folder for "main" gets none.
TEST(ModelCacheTest, RevisionStepCreatesAnAbsentFolderWithItsMarker) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "models" / "repo";
    ModelHub::prepareRevisionDirectory(folder, "0123abc");
    EXPECT_EQ(readFile(folder / ".coravox-revision"), "0123abc\n");
    ModelHub::prepareRevisionDirectory(temp.path() / "models" / "other", "main");
    EXPECT_TRUE(fs::is_directory(temp.path() / "models" / "other"));
    EXPECT_FALSE(fs::exists(temp.path() / "models" / "other" / ".coravox-revision"));
}

// The blocker stands in the middle of the path: "repo" is a plain file while "repo/sub" is wanted.
// It must be replaced by a folder of the same name, with one warning that gives its path.
TEST(ModelCacheTest, EnsureDirectoryReplacesAFileThatBlocksThePath) {
    hubtest::ScopedConsoleLines console;
    testsupport::TempDir temp;
    const fs::path models = temp.path() / "models";
    writeFile(models / "repo", "not a folder");

    ModelHub::ensureDirectory(models / "repo" / "sub");
    EXPECT_TRUE(fs::is_directory(models / "repo" / "sub"));
    EXPECT_EQ(console.take(), std::vector<std::string>{"[WARN] [Coravox.DownloadUtils] Removing file blocking "
                                                       "directory creation: " +
                                                       (models / "repo").string()});

    // Without a blocker nothing is removed: the first call creates three absent levels, the second
    // finds the folder and returns at once.
    ModelHub::ensureDirectory(temp.path() / "absent" / "repo" / "sub");
    EXPECT_TRUE(fs::is_directory(temp.path() / "absent" / "repo" / "sub"));
    ModelHub::ensureDirectory(temp.path() / "absent" / "repo" / "sub");
    // Covers both calls since the last take, neither of which may warn.
    EXPECT_EQ(console.take(), std::vector<std::string>{});
}

// The rows fail one check later each time: nothing there, a file instead of a folder, a folder
// without its "coremldata.bin". The code and text show which check stopped the model.
TEST(ModelCacheTest, CompiledModelChecksFailInOrderOfPrecedence) {
    hubtest::ScopedConsoleLines console;
    testsupport::TempDir temp;
    writeFile(temp.path() / "File.mlmodelc", "x");
    fs::create_directories(temp.path() / "Empty.mlmodelc");
    writeFile(temp.path() / "Good.mlmodelc" / "coremldata.bin", "x");
    struct Case {
        std::string name;
        int code;
        std::string description;
        // Console lines the failure must produce; only the missing "coremldata.bin" logs one, the
        // other two just throw.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Absent.mlmodelc", 4, "Model file not found: Absent.mlmodelc", {}},
        {"File.mlmodelc", 259, "Model path is not a directory: File.mlmodelc", {}},
        {"Empty.mlmodelc", 259, "Missing coremldata.bin in model: Empty.mlmodelc",
         {"[ERROR] [Coravox.DownloadUtils] Missing coremldata.bin in Empty.mlmodelc"}},
    };
    for (const Case& c : cases) {
        try {
            ModelHub::validateCompiledModel(temp.path() / c.name, c.name);
            // Reached only when nothing was thrown, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << c.name << " passed";
        } catch (const ModelHub::ModelFileError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(error.what(), c.description);
            EXPECT_EQ(error.path(), temp.path() / c.name);
        }
        EXPECT_EQ(console.take(), c.lines) << c.name;
    }
    EXPECT_NO_THROW(ModelHub::validateCompiledModel(temp.path() / "Good.mlmodelc", "Good.mlmodelc"));
}

// A compiled bundle is whole with its marker, program text and weights, and nothing partial in it.
TEST(ModelCacheTest, NeedsDownloadWantsTheWholeCompiledBundleAndNoPartialFile) {
    testsupport::TempDir temp;
    const fs::path f = temp.path();
    // Writes a whole bundle except for the parts in `skipped`, so each bundle below differs from a
    // good one in a single respect or a few named ones.
    const auto writeBundle = [&](const std::string& name, const std::set<std::string>& skipped = {}) {
        for (const std::string part : {"coremldata.bin", "model.mil", "weights/weight.bin"}) {
            if (!skipped.contains(part)) writeFile(f / name / part, "x");
        }
    };
    writeBundle("Whole.mlmodelc");
    writeBundle("Partial.mlmodelc");
    // All required parts are present here, so the ".partial" item alone must cause the download.
    writeFile(f / "Partial.mlmodelc" / "weights" / "w.bin.partial", "x");
    writeBundle("Validator.mlmodelc");
    // The extension of this name is ".etag", not ".partial", so the bundle still counts as whole.
    writeFile(f / "Validator.mlmodelc" / "weights" / "w.bin.partial.etag", "x");
    writeBundle("Hidden.mlmodelc");
    // The search has to enter folders whose names begin with a dot too.
    writeFile(f / "Hidden.mlmodelc" / ".cache" / "x.partial", "x");
    writeBundle("NoData.mlmodelc", {"coremldata.bin"});
    // Cut between two of its files: the marker and the program text, the weights not yet begun.
    writeBundle("NoWeights.mlmodelc", {"weights/weight.bin"});
    writeBundle("NoProgram.mlmodelc", {"model.mil"});
    writeBundle("MarkerOnly.mlmodelc", {"model.mil", "weights/weight.bin"});
    writeBundle("WeightsFolderOnly.mlmodelc", {"weights/weight.bin"});
    // The folder for the weights is there but the file in it is not, so checking for the folder
    // alone would not be enough.
    fs::create_directories(f / "WeightsFolderOnly.mlmodelc" / "weights");
    writeFile(f / "vocab.json", "{}");
    // An empty folder is enough for a name that does not end in ".mlmodelc": it exists and holds
    // nothing partial.
    fs::create_directories(f / "Package.mlpackage");
    const std::pair<std::string, bool> cases[] = {
        {"Whole.mlmodelc", false},     {"Partial.mlmodelc", true},     {"Validator.mlmodelc", false},
        {"Hidden.mlmodelc", true},     {"NoData.mlmodelc", true},      {"NoWeights.mlmodelc", true},
        {"NoProgram.mlmodelc", true},  {"MarkerOnly.mlmodelc", true},  {"WeightsFolderOnly.mlmodelc", true},
        {"Absent.mlmodelc", true},     {"vocab.json", false},          {"Package.mlpackage", false},
        {"absent.json", true},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ModelHub::needsDownload(name, f), expected) << name;
    }
    // One item that needs a download makes the whole set incomplete, wherever it stands in the
    // set; an empty set is complete.
    EXPECT_TRUE(ModelHub::allPresent({"Validator.mlmodelc", "vocab.json", "Package.mlpackage"}, f));
    EXPECT_FALSE(ModelHub::allPresent({"Validator.mlmodelc", "Partial.mlmodelc"}, f));
    EXPECT_FALSE(ModelHub::allPresent({"Whole.mlmodelc", "NoWeights.mlmodelc"}, f));
    EXPECT_TRUE(ModelHub::allPresent({}, f));
}

TEST(ModelCacheTest, PresenceCheckNamesTheFirstMissingFileInTextOrder) {
    testsupport::TempDir temp;
    writeFile(temp.path() / "c.json", "{}");
    EXPECT_TRUE(ModelHub::isMissing("a.json", temp.path()));
    EXPECT_FALSE(ModelHub::isMissing("c.json", temp.path()));
    try {
        // Given in reverse order on purpose: the set sorts the names, so "a.json" is reported
        // although "b.json" is missing too.
        ModelHub::requireFilesPresent(temp.path(), {"c.json", "b.json", "a.json"});
        ADD_FAILURE() << "no failure";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::modelNotFound);
        EXPECT_EQ(error.path(), "a.json");
    }
    EXPECT_NO_THROW(ModelHub::requireFilesPresent(temp.path(), {"c.json"}));
}

// A prefix is dropped only when a slash follows it. "sub" has nothing after it and stays whole,
// "subway/x" only begins with the same letters, and "a/sub/x" has the sub-path in the wrong place.
TEST(ModelCacheTest, RelativePathDropsOnlyAWholeSubPathPrefix) {
    struct Case {
        std::string path;
        std::optional<std::string> subPath;
        std::string expected;
    };
    const Case cases[] = {
        {"sub/a/b.bin", "sub", "a/b.bin"}, {"sub", "sub", "sub"},         {"subway/x", "sub", "subway/x"},
        {"sub/", "sub", ""},           {"a/sub/x", "sub", "a/sub/x"}, {"sub/a/b.bin", std::nullopt, "sub/a/b.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelHub::relativePath(c.path, c.subPath), c.expected) << c.path;
    }
}

// Sizes on disk are set against listed ones: 40 of 100 is short, 50 of 20 and 10 of 10 are not.
// Listed sizes of 0 and -1 are skipped, even though "unknown.bin" does not exist.
TEST(ModelCacheTest, TruncatedFilesReportsShortFilesSortedAndNeverLooksOutside) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "repo";
    writeFile(folder / "x.bin", std::string(40, 'x'));
    writeFile(folder / "long.bin", std::string(50, 'x'));
    writeFile(folder / "exact.bin", std::string(10, 'x'));
    writeFile(folder / "zero.bin", "");
    fs::create_directories(folder / "dir.mlmodelc");
    const std::vector<RemoteFile> files{
        {"sub/x.bin", 100, std::nullopt},  {"sub/absent.bin", 7, std::nullopt}, {"sub/zero.bin", 0, std::nullopt},
        {"sub/unknown.bin", -1, std::nullopt}, {"sub/long.bin", 20, std::nullopt},
        {"sub/exact.bin", 10, std::nullopt}, {"../outside.bin", 5, std::nullopt},
    };
    // This file is really there and shorter than its listed 5 bytes, so it would appear in the
    // result if the path out of the folder were followed.
    writeFile(temp.path() / "outside.bin", "");
    EXPECT_EQ(ModelHub::truncatedFiles(files, folder, "sub"),
              (std::vector<std::string>{"absent.bin (0/7 bytes)", "x.bin (40/100 bytes)"}));
    // Without a sub-path the names keep "sub/", and no such folder exists on disk. Every file
    // listed with a positive size inside the folder therefore counts 0 bytes, even those that were
    // long enough before.
    EXPECT_EQ(ModelHub::truncatedFiles(files, folder, std::nullopt),
              (std::vector<std::string>{"sub/absent.bin (0/7 bytes)", "sub/exact.bin (0/10 bytes)",
                                        "sub/long.bin (0/20 bytes)", "sub/x.bin (0/100 bytes)"}));
}

TEST(ModelCacheTest, DeletingACorruptedCacheLogsOnlyWhenSomethingWasThere) {
    // Lowered so that info records reach the capture and can be counted.
    platform::ScopedMinimumLogLevel level(platform::LogLevel::debug);
    hubtest::ScopedConsoleLines console;
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "repo";
    {
        // Has its own scope, so its records stay apart from those of the second deletion.
        platform::ScopedLogCapture capture;
        ModelHub::deleteCorruptedCache(folder);
        EXPECT_EQ(capture.records().size(), 0u);
    }
    writeFile(folder / "Encoder.mlmodelc" / "coremldata.bin", "x");
    platform::ScopedLogCapture capture;
    ModelHub::deleteCorruptedCache(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(infoLines(capture), 1u);
    // A successful deletion is only an info record; a console line here would mean a warning.
    EXPECT_EQ(console.take(), std::vector<std::string>{});
}

// Sets an environment variable for the lifetime of the object and puts the former state back
// afterwards. The environment belongs to the whole process, so code running meanwhile sees the new
// value too.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive the change.
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        // A variable that was not set before is removed again, not left behind as an empty one.
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used
    // below do.
    const char* name_;
    std::optional<std::string> saved_;
};

// Places a neighbour beside each folder that is to be cleared, then checks that the folder is gone
// and the neighbour still there.
TEST(ModelCacheTest, ClearingCachesRemovesOnlyTheEnginesFolders) {
    platform::ScopedMinimumLogLevel level(platform::LogLevel::debug);
    testsupport::TempDir temp;
    // Both variables must be set before clearAllCaches runs, since it finds its folders through
    // them. Declared after `temp`, they are restored before the temporary folder goes.
    const EnvironmentVariable data("XDG_DATA_HOME", (temp.path() / "data").string());
    const EnvironmentVariable home("HOME", (temp.path() / "home").string());
    const fs::path models = temp.path() / "data" / "Coravox" / "Models";
    writeFile(models / "silero-vad" / "a.bin", "x");
    writeFile(models / "other" / "b.bin", "x");
    writeFile(temp.path() / "data" / "Coravox" / "settings.json", "{}");
    writeFile(temp.path() / "home" / ".cache" / "coravox" / "voice.bin", "x");
    writeFile(temp.path() / "home" / ".cache" / "other" / "keep.bin", "x");

    // Clears a single repository: its folder "silero-vad" goes, while the other one under the same
    // models directory stays.
    ModelHub::clearCache(Repo::vad, models);
    EXPECT_FALSE(fs::exists(models / "silero-vad"));
    EXPECT_TRUE(fs::exists(models / "other" / "b.bin"));

    for (int round = 0; round < 2; ++round) {  // the second time nothing is left to remove
        platform::ScopedLogCapture capture;
        ModelHub::clearAllCaches();
        // The closing message is logged once per call, whether or not there was anything to
        // remove.
        EXPECT_EQ(infoLines(capture), 1u);
    }
    EXPECT_FALSE(fs::exists(models));
    EXPECT_FALSE(fs::exists(temp.path() / "home" / ".cache" / "coravox"));
    EXPECT_TRUE(fs::exists(temp.path() / "data" / "Coravox" / "settings.json"));
    EXPECT_TRUE(fs::exists(temp.path() / "home" / ".cache" / "other" / "keep.bin"));
}

// Absence gives an empty result and not an exception, so callers can tell it from a failure to
// read.
TEST(ModelCacheTest, AttributesOfAnAbsentItemAreNone) {
    testsupport::TempDir temp;
    writeFile(temp.path() / "a.bin", "12345");
    const auto attributes = ModelHub::fileAttributesIfPresent(temp.path() / "a.bin");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size, 5);
    EXPECT_EQ(attributes->type, fs::file_type::regular);
    EXPECT_EQ(ModelHub::fileAttributesIfPresent(temp.path() / "absent"), std::nullopt);
    // Below a plain file the path is not a folder: another error, passed on.
    EXPECT_THROW(ModelHub::fileAttributesIfPresent(temp.path() / "a.bin" / "x"), fs::filesystem_error);
}

TEST(ModelCacheTest, FileNotFoundIsRecognisedInEveryFormItTakes) {
    // Takes the error by value with its own type, so the catch clauses under test see the concrete
    // class.
    const auto error = [](auto e) { return std::make_exception_ptr(e); };
    const std::error_code enoent(ENOENT, std::generic_category());
    struct Case {
        std::exception_ptr error;
        bool notFound;
    };
    // Codes count only within their domain: 4 and 260 are accepted for Cocoa, 2 is not. A wrapped
    // error is judged by what it wraps, so the same -1100 gives true around a POSIX ENOENT and
    // false around an HTTP 404. A 404 means the server lacks the file, not the disk.
    const Case cases[] = {
        {error(ModelHub::ModelFileError(4, "x", "gone")), true},
        {error(ModelHub::ModelFileError(260, "x", "gone")), true},
        {error(ModelHub::ModelFileError(259, "x", "corrupt")), false},
        {error(fs::filesystem_error("read", "x", enoent)), true},
        {error(std::system_error(ENOENT, std::system_category())), true},
        {error(platform::FileError(std::error_code(EACCES, std::generic_category()), "read", "x")), false},
        {error(platform::FileError(enoent, "read", "x")), true},
        {error(DomainError("NSCocoaErrorDomain", 4)), true},
        {error(DomainError("NSCocoaErrorDomain", 260)), true},
        {error(DomainError("NSCocoaErrorDomain", 2)), false},
        {error(DomainError("NSPOSIXErrorDomain", ENOENT)), true},
        {error(DomainError("NSURLErrorDomain", -1100, error(DomainError("NSPOSIXErrorDomain", ENOENT)))), true},
        {error(DomainError("NSURLErrorDomain", -1100, error(DomainError("HTTP", 404)))), false},
        {error(DomainError::http(404)), false},
        {error(DownloadError::modelNotFound("a.json")), false},
        {nullptr, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // An exception_ptr has no readable text, so a failure is named by the index of its row.
        EXPECT_EQ(ModelHub::isFileNotFound(cases[i].error), cases[i].notFound) << "case " << i;
    }
}

}  // namespace
}  // namespace coravox
