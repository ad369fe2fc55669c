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

// Where the content of `file` goes: the file itself, or for a symbolic link the file it points to
// (a dotfiles folder), so that the link stays.
// A link to a file not made yet leads to where it will be.
std::filesystem::path writeTarget(const std::filesystem::path& file) {
    constexpr int kMaxHops = 40;  // as the kernel follows
    std::filesystem::path target = file;
    std::error_code error;
    for (int hop = 0; std::filesystem::is_symlink(target, error); ++hop) {
        if (hop == kMaxHops) throw FileError(std::make_error_code(std::errc::too_many_symbolic_link_levels),
                                             "cannot follow the link", file);
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) throw FileError(error, "cannot follow the link", file);
        target = (next.is_absolute() ? next : target.parent_path() / next).lexically_normal();
    }
    return target;
}

}  // namespace

StoreFile::StoreFile(std::filesystem::path file) : file_(std::move(file)) {
    removeStaleTemporaries(file_);
    try {
        if (const std::filesystem::path target = writeTarget(file_); target != file_) removeStaleTemporaries(target);
    } catch (const FileError&) {
        // A link that leads nowhere: nothing was written beside its target.
    }
}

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
    const std::filesystem::path target = writeTarget(file_);
    writeFileAtomically(target, bytes);
    setPermissions(target, kFileMode);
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
