#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The file of one local store, written as every store writes: the folder is created with 0700
// (missing parents too), the content replaces the file atomically (temporary file, flush, rename)
// and the file gets 0600. Making one removes what an interrupted write of this file left behind,
// so that text the user has since cleared does not outlive a crash on disk.
class StoreFile {
public:
    explicit StoreFile(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }
    // Where an unreadable file is kept: its name followed by ".unreadable".
    std::filesystem::path asidePath() const;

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
    // Moves the file to asidePath(), replacing an older copy there, so that the first write after
    // a failed read keeps what the file held. False when there was no file. Throws FileError.
    bool moveAside() const;

private:
    std::filesystem::path file_;
};

}  // namespace platform
