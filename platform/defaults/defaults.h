#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/store_file.h"

namespace platform {

// One defaults domain: values under text keys. A value is a JSON value and keeps its kind, so a
// stored Boolean stays a Boolean and is told apart from the number 1 or the text "true".
class Defaults {
public:
    virtual ~Defaults() = default;

    virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, nlohmann::json value) = 0;
    virtual void removeValue(std::string_view key) = 0;

    // The file of the domain when it could not be read as the domain was made, so that its values
    // were lost: where it is and where it was set aside (none when that failed, and the file then
    // stays as it was). Reported once; none for a domain kept elsewhere.
    struct UnreadableFile {
        std::filesystem::path file;
        std::optional<std::filesystem::path> setAsideAs;
    };
    virtual std::optional<UnreadableFile> takeUnreadableFile() { return std::nullopt; }

    // A change that reached no file: the value lives only as long as this object. `readOnly`: the
    // user made the file read-only, so it was left as it is.
    struct WriteFailure {
        std::filesystem::path file;
        std::string cause;
        bool readOnly = false;
    };
    // The failure of the last write; none while the last one succeeded or nothing was written.
    virtual std::optional<WriteFailure> lastWriteFailure() const { return std::nullopt; }
    // Told of the first failure after a success (or after none was written), on the thread that
    // made the change and after the domain's lock is released.
    virtual void setWriteFailureHandler(std::function<void(const WriteFailure&)> handler) { (void)handler; }
};

// Readers that keep to the kind a value is written in: a value of another kind reads as none,
// just like a missing one. An array holding anything but texts is no text array.
std::optional<std::string> stringValue(const Defaults& defaults, std::string_view key);
std::optional<bool> boolValue(const Defaults& defaults, std::string_view key);
std::optional<std::vector<std::string>> stringArrayValue(const Defaults& defaults, std::string_view key);
// A date is kept as {"date": seconds since 2001-01-01 00:00 UTC}, so that it stays told apart from
// a number; it comes back to within a microsecond.
std::optional<std::chrono::system_clock::time_point> dateValue(const Defaults& defaults, std::string_view key);
void setDateValue(Defaults& defaults, std::string_view key, std::chrono::system_clock::time_point date);

// Values that live as long as the object; for tests and for runs that keep nothing.
class InMemoryDefaults final : public Defaults {
public:
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::json value) override;
    void removeValue(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json, std::less<>> values_;
};

// A domain kept in one JSON object file. The file is read once when the object is made; every
// change rewrites the whole file atomically before the call returns, so a crash loses nothing
// that was set. Another program may write the file meanwhile (the developer-key tool while the
// application runs): a change first reads the file again when it is no longer the one last read
// or written here (another inode, size or modification time), and writes the file's values with
// only this object's own unsaved changes applied, which it then holds too.
// A missing file is an empty domain; an unreadable or malformed one (no object, or nested too
// deep) is too, so that the application still starts, but the file is moved aside (StoreFile,
// an earlier copy kept) before the first change writes a new one: it may hold custom styles and
// sync debts worth recovering. A failed write keeps the value in memory, is logged and reported
// (lastWriteFailure, the handler). A file the user made read-only is never replaced. A file
// that is a symbolic link (a dotfiles folder) is written through the link: its target is
// replaced, and the link stays.
// Safe to use from any thread.
class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(std::filesystem::path file);

    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::json value) override;
    void removeValue(std::string_view key) override;
    // Sets an unreadable file aside now, if no change did yet, so that it can be named.
    std::optional<UnreadableFile> takeUnreadableFile() override;
    std::optional<WriteFailure> lastWriteFailure() const override;
    void setWriteFailureHandler(std::function<void(const WriteFailure&)> handler) override;

    const std::filesystem::path& file() const { return file_.path(); }

private:
    // What tells one version of the file from another; all zero for no file.
    struct Stamp {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::intmax_t size = -1;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp currentStamp() const;
    void setAsideLocked();
    void takeOtherWritesLocked();
    // Writes the values; the failure to report, when it is the first since a success.
    std::optional<WriteFailure> saveLocked();
    // Tells the handler, outside the lock.
    void report(std::optional<WriteFailure> failure);

    StoreFile file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    // This object's changes that no write has carried to the file yet: a value, or null for a removal.
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> unsaved_;
    // The file as it was last read or written here.
    Stamp stamp_;
    // The file could not be read; it goes aside before anything replaces it.
    bool unreadableOnDisk_ = false;
    bool loadFailed_ = false;
    bool loadFailureTaken_ = false;
    std::optional<std::filesystem::path> setAsideAs_;
    std::optional<WriteFailure> writeFailure_;
    std::function<void(const WriteFailure&)> onWriteFailure_;
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
// ~/.config. No value when neither is known.
std::optional<std::filesystem::path> configHomeDirectory();

// The file of a domain such as "Tavrin/defaults": <config home>/<domain>.json.
std::optional<std::filesystem::path> defaultsFile(std::string_view domain);

// The application's own domain.
inline constexpr std::string_view applicationDefaultsDomain = "Tavrin/defaults";

}  // namespace platform
