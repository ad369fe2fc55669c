#include "platform/files/store_file.h"

#include <string>
#include <system_error>

#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"

namespace platform {

namespace {

constexpr auto kFolderMode = std::filesystem::perms::owner_all;  // 0700
constexpr auto kFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;  // 0600
constexpr std::string_view kAsideSuffix = ".unreadable";
// Far more copies than a person makes by hand; past it something keeps breaking the file.
constexpr std::size_t kMaxAsideCopies = 100;

}  // namespace

StoreFile::StoreFile(std::filesystem::path file) : file_(std::move(file)) { removeStaleTemporaries(file_); }

std::filesystem::path StoreFile::asidePath(std::size_t copy) const {
    std::filesystem::path aside = file_;
    if (copy > 1) aside += "." + std::to_string(copy);
    aside += std::string(kAsideSuffix);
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

std::optional<std::filesystem::path> StoreFile::moveAside() const {
    for (std::size_t copy = 1; copy <= kMaxAsideCopies; ++copy) {
        const std::filesystem::path aside = asidePath(copy);
        try {
            if (moveWithoutReplacing(file_, aside)) return aside;
        } catch (const FileError& error) {
            if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
            throw;
        }
    }
    throw FileError(std::make_error_code(std::errc::file_exists), "no free name beside", asidePath());
}

std::size_t StoreFile::removeAsideCopies() const noexcept {
    // The names moveAside() gives, and no others.
    std::size_t removed = 0;
    try {
        for (std::size_t copy = 1; copy <= kMaxAsideCopies; ++copy) {
            if (removeFile(asidePath(copy))) ++removed;
        }
    } catch (...) {
        // Out of memory for a name: what went, went.
    }
    return removed;
}

}  // namespace platform
