#include "platform/files/store_file.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include <unistd.h>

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
    try {
        const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
        const std::string name = file_.filename().string();
        std::size_t removed = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string entry = it->path().filename().string();
            if (entry.size() < name.size() + kAsideSuffix.size() || !entry.starts_with(name) ||
                !entry.ends_with(kAsideSuffix)) {
                continue;
            }
            // Between the name and the suffix: nothing, or a dot and a copy number.
            const std::string_view middle =
                std::string_view(entry).substr(name.size(), entry.size() - name.size() - kAsideSuffix.size());
            const bool numbered = middle.size() > 1 && middle.front() == '.' &&
                                  std::all_of(middle.begin() + 1, middle.end(),
                                              [](unsigned char c) { return std::isdigit(c) != 0; });
            if (!middle.empty() && !numbered) continue;
            std::error_code statusError;
            if (it->is_directory(statusError) && !it->is_symlink(statusError)) continue;
            if (::unlink(it->path().c_str()) == 0) ++removed;
        }
        return removed;
    } catch (...) {
        return 0;
    }
}

}  // namespace platform
