#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Whether anything exists at `path` (links followed). A path that cannot be examined counts as
// missing.
bool fileExists(const std::filesystem::path& path);

// The whole content of a file. Throws FileError.
std::string readFile(const std::filesystem::path& path);

// The content of the regular file at `path` (links followed), for files other programs may have
// put anything at: it is opened without waiting, so a FIFO or a device there never blocks the
// caller. Throws FileError: EISDIR for a folder, EINVAL for anything else that is not a regular
// file, EFBIG when the file holds more than `maxBytes`, and the system's reason otherwise.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maxBytes = SIZE_MAX);

// Replaces `file` so that a reader sees either the old content or the new, never a part: the
// bytes go to a temporary file in the same folder (created with mode 0600, so the content is
// never readable by others), are flushed to disk, and the temporary file is renamed over the
// old one. On failure the temporary file is removed, the old file is left as it was and
// FileError is thrown. The folder must exist.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Removes the temporary files that writeFileAtomically leaves beside `file` when the process dies
// mid-write, so that no copy of content the user has since cleared stays on disk. Returns how many
// were removed; anything that cannot be examined or removed is left alone.
std::size_t removeStaleTemporaries(const std::filesystem::path& file) noexcept;

// Sets the permission bits exactly. Throws FileError.
void setPermissions(const std::filesystem::path& path, std::filesystem::perms mode);

// Removes a file; returns false (and leaves errno) when there was nothing to remove or it
// could not be removed. Callers that ignore the failure may ignore the result.
bool removeFile(const std::filesystem::path& path) noexcept;

// Renames `from` to `to` in one step, replacing an existing `to`. Throws FileError.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` in one step unless something exists at `to`: then false, and both stay
// as they were. Throws FileError for any other failure.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform
