#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// The bytes of a file, mapped read-only into memory where the system allows
// it and read into memory otherwise (an empty file, a file system without
// mappings). The bytes stay valid for the object's life, even after the file
// is removed.
class MappedFile {
public:
    // Throws std::system_error when the file cannot be opened or read.
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return bytes_; }
    bool isMapped() const { return mapping_ != nullptr; }

private:
    MappedFile() = default;

    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    std::vector<std::byte> copy_;
    std::span<const std::byte> bytes_;
};

}  // namespace platform
