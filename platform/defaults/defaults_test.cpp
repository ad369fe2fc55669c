/*
 * Exercises both backends, the file-backed one on real files in temporary folders: kinds of
 * values, unreadable files, two writers of one file, failed and refused writes, links, and the
 * path of a domain's file. A typical file test puts content in place, makes a FileDefaults on it,
 * changes a value, and then checks both the file and what the object answers. Written files are
 * mostly compared as parsed JSON, so key order and spacing do not matter. Failures come from a
 * file size limit, permission bits, taken names or a plain file where a folder is needed.
 */
#include "platform/defaults/defaults.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_access.h"
#include "platform/files/store_file.h"
#include "platform/files/testing/file_size_limit.h"
#include "platform/json/testing/nested_json.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using nlohmann::json;

// Each backend must keep a value's kind: true, 1 and "true" are three different values.
template <class Backend>
void expectKindsKept(Backend& defaults) {
    defaults.setValue("flag", true);
    defaults.setValue("number", 1);
    defaults.setValue("text", "true");
    defaults.setValue("fraction", 0.25);
    // A failed ASSERT leaves only this helper, before the next line dereferences an empty
    // optional; the calling test goes on.
    ASSERT_TRUE(defaults.value("flag"));
    EXPECT_TRUE(defaults.value("flag")->is_boolean());
    EXPECT_TRUE(defaults.value("number")->is_number_integer());
    EXPECT_TRUE(defaults.value("text")->is_string());
    EXPECT_TRUE(defaults.value("fraction")->is_number_float());
    // 0.25 is a power of two, so a double holds it exactly and plain equality is right.
    EXPECT_EQ(*defaults.value("fraction"), json(0.25));
    EXPECT_FALSE(defaults.value("missing"));
    // Leaves flag, text and fraction behind. FileKeepsKindsAcrossInstances compares the file with
    // exactly these three, so a key added here has to be added there.
    defaults.removeValue("number");
    EXPECT_FALSE(defaults.value("number"));
    // Removing a key that was never set must pass quietly in both backends.
    defaults.removeValue("never-set");
}

TEST(DefaultsTest, InMemoryKeepsKinds) {
    InMemoryDefaults defaults;
    expectKindsKept(defaults);
}

