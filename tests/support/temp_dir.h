#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole content of a file; none when it cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& file);
// Writes the file anew with exactly `content`, making its folder first.
void writeFile(const std::filesystem::path& file, std::string_view content);

}  // namespace testsupport
