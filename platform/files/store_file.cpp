#include "platform/files/store_file.h"

#include <system_error>

#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"

namespace platform {

namespace {

constexpr auto kFolderMode = std::filesystem::perms::owner_all;  // 0700
constexpr auto kFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;  // 0600

}  // namespace

StoreFile::StoreFile(std::filesystem::path file) : file_(std::move(file)) { removeStaleTemporaries(file_); }

std::filesystem::path StoreFile::asidePath() const {
    std::filesystem::path aside = file_;
    aside += ".unreadable";
    return aside;
}

bool StoreFile::exists() const { return fileExists(file_); }

nlohmann::json StoreFile::readJson() const { return parseBoundedJson(readFile(file_)); }

void StoreFile::createFolder() const {
    if (file_.has_parent_path()) createDirectories(file_.parent_path(), kFolderMode);
}

void StoreFile::write(std::string_view bytes) const {
    createFolder();
    writeFileAtomically(file_, bytes);
    setPermissions(file_, kFileMode);
}

bool StoreFile::remove() const noexcept { return removeFile(file_); }

bool StoreFile::moveAside() const {
    try {
        moveReplacing(file_, asidePath());
        return true;
    } catch (const FileError& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return false;
        throw;
    }
}

}  // namespace platform
