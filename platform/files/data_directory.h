#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace platform {

// The user's data folder, which stands for the Application Support directory: $XDG_DATA_HOME
// when it is an absolute path, otherwise ~/.local/share. Only computes the location; nothing
// is created or checked. No value when neither the variable nor a home folder is known.
std::optional<std::filesystem::path> applicationSupportDirectory();

// The user's home folder: $HOME when it is an absolute path, otherwise the password database's.
// No value when neither is known.
std::optional<std::filesystem::path> homeDirectory();

// Where homeDirectory finds the password database's home folder of this user. Tests put in one
// that answers none, to stand for a user the database does not name; returns the one replaced.
using PasswordHomeLookup = std::function<std::optional<std::filesystem::path>()>;
PasswordHomeLookup replacePasswordHomeLookup(PasswordHomeLookup lookup);

// Creates `directory` with any missing parents. Folders created here get exactly `mode`
// (the umask does not apply); folders that exist already keep theirs. An existing folder is no
// error; an existing entry that is not a folder is. Throws FileError.
void createDirectories(const std::filesystem::path& directory,
                       std::filesystem::perms mode = std::filesystem::perms::owner_all);

}  // namespace platform