TEST(DefaultsTest, TypedReadersTellAWrongKindFromAValue) {
    InMemoryDefaults defaults;
    defaults.setValue("text", "true");
    defaults.setValue("flag", false);
    defaults.setValue("one", 1);
    defaults.setValue("list", json::array({"a", "b"}));
    defaults.setValue("mixed", json::array({"a", 1}));

    EXPECT_EQ(stringValue(defaults, "text"), "true");
    EXPECT_EQ(stringValue(defaults, "flag"), std::nullopt);
    // A stored false has to come back as a filled optional holding false, which is different from
    // the empty one of a missing key.
    EXPECT_EQ(boolValue(defaults, "flag"), false);
    EXPECT_EQ(boolValue(defaults, "text"), std::nullopt) << "a text is no Boolean";
    EXPECT_EQ(boolValue(defaults, "one"), std::nullopt) << "nor is a number";
    EXPECT_EQ(boolValue(defaults, "missing"), std::nullopt);
    EXPECT_EQ(stringArrayValue(defaults, "list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stringArrayValue(defaults, "mixed"), std::nullopt);
    EXPECT_EQ(stringArrayValue(defaults, "text"), std::nullopt);
}

TEST(DefaultsTest, ADateComesBackAsADateAndNothingElseReadsAsOne) {
    InMemoryDefaults defaults;
    // 2026-12-28T09:00:00.123456Z
    const auto date = std::chrono::system_clock::time_point(std::chrono::microseconds(1'798'448'400'123'456));
    setDateValue(defaults, "date", date);
    const auto read = dateValue(defaults, "date");
    ASSERT_TRUE(read);
    // The date is stored as a double of seconds. Around 8.2e8 neighbouring doubles lie about 0.12
    // microseconds apart, so the value may come back slightly off and equality would be too
    // strict.
    EXPECT_LE(std::chrono::abs(*read - date), std::chrono::microseconds(1));

    // These near misses fail at different checks in dateValue: a bare number and a text are no
    // objects, "wrong" holds a text under "date", and "more" has a second member.
    defaults.setValue("seconds", 819'795'600.0);
    defaults.setValue("text", "2026-12-28T09:00:00Z");
    defaults.setValue("wrong", json{{"date", "819795600"}});
    defaults.setValue("more", json{{"date", 1.0}, {"zone", "UTC"}});
    for (const char* key : {"seconds", "text", "wrong", "more", "missing"}) {
        EXPECT_EQ(dateValue(defaults, key), std::nullopt) << key;
    }
}

TEST(DefaultsTest, FileKeepsKindsAcrossInstances) {
    testsupport::TempDir temp;
    // The Tavrin folder does not exist yet, so the first write has to make it.
    auto file = temp.path() / "Tavrin" / "defaults.json";
    {
        FileDefaults defaults(file);
        expectKindsKept(defaults);
    }
    // Every change is on disk already; a fresh instance sees the same kinds.
    FileDefaults reread(file);
    EXPECT_EQ(reread.value("flag"), std::optional<json>(true));
    EXPECT_TRUE(reread.value("flag")->is_boolean());
    EXPECT_EQ(reread.value("text"), std::optional<json>("true"));
    EXPECT_FALSE(reread.value("number"));
    EXPECT_EQ(json::parse(readFile(file)), json::parse(R"({"flag":true,"text":"true","fraction":0.25})"));
}

TEST(DefaultsTest, MalformedFileIsAnEmptyDomainMovedAsideAtFirstChange) {
    // The top level is an object, unlike [1,2], so it is not the object check that turns this
    // content away.
    const std::string tooDeep = R"({"customStyles":)" + testing::nestedArrays(70000) + "}";
    for (const std::string& content : {std::string("{not json"), std::string("[1,2]"), std::string(), tooDeep}) {
        // Shortened because the deeply nested case would flood the trace.
        SCOPED_TRACE(content.substr(0, 20));
        testsupport::TempDir temp;
        auto file = temp.path() / "defaults.json";
        writeFileAtomically(file, content);
        // Stands before the defaults are made, so that what the constructor logs is captured as
        // well.
        ScopedLogCapture log;
        FileDefaults defaults(file);
        EXPECT_FALSE(defaults.value("anything"));
        EXPECT_EQ(readFile(file), content) << "reading changes nothing";
        defaults.setValue("key", "value");
        EXPECT_EQ(json::parse(readFile(file)), json::parse(R"({"key":"value"})"));
        EXPECT_EQ(readFile(temp.path() / "defaults.json.unreadable"), content);
        const auto messages = log.messages();
        // The constructor logs an error of its own about the file, so the count goes by the
        // wording of the move.
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) { return m.find("moved aside") != std::string::npos; }),
                  1);
        // Later changes leave the copy alone.
        defaults.setValue("key", "other");
        EXPECT_EQ(readFile(temp.path() / "defaults.json.unreadable"), content);
    }
}

TEST(DefaultsTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverOverwritten) {
    testsupport::TempDir temp;
    auto file = temp.path() / "defaults.json";
    writeFileAtomically(file, "{broken");
    // Every name beside it is taken by earlier copies, which stay.
    for (std::size_t copy = 1; copy <= 100; ++copy) writeFileAtomically(StoreFile(file).asidePath(copy), "older");
    FileDefaults defaults(file);
    // The move fails before the save reaches its write, so the broken file stays and the value
    // lives in memory only.
    defaults.setValue("key", 1);
    EXPECT_EQ(defaults.value("key"), std::optional<json>(1));
    EXPECT_EQ(readFile(file), "{broken");
    // The move is tried once more here and fails again; the file is still named, but with no place
    // it went to.
    const auto unreadable = defaults.takeUnreadableFile();
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->file, file);
    EXPECT_FALSE(unreadable->setAsideAs);
    // The hundredth name is the last one filled above; its older copy must not have been given up
    // for the new one.
    EXPECT_EQ(readFile(StoreFile(file).asidePath(100)), "older");
}

