/*
 * Keeps settings as JSON values under text keys, in memory or in one JSON object file, and reads
 * them back by kind. In the file-backed store a change goes into both the current values and a
 * list of unsaved changes; a save then merges what others wrote to the file, writes the whole
 * object and clears the list. A failed save leaves the list alone, so the next one carries it.
 * Methods whose names end in Locked need the caller to hold the mutex, and the failure handler
 * runs after it is released.
 */
#include "platform/defaults/defaults.h"

#include <cstdlib>
#include <exception>

#include <sys/stat.h>

#include "platform/json/json_date.h"
#include "platform/log/logger.h"

namespace platform {

std::optional<std::string> stringValue(const Defaults& defaults, std::string_view key) {
    const std::optional<nlohmann::json> stored = defaults.value(key);
    if (!stored || !stored->is_string()) return std::nullopt;
    return stored->get<std::string>();
}

std::optional<bool> boolValue(const Defaults& defaults, std::string_view key) {
    const std::optional<nlohmann::json> stored = defaults.value(key);
    if (!stored || !stored->is_boolean()) return std::nullopt;
    return stored->get<bool>();
}

std::optional<std::vector<std::string>> stringArrayValue(const Defaults& defaults, std::string_view key) {
    const std::optional<nlohmann::json> stored = defaults.value(key);
    if (!stored || !stored->is_array()) return std::nullopt;
    std::vector<std::string> strings;
    for (const nlohmann::json& element : *stored) {
        // One wrong element rejects the whole list: ["a", 1] gives no value, not ["a"]. An empty
        // array gives an empty list.
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::optional<std::chrono::system_clock::time_point> dateValue(const Defaults& defaults, std::string_view key) {
    const std::optional<nlohmann::json> stored = defaults.value(key);
    // With a second member, as in {"date": 1.0, "zone": "UTC"}, the object is not taken for a
    // date.
    if (!stored || !stored->is_object() || stored->size() != 1) return std::nullopt;
    const auto seconds = stored->find("date");
    if (seconds == stored->end() || !seconds->is_number()) return std::nullopt;
    return dateFromSecondsSinceReferenceDate(seconds->get<double>());
}

void setDateValue(Defaults& defaults, std::string_view key, std::chrono::system_clock::time_point date) {
    defaults.setValue(key, nlohmann::json{{"date", secondsSinceReferenceDate(date)}});
}

namespace {

const Logger& defaultsLog() {
    static const Logger logger("cz.tavrin.dictation.poc", "defaults");
    return logger;
}

}  // namespace

std::optional<nlohmann::json> InMemoryDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void InMemoryDefaults::setValue(std::string_view key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryDefaults::removeValue(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

namespace {

// A file (or a link's target) that no one may write: made so by its owner.
bool isReadOnlyFile(const std::filesystem::path& file) {
    struct stat info {};
    // stat follows a link, so the target's mode counts. A missing file is not read-only, which
    // lets the first save create it.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // The mode bits give the same answer for root, who could write anyway. 0444 is read-only; 0464
    // is not, since the group may write.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The file's values; throws FileError when it cannot be read and nlohmann::json::exception when
// it holds no object.
nlohmann::json readDomain(const StoreFile& file) {
    nlohmann::json parsed = file.readJson();
    if (!parsed.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("the domain is no object but ") + parsed.type_name(),
                                                 nullptr);
    }
    return parsed;
}

}  // namespace

FileDefaults::FileDefaults(std::filesystem::path file) : file_(std::move(file)) {
    if (!file_.exists()) return;
    // Taken before the read: if another program writes in between, the stamp is the older one and
    // the next save reads the file again.
    stamp_ = currentStamp();
    try {
        values_ = readDomain(file_);
    } catch (const std::exception& error) {
        // The first flag is cleared once the file has gone aside; the second stays, so that
        // takeUnreadableFile can still tell of it.
        unreadableOnDisk_ = loadFailed_ = true;
        defaultsLog().error("cannot read defaults %{public}s, starting empty: %{public}s", file_.path().string(),
                            error.what());
    }
}

// Answers from memory alone: another program's writes show here only after a save has merged them.
std::optional<nlohmann::json> FileDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void FileDefaults::setValue(std::string_view key, nlohmann::json value) {
    std::optional<WriteFailure> failure;
    {
        std::lock_guard lock(mutex_);
        values_[std::string(key)] = value;
        // values_ answers reads at once; this entry lets the save lay the change over a file that
        // others have changed. The value is copied above and may be moved only here.
        unsaved_.insert_or_assign(std::string(key), std::move(value));
        failure = saveLocked();
    }
    // report() locks the mutex itself, so the scope above has to end first.
    report(std::move(failure));
}

void FileDefaults::removeValue(std::string_view key) {
    std::optional<WriteFailure> failure;
    {
        std::lock_guard lock(mutex_);
        // A key that is neither held nor unsaved needs no write. One whose removal is still
        // unsaved goes on, so removing it again retries the save.
        if (values_.erase(std::string(key)) == 0 && !unsaved_.count(key)) return;
        unsaved_.insert_or_assign(std::string(key), std::nullopt);
        failure = saveLocked();
    }
    report(std::move(failure));
}

std::optional<Defaults::WriteFailure> FileDefaults::lastWriteFailure() const {
    std::lock_guard lock(mutex_);
    return writeFailure_;
}

void FileDefaults::setWriteFailureHandler(std::function<void(const WriteFailure&)> handler) {
    std::lock_guard lock(mutex_);
    onWriteFailure_ = std::move(handler);
}

void FileDefaults::report(std::optional<WriteFailure> failure) {
    if (!failure) return;
    std::function<void(const WriteFailure&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onWriteFailure_;
    }
    if (handler) handler(*failure);
}

std::optional<Defaults::UnreadableFile> FileDefaults::takeUnreadableFile() {
    std::lock_guard lock(mutex_);
    // loadFailed_ is set only by the constructor, so a file found broken later is logged but not
    // told here.
    if (!loadFailed_ || loadFailureTaken_) return std::nullopt;
    if (unreadableOnDisk_) {
        try {
            setAsideLocked();
        } catch (const std::exception& error) {
            defaultsLog().error("cannot set defaults %{public}s aside: %{public}s", file_.path().string(),
                                error.what());
        }
    }
    // Also marked when the move threw: the caller is told once, without a new place, and the next
    // save tries the move again.
    loadFailureTaken_ = true;
    return UnreadableFile{file_.path(), setAsideAs_};
}

FileDefaults::Stamp FileDefaults::currentStamp() const {
    struct stat info {};
    // The default stamp has size -1, which keeps a missing file apart from an empty one.
    if (::stat(file_.path().c_str(), &info) != 0) return {};
    return Stamp{static_cast<std::uintmax_t>(info.st_dev), static_cast<std::uintmax_t>(info.st_ino),
                 static_cast<std::intmax_t>(info.st_size),
                 static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void FileDefaults::setAsideLocked() {
    if (auto aside = file_.moveAside()) {
        defaultsLog().error("unreadable defaults %{public}s moved aside to %{public}s", file_.path().string(),
                            aside->string());
        setAsideAs_ = std::move(aside);
    }
    unreadableOnDisk_ = false;
    // If the write after a move fails, the next save must see no change. With the old stamp it
    // would take the missing file for a deletion by others and drop the values that are not in
    // unsaved_.
    stamp_ = currentStamp();
}

// Rebuilds values_ from the file's present content with the unsaved changes on top. File
// {"a":1,"b":2} with b set to 3 and a removed gives {"b":3}. A file deleted meanwhile counts as
// empty.
void FileDefaults::takeOtherWritesLocked() {
    const Stamp now = currentStamp();
    if (now == stamp_) return;
    nlohmann::json merged = nlohmann::json::object();
    if (now != Stamp{}) {
        try {
            merged = readDomain(file_);
        } catch (const nlohmann::json::exception& error) {
            // Written by hand with a slip: kept aside like one found at the start, never replaced.
            defaultsLog().error("defaults %{public}s changed and cannot be read: %{public}s", file_.path().string(),
                                error.what());
            unreadableOnDisk_ = true;
            return;
        } catch (const std::exception& error) {
            // Not to be read now: this object's values are written as they are.
            defaultsLog().error("cannot read defaults %{public}s again: %{public}s", file_.path().string(),
                                error.what());
            return;
        }
    }
    for (const auto& [key, value] : unsaved_) {
        if (value) merged[key] = *value;
        else merged.erase(key);
    }
    values_ = std::move(merged);
}

std::optional<Defaults::WriteFailure> FileDefaults::saveLocked() {
    // Read before writeFailure_ is overwritten. For the outcomes success, failure, failure,
    // success, failure, the second and the fifth are returned for reporting.
    const bool firstFailure = !writeFailure_;
    if (isReadOnlyFile(file_.path())) {
        // The user's choice: their file stays as it is, and this run keeps its changes in memory.
        defaultsLog().error("defaults %{public}s are read-only: the change is not stored", file_.path().string());
        writeFailure_ = WriteFailure{file_.path(), "the file is read-only", true};
        return firstFailure ? writeFailure_ : std::nullopt;
    }
    try {
        if (unreadableOnDisk_) {
            setAsideLocked();
        } else {
            takeOtherWritesLocked();
            // The merge may just have found the file broken, so the flag is looked at again before
            // anything is written.
            if (unreadableOnDisk_) setAsideLocked();
        }
        file_.write(values_.dump());
        stamp_ = currentStamp();
        // Cleared only after the write has returned; had it thrown, the changes would still be
        // listed for the next save.
        unsaved_.clear();
        writeFailure_.reset();
        return std::nullopt;
    } catch (const std::exception& error) {
        // Also when the unreadable file could not be moved: it is never overwritten.
        defaultsLog().error("cannot write defaults %{public}s: %{public}s", file_.path().string(), error.what());
        writeFailure_ = WriteFailure{file_.path(), error.what(), false};
        return firstFailure ? writeFailure_ : std::nullopt;
    }
}

std::optional<std::filesystem::path> configHomeDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr) {
        std::filesystem::path path(config);
        if (path.is_absolute()) return path;
    }
    // An empty HOME counts as unset, as it would give the relative path ".config".
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> defaultsFile(std::string_view domain) {
    auto home = configHomeDirectory();
    if (!home) return std::nullopt;
    // The extension is joined as text, so a domain "a.b" becomes a.b.json.
    return *home / (std::string(domain) + ".json");
}

}  // namespace platform
