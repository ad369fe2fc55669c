#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class DBusBusClient;

// Shows a file to the user in the desktop's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // Opens a file manager window with `file` selected. Blocks for up to a bus call's time-out:
    // call it off the main thread. False when nothing could show it.
    virtual bool reveal(const std::filesystem::path& file) = 0;
};

// Asks the file manager on the session bus (org.freedesktop.FileManager1.ShowItems) to select
// the file; without one, opens the file's folder with `opener` (xdg-open), started with an
// argument vector and not waited for.
class DesktopFileRevealer final : public FileRevealer {
public:
    explicit DesktopFileRevealer(std::optional<std::string> sessionBusAddress = std::nullopt,
                                 std::string opener = "xdg-open",
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~DesktopFileRevealer() override;
    bool reveal(const std::filesystem::path& file) override;

private:
    std::unique_ptr<DBusBusClient> bus_;
    std::string opener_;
};

}  // namespace platform