// The application tells the user once where the settings it could not read went; an earlier copy
// set aside stays.
TEST(DefaultsTest, AnUnreadableFileIsReportedOnceWithWhereItWent) {
    struct Case {
        std::string name;
        bool earlierCopy;
        bool changedFirst;
    };
    // The cases reach the move in different ways. In the first and third, takeUnreadableFile moves
    // the file itself; in the second the change has moved it already and only the remembered path
    // is handed out. In the third the first name is taken, so the copy gets the number 2.
    for (const Case& c : {Case{"at the start", false, false}, Case{"after a change", false, true},
                          Case{"beside an earlier copy", true, false}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir temp;
        const auto file = temp.path() / "defaults.json";
        // The comma before the closing brace is the slip: the rest is well-formed, but strict JSON
        // refuses it.
        const std::string content = R"({"credentialMode":"developerKey","hotkey":"rightOption",})";
        writeFileAtomically(file, content);
        if (c.earlierCopy) writeFileAtomically(temp.path() / "defaults.json.unreadable", "{first slip");
        FileDefaults defaults(file);
        if (c.changedFirst) defaults.setValue("historyEnabled", true);
        const auto unreadable = defaults.takeUnreadableFile();
        ASSERT_TRUE(unreadable);
        EXPECT_EQ(unreadable->file, file);
        const auto aside = temp.path() / (c.earlierCopy ? "defaults.json.2.unreadable" : "defaults.json.unreadable");
        EXPECT_EQ(unreadable->setAsideAs, std::optional<std::filesystem::path>(aside));
        EXPECT_EQ(readFile(aside), content);
        if (c.earlierCopy) {
            EXPECT_EQ(readFile(temp.path() / "defaults.json.unreadable"), "{first slip");
        }
        EXPECT_FALSE(defaults.takeUnreadableFile()) << "told once";

        // The next start reads what this one wrote and has nothing to tell.
        defaults.setValue("hotkey", "rightCommand");
        FileDefaults next(file);
        EXPECT_EQ(next.value("hotkey"), std::optional<json>("rightCommand"));
        EXPECT_FALSE(next.takeUnreadableFile());
    }
    testsupport::TempDir temp;
    // A missing file is an empty domain and no load failure; the in-memory backend answers with
    // the base class's default.
    FileDefaults missing(temp.path() / "defaults.json");
    EXPECT_FALSE(missing.takeUnreadableFile());
    InMemoryDefaults memory;
    EXPECT_FALSE(memory.takeUnreadableFile());
}

// Two writers of one file, as the developer-key tool and the running application: each keeps the
// other's keys and applies only its own changes.
TEST(DefaultsTest, TwoWritersOfOneFileKeepEachOthersKeys) {
    testsupport::TempDir temp;
    const auto file = temp.path() / "Tavrin" / "defaults.json";
    // A temporary object is enough here, since the file is written before setValue returns.
    FileDefaults(file).setValue("hotkey", "rightOption");
    // Both objects read the file now and hold only hotkey. Neither sees the other's writes until a
    // save of its own merges them.
    FileDefaults application(file);
    FileDefaults tool(file);
    tool.setValue("credentialMode", "developerKey");
    tool.setValue("provider", "soniox");
    // The tool's writes have changed the stamp, so this save reads the file again and lays its
    // single unsaved key over the tool's two.
    application.setValue("historyPendingDeletes", json::array({"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10"}));
    const json all = {{"hotkey", "rightOption"},
                      {"credentialMode", "developerKey"},
                      {"provider", "soniox"},
                      {"historyPendingDeletes", json::array({"9F1C2B7A-0D4E-4C1B-9A2F-3B8E6D5C4A10"})}};
    EXPECT_EQ(json::parse(readFile(file)), all);
    EXPECT_EQ(application.value("provider"), std::optional<json>("soniox")) << "taken in by its write";
    FileDefaults third(file);
    for (const auto& [key, value] : all.items()) EXPECT_EQ(third.value(key), std::optional<json>(value)) << key;

    // A removal and a key both change: each is the latest writer's.
    tool.removeValue("hotkey");
    tool.setValue("historyPendingDeletes", json::array());
    // The application's memory still holds hotkey and the old list of deletes, but neither is an
    // unsaved change. The save therefore takes the tool's version of both and adds only the
    // provider.
    application.setValue("provider", "deepgram");
    EXPECT_EQ(json::parse(readFile(file)), (json{{"credentialMode", "developerKey"},
                                                  {"provider", "deepgram"},
                                                  {"historyPendingDeletes", json::array()}}));

    // An edit in place by hand, same size and inode, told by its modification time.
    const std::string edited = R"({"credentialMode":"developerKey","provider":"openai__","historyPendingDeletes":[]})";
    // Equal length keeps the size out of the comparison: "openai__" is padded to the eight
    // characters of "deepgram".
    ASSERT_EQ(edited.size(), readFile(file).size());
    const auto before = std::filesystem::last_write_time(file);
    // Opened for both reading and writing, the file is not truncated or replaced, so it keeps its
    // inode.
    std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << edited;
    // Two writes this close may get the same time from a coarse file system clock, so it is moved
    // on by a whole second.
    std::filesystem::last_write_time(file, before + std::chrono::seconds(1));
    application.setValue("hotkey", "leftControl");
    EXPECT_EQ(json::parse(readFile(file)), (json{{"credentialMode", "developerKey"},
                                                  {"provider", "openai__"},
                                                  {"historyPendingDeletes", json::array()},
                                                  {"hotkey", "leftControl"}}));
}

// A change that could not be written is carried by the next write, over the other writer's file.
TEST(DefaultsTest, AnUnwrittenChangeGoesWithTheNextWrite) {
    testsupport::TempDir temp;
    const auto folder = temp.path() / "Tavrin";
    const auto file = folder / "defaults.json";
    FileDefaults(file).setValue("hotkey", "rightOption");
    FileDefaults application(file);
    {
        // A full disk, for root too.
        platform::testing::FileSizeLimit limit(readFile(file).size());
        // The limit is the present size of the file. With provider added the JSON is longer, so
        // this write fails and the change stays unsaved.
        application.setValue("provider", "soniox");
    }
    EXPECT_EQ(json::parse(readFile(file)), (json{{"hotkey", "rightOption"}})) << "the write failed";
    // The other writer reads and writes a file that never received provider, as the next check
    // confirms.
    FileDefaults(file).setValue("credentialMode", "developerKey");
    EXPECT_EQ(json::parse(readFile(file)).count("provider"), 0u);
    // This save meets a new stamp and lays two changes over the other writer's file: provider from
    // the failed write and historyEnabled.
    application.setValue("historyEnabled", true);
    EXPECT_EQ(json::parse(readFile(file)), (json{{"hotkey", "rightOption"},
                                                  {"provider", "soniox"},
                                                  {"credentialMode", "developerKey"},
                                                  {"historyEnabled", true}}));
}

// Written by hand with a slip while the application runs: the file goes aside, never replaced.
TEST(DefaultsTest, AFileBrokenWhileInUseIsSetAsideBeforeTheNextWrite) {
    testsupport::TempDir temp;
    const auto file = temp.path() / "defaults.json";
    FileDefaults application(file);
    application.setValue("hotkey", "rightOption");
    writeFileAtomically(file, R"({"hotkey":"rightCommand",})");
    // The merge finds the broken file and leaves the values in memory as they were. The new file
    // thus holds rightOption, last written here, while the hand-written rightCommand survives only
    // in the copy.
    application.setValue("provider", "soniox");
    EXPECT_EQ(readFile(temp.path() / "defaults.json.unreadable"), R"({"hotkey":"rightCommand",})");
    EXPECT_EQ(json::parse(readFile(file)), (json{{"hotkey", "rightOption"}, {"provider", "soniox"}}));
}

// A full disk: the change stays in memory and is told, once until a write succeeds again.
TEST(DefaultsTest, AFailedWriteIsReportedOnceUntilAWriteSucceeds) {
    testsupport::TempDir temp;
    const auto file = temp.path() / "defaults.json";
    FileDefaults(file).setValue("hotkey", "rightOption");
    FileDefaults defaults(file);
    std::vector<Defaults::WriteFailure> told;
    defaults.setWriteFailureHandler([&](const Defaults::WriteFailure& failure) { told.push_back(failure); });
    {
        platform::testing::FileSizeLimit limit(readFile(file).size());
        defaults.setValue("provider", "soniox");
        // This write fails as well, but it follows a failure and is therefore not told: the
        // handler has one entry below.
        defaults.setValue("credentialMode", "developerKey");
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, file);
    EXPECT_FALSE(told[0].readOnly);
    // "File too large" is the system's text for EFBIG, the error of a write beyond the size limit.
    EXPECT_NE(told[0].cause.find("File too large"), std::string::npos) << told[0].cause;
    ASSERT_TRUE(defaults.lastWriteFailure());
    EXPECT_EQ(defaults.value("provider"), std::optional<json>("soniox"));
    EXPECT_EQ(json::parse(readFile(file)), (json{{"hotkey", "rightOption"}}));

    // The limit is gone, so this write succeeds and carries the two earlier changes along, which
    // is why credentialMode is in the file below.
    defaults.setValue("soundFeedback", false);
    EXPECT_FALSE(defaults.lastWriteFailure());
    EXPECT_EQ(json::parse(readFile(file)).at("credentialMode"), "developerKey");
    {
        // Removing a key makes the file shorter, so a limit at its present size would not stop the
        // write; with 0 not a single byte fits.
        platform::testing::FileSizeLimit limit(0);
        defaults.removeValue("provider");
    }
    EXPECT_EQ(told.size(), 2u) << "a failure after a success is told again";
}

// The user made the file read-only: it is left as it is, and the change is told as not stored.
TEST(DefaultsTest, AReadOnlyFileIsLeftAlone) {
    testsupport::TempDir temp;
    const auto file = temp.path() / "defaults.json";
    writeFileAtomically(file, R"({"hotkey":"rightCommand"})");
    ::chmod(file.c_str(), 0444);
    FileDefaults defaults(file);
    std::vector<Defaults::WriteFailure> told;
    defaults.setWriteFailureHandler([&](const Defaults::WriteFailure& failure) { told.push_back(failure); });
    // Replacing a file by rename asks for rights on its folder, not on the file, so mode 0444
    // alone would not stop it. The refusal has to come from the store's own look at the mode.
    defaults.setValue("hotkey", "rightOption");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].readOnly);
    EXPECT_EQ(told[0].cause, "the file is read-only");
    EXPECT_EQ(defaults.value("hotkey"), std::optional<json>("rightOption"));
    EXPECT_EQ(readFile(file), R"({"hotkey":"rightCommand"})");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits, to show that the mode the user
    // set is still there.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    // Writable again: the change goes with the next write.
    ::chmod(file.c_str(), 0600);
    // chmod leaves the modification time alone, so the save sees no foreign change and writes its
    // memory, with the hotkey that was refused before.
    defaults.setValue("provider", "soniox");
    EXPECT_EQ(json::parse(readFile(file)), (json{{"hotkey", "rightOption"}, {"provider", "soniox"}}));
}

