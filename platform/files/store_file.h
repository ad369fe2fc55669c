#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The file of one local store, written as every store writes: the folder is created with 0700
// (missing parents too), the content replaces the file atomically (temporary file, flush, rename)
// and the file gets 0600. A file that is a symbolic link is written through it: the temporary
// goes beside the target, which is replaced, and the link stays. Making one removes what an interrupted write of this file left behind,
// so that text the user has since cleared does not outlive a crash on disk.
class StoreFile {
public:
    explicit StoreFile(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }
    // Where an unreadable file is kept: its name followed by ".unreadable" for the first copy, and
    // by ".2.unreadable", ".3.unreadable" … for later ones.
    std::filesystem::path asidePath(std::size_t copy = 1) const;

    bool exists() const;
    // The content as JSON, nested no deeper than parseBoundedJson allows. Throws FileError or
    // nlohmann::json::exception.
    nlohmann::json readJson() const;

    // Creates the folder of the file. Throws FileError.
    void createFolder() const;
    // Replaces the whole file, creating its folder first. Throws FileError.
    void write(std::string_view bytes) const;
    // False when there was nothing to remove or it could not be removed.
    bool remove() const noexcept;
    // Moves the file to the first aside path nothing holds yet, so that the first write after a
    // failed read keeps what the file held and an earlier copy stays too. Returns where it went;
    // none when there was no file. Throws FileError.
    std::optional<std::filesystem::path> moveAside() const;
    // Removes every aside copy (a link of such a name too, never what it points to); returns how
    // many went. For a store whose content the user deleted: the copies hold it as well.
    std::size_t removeAsideCopies() const noexcept;

private:
    std::filesystem::path file_;
};

}  // namespace platform
