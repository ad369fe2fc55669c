#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace platform {

// Writes a new file that only its owner may read or write (mode 0600). The
// file is created exclusively: an existing file or link of that name makes
// creation fail instead of being reused.
class PrivateFileWriter {
public:
    // Throws std::system_error when the file cannot be created.
    explicit PrivateFileWriter(const std::filesystem::path& path);
    ~PrivateFileWriter();  // closes, ignoring errors
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Each throws std::system_error on failure.
    void write(std::span<const std::byte> bytes);
    void synchronize();
    void close();

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace platform
