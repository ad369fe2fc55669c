/*
 * Finds the user's home and data folders and creates folder chains with exact permission bits. The
 * data folder falls back on the home folder, which in turn falls back on a replaceable lookup that
 * reads the password database unless another was put in. The lookup is shared by the whole process
 * and is touched only under its mutex.
 */
#include "platform/files/data_directory.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_error.h"

namespace platform {

namespace {

std::optional<std::filesystem::path> passwordDatabaseHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves the result
    // null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        // The entry's strings live in the local buffer, so the path has to copy the text before
        // returning.
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::mutex passwordHomeMutex;
// Callers must hold passwordHomeMutex for as long as they use the reference.
PasswordHomeLookup& passwordHomeLookup() {
    static PasswordHomeLookup lookup = passwordDatabaseHome;
    return lookup;
}

}  // namespace

PasswordHomeLookup replacePasswordHomeLookup(PasswordHomeLookup lookup) {
    std::lock_guard lock(passwordHomeMutex);
    // After the swap the parameter holds the former lookup.
    std::swap(passwordHomeLookup(), lookup);
    return lookup;
}

std::optional<std::filesystem::path> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
    PasswordHomeLookup lookup;
    {
        std::lock_guard lock(passwordHomeMutex);
        // Copied under the lock and called after it is released, so a lookup may take its time or
        // replace the lookup itself without a deadlock.
        lookup = passwordHomeLookup();
    }
    return lookup ? lookup() : std::nullopt;
}

namespace {

// stat follows links, so a link to a folder counts as a folder.
bool isDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::filesystem::path> applicationSupportDirectory() {
    // XDG folders must be absolute; a relative value is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return std::filesystem::path(data);
    if (auto home = homeDirectory()) return *home / ".local" / "share";
    return std::nullopt;
}

void createDirectories(const std::filesystem::path& directory, std::filesystem::perms mode) {
    const auto bits = static_cast<mode_t>(mode & std::filesystem::perms::mask);
    // Walk down from the root so that every folder made here gets the mode.
    std::filesystem::path current;
    for (const auto& part : directory.lexically_normal()) {
        // A trailing slash yields an empty last part, as in "a/b/".
        if (part.empty()) continue;
        current /= part;
        if (isDirectory(current)) continue;
        if (::mkdir(current.c_str(), bits) != 0) {
            // Another writer may have made it meanwhile.
            if (errno == EEXIST && isDirectory(current)) continue;
            throwFileError("cannot create folder", current);
        }
        // mkdir honours the umask; the mode asked for is exact.
        if (::chmod(current.c_str(), bits) != 0) throwFileError("cannot set permissions of", current);
    }
}

}  // namespace platform
