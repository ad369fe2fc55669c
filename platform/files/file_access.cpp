/*
 * Reads, replaces, moves and removes files through POSIX calls, reporting failures as FileError
 * except where a function returns a result instead. Both readers share one loop that retries
 * interrupted reads and enforces the size limit. An atomic write goes through a temporary file
 * beside the target, and guard objects close the descriptor and delete that file on every early
 * exit. The cleanup of leftovers recognises them by the same name pattern the writer uses, so the
 * two must change together.
 */
#include "platform/files/file_access.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_error.h"

namespace platform {

namespace {

// Closes on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, reporting the result (a failed close can mean lost data).
    bool close() {
        // The member is cleared before closing so that the destructor does not close the number a
        // second time, even after a failure; by then it may belong to another file.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may take only part of the bytes, so the loop goes on with the rest: if 64 of 4096 are
// taken, the next call gets 4032. On false, errno still holds the reason.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Removes the temporary file unless the rename took it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) {
            // unlink may change errno; the value from before the clean-up is kept for whoever
            // reads it next.
            const int saved = errno;
            ::unlink(path_.c_str());
            errno = saved;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // An empty path tells the destructor that there is nothing to remove.
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// A temporary file of `file`: its name with a dot before and mkostemp's six characters after.
std::string temporaryPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + "."; }
// Used both to build the template and to recognise leftovers. For "history.json" the prefix
// ".history.json." has 14 characters, so a temporary name has 20.
constexpr std::size_t kTemporarySuffixLength = 6;

FileError tooLargeError(const std::filesystem::path& path) {
    return FileError(std::make_error_code(std::errc::file_too_large), "cannot read", path);
}

// Everything left in `fd`; a file that grows past `maxBytes` while it is read is refused.
std::string readToEnd(int fd, const std::filesystem::path& path, std::size_t maxBytes) {
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError("cannot read", path);
        }
        if (got == 0) break;
        // content never exceeds maxBytes, so the subtraction cannot wrap, whereas adding the two
        // sizes could when maxBytes is the largest value. With a limit of 5 and 3 bytes held, 2
        // more are accepted and 3 are refused.
        if (static_cast<std::size_t>(got) > maxBytes - content.size()) throw tooLargeError(path);
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace

bool fileExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string readFile(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("cannot open", path);
    return readToEnd(fd.get(), path, std::numeric_limits<std::size_t>::max());
}

std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // O_NONBLOCK makes opening a FIFO return at once even without a writer, and O_NOCTTY keeps a
    // terminal at this path from becoming the controlling one.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("cannot open", path);
    struct stat info {};
    // Examines the open descriptor rather than the path, so the checks apply to the very file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) throwFileError("cannot examine", path);
    if (S_ISDIR(info.st_mode)) throw FileError(std::make_error_code(std::errc::is_a_directory), "cannot read", path);
    if (!S_ISREG(info.st_mode)) {
        throw FileError(std::make_error_code(std::errc::invalid_argument), "not a regular file:", path);
    }
    // Refuses a file already too large before reading any of it; the limit inside readToEnd covers
    // one that grows afterwards.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw tooLargeError(path);
    return readToEnd(fd.get(), path, maxBytes);
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    // The temporary file must share the target's folder because rename does not work across file
    // systems. A bare file name means the current folder.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string templ = (folder / (temporaryPrefix(file) + std::string(kTemporarySuffixLength, 'X'))).string();
    // mkostemp writes the chosen characters over the X's in templ, which afterwards holds the real
    // name.
    const int raw = ::mkostemp(templ.data(), O_CLOEXEC);
    if (raw < 0) throwFileError("cannot create a temporary file for", file);
    FileDescriptor fd(raw);
    // Set up only once the file exists, so a failed mkostemp leads to no removal.
    TemporaryFile temporary{std::filesystem::path(templ)};
    // mkostemp creates the file with mode 0600 already; nothing wider is ever visible.
    if (!writeAll(fd.get(), bytes)) throwFileError("cannot write", file);
    // The content must reach the disk before the rename; otherwise a crash could leave the new
    // name on an incomplete file.
    if (::fsync(fd.get()) != 0) throwFileError("cannot flush", file);
    // Closed by hand before the rename, while a reported failure can still leave the old file in
    // place.
    if (!fd.close()) throwFileError("cannot close", file);
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) throwFileError("cannot replace", file);
    temporary.release();
    // Make the rename itself durable; the content is in place whatever this returns.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

std::size_t removeStaleTemporaries(const std::filesystem::path& file) noexcept {
    try {
        const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        const std::string prefix = temporaryPrefix(file);
        std::size_t removed = 0;
        std::error_code error;
        // The error code forms do not throw: a folder that cannot be opened or read further just
        // ends the loop.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // A neighbour such as ".history.json.old" has 17 characters instead of 20 and is
            // passed over.
            if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) continue;
            const bool generated = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                                               [](unsigned char c) { return std::isalnum(c) != 0; });
            // Only plain files: a link of that name is not ours to follow or remove.
            std::error_code statusError;
            // The link check has to come as well, because is_regular_file follows links and would
            // accept a link to a plain file.
            if (!generated || it->is_symlink(statusError) || !it->is_regular_file(statusError)) continue;
            if (::unlink(it->path().c_str()) == 0) ++removed;
        }
        return removed;
    } catch (...) {
        // Building paths and strings can throw, which must not leave a noexcept function. Files
        // removed before that point go uncounted.
        return 0;
    }
}

void setPermissions(const std::filesystem::path& path, std::filesystem::perms mode) {
    if (::chmod(path.c_str(), static_cast<mode_t>(mode & std::filesystem::perms::mask)) != 0) {
        throwFileError("cannot set permissions of", path);
    }
}

bool removeFile(const std::filesystem::path& path) noexcept { return ::unlink(path.c_str()) == 0; }

void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throwFileError("cannot move " + from.string() + " to", to);
}

bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel checks for an existing target and renames in one step, so nothing can appear at
    // `to` in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // EINVAL and ENOSYS mean that the flag or the call is not supported, and only these lead on to
    // the hard link.
    if (errno != EINVAL && errno != ENOSYS) throwFileError("cannot move " + from.string() + " to", to);
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throwFileError("cannot move " + from.string() + " to", to);
    }
    // For a moment the file has both names. If the old one cannot be removed, the new one is taken
    // back so that the move has not half happened.
    if (::unlink(from.c_str()) != 0) {
        // Taking back the new name may change errno, while the error thrown should give the reason
        // the first unlink failed.
        const int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        throwFileError("cannot move " + from.string() + " to", to);
    }
    return true;
}

}  // namespace platform
