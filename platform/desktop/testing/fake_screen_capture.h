#pragma once

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/desktop/file_revealer.h"
#include "platform/desktop/screen_capture.h"

namespace platform {

// Records every capture and, when `writes` and nothing has the path's name, writes a small file
// there and succeeds. While
// `hold()` is in force a capture waits, so a test can act while the tool "runs".
class FakeScreenCapture final : public ScreenCapture {
public:
    struct Call {
        CaptureArea area;
        std::filesystem::path file;
        std::thread::id thread;
    };

    bool capture(const CaptureArea& area, const std::filesystem::path& file) override {
        std::unique_lock lock(mutex_);
        calls_.push_back({area, file, std::this_thread::get_id()});
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        // As the real one: never over a name that is taken.
        std::error_code error;
        if (!writes || std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found)
            return false;
        std::ofstream out(file);
        out << "picture";
        return static_cast<bool>(out);
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits up to a few seconds for the `count`th capture to start.
    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
    }

    bool writes = true;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    bool held_ = false;
};

// Records the files it is asked to show, from any thread.
class FakeFileRevealer final : public FileRevealer {
public:
    bool reveal(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex_);
        revealed_.push_back(file);
        changed_.notify_all();
        return true;
    }
    std::vector<std::filesystem::path> revealed() const {
        std::lock_guard lock(mutex_);
        return revealed_;
    }
    bool waitForReveals(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return revealed_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::filesystem::path> revealed_;
};

}  // namespace platform