// Kept in a dotfiles folder and linked: written through the link, which stays.
TEST(DefaultsTest, ALinkedFileIsWrittenThroughTheLink) {
    testsupport::TempDir temp;
    std::filesystem::create_directories(temp.path() / "dotfiles");
    std::filesystem::create_directories(temp.path() / "config");
    const auto target = temp.path() / "dotfiles" / "tavrin.json";
    const auto link = temp.path() / "config" / "defaults.json";
    struct Case {
        const char* name;
        bool targetThere;
    };
    // Without a target the link dangles: the domain starts empty, and the write has to create the
    // file the link points to.
    for (const Case c : {Case{"a linked file", true}, Case{"a link to a file not made yet", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases use the same two paths. remove() does not mind a missing one, so the first
        // round passes here as well.
        std::filesystem::remove(target);
        std::filesystem::remove(link);
        if (c.targetThere) writeFileAtomically(target, R"({"hotkey":"rightCommand"})");
        // A relative link is resolved from the folder it lies in, so ".." leads from config back
        // to the temporary folder.
        std::filesystem::create_symlink("../dotfiles/tavrin.json", link);
        FileDefaults defaults(link);
        defaults.setValue("provider", "soniox");
        // Renaming a new file onto the link's own path would have left a plain file here and the
        // target unchanged.
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        json expected = {{"provider", "soniox"}};
        if (c.targetThere) expected["hotkey"] = "rightCommand";
        EXPECT_EQ(json::parse(readFile(target)), expected);
        EXPECT_FALSE(defaults.lastWriteFailure());
        // The single entry is the target itself.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / "dotfiles"),
                                std::filesystem::directory_iterator()),
                  1)
            << "a temporary was left beside the target";
    }
}

TEST(DefaultsTest, FailedWriteKeepsValueInMemory) {
    testsupport::TempDir temp;
    auto blocker = temp.path() / "blocker";
    writeFileAtomically(blocker, "a file where the folder should be");
    // The path needs a folder where a plain file stands, so the write fails whatever the user's
    // rights, for root too.
    FileDefaults defaults(blocker / "defaults.json");
    defaults.setValue("key", 3);
    EXPECT_EQ(defaults.value("key"), std::optional<json>(3));
}

// Sets or clears one environment variable for a scope, then restores the earlier state, be it a
// value or none. The environment belongs to the whole process, so without this later tests would
// see the changed variables. Only the pointer to the name is kept, so the name must outlive the
// object; the literals used below do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string, because the pointer getenv returns may no longer hold the old
        // value after setenv.
        if (const char* previous = std::getenv(name)) previous_ = previous;
        // A null value removes the variable, which is how the table below asks for one that is not
        // set.
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(DefaultsTest, DomainFileLiesUnderConfigHome) {
    struct Case {
        const char* config;
        const char* home;
        std::optional<std::string> expected;
    };
    // A relative XDG_CONFIG_HOME is passed over for .config under HOME, just like a missing one.
    // With neither variable there is no path at all.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/Tavrin/defaults.json"},
        {"relative/cfg", "/home/u", "/home/u/.config/Tavrin/defaults.json"},
        {nullptr, "/home/u", "/home/u/.config/Tavrin/defaults.json"},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // Made anew in each round and undone at its end, so no row sees the variables of the one
        // before.
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv home("HOME", c.home);
        auto file = defaultsFile(applicationDefaultsDomain);
        if (c.expected) {
            ASSERT_TRUE(file);
            EXPECT_EQ(file->string(), *c.expected);
        } else {
            EXPECT_FALSE(file);
        }
    }
}

}  // namespace
}  // namespace platform
