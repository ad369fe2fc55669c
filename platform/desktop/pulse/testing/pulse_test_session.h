#pragma once

// Helpers for tests against the sound server of the private desktop session
// (scripts/with-desktop-session). For tests only.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include "platform/desktop/pulse/pulse_connection.h"

namespace platform::pulsetest {

// The value of an environment variable the desktop session sets; empty when it is not set.
inline std::string sessionVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why the desktop session is not usable, or nothing when it is.
inline std::optional<std::string> missingSession() {
    for (const char* name : {"VELMAR_DESKTOP_SESSION", "PULSE_SERVER", "VELMAR_PIPE_SOURCE", "VELMAR_PIPE_SOURCE_NAME",
                             "VELMAR_NULL_SINK_NAME"}) {
        if (sessionVariable(name).empty()) {
            return std::string(name) + " is not set: run inside scripts/with-desktop-session";
        }
    }
    return std::nullopt;
}

// Runs a shell command and returns its standard output; throws when it fails.
inline std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run: " + command);
    }
    std::string output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// A module of the sound server, loaded for the test's lifetime (or until unload()).
class LoadedModule {
public:
    explicit LoadedModule(const std::string& arguments) : index_(run("pactl load-module " + arguments)) {}
    ~LoadedModule() {
        if (!index_.empty()) {
            std::system(("pactl unload-module " + index_ + " >/dev/null 2>&1").c_str());
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    void unload() {
        run("pactl unload-module " + index_);
        index_.clear();
    }

private:
    std::string index_;
};

// The session's pipe source taken away, as an unplugged headset goes, for the object's lifetime
// (or until restore()): only the monitors of sinks are left. Restored as it was, and the default
// source again.
class UnpluggedPipeSource {
public:
    UnpluggedPipeSource() {
        std::istringstream modules(run("pactl list short modules"));
        for (std::string line; std::getline(modules, line);) {
            std::istringstream fields(line);
            std::string index;
            std::string module;
            std::getline(fields, index, '\t');
            std::getline(fields, module, '\t');
            if (module == "module-pipe-source") {
                std::getline(fields, arguments_, '\t');
                run("pactl unload-module " + index);
                unplugged_ = true;
                return;
            }
        }
        throw std::runtime_error("the pipe source's module is not loaded");
    }
    ~UnpluggedPipeSource() {
        try {
            restore();
        } catch (...) {
        }
    }
    UnpluggedPipeSource(const UnpluggedPipeSource&) = delete;
    UnpluggedPipeSource& operator=(const UnpluggedPipeSource&) = delete;

    void restore() {
        if (!std::exchange(unplugged_, false)) return;
        run("pactl load-module module-pipe-source " + arguments_);
        run("pactl set-default-source " + sessionVariable("VELMAR_PIPE_SOURCE_NAME"));
    }

private:
    std::string arguments_;
    bool unplugged_ = false;
};

// Signed 16-bit samples from floats in -1 ... 1.
inline std::vector<std::int16_t> toInt16(const std::vector<float>& samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float x = std::fmax(-1.0f, std::fmin(1.0f, samples[i]));
        out[i] = static_cast<std::int16_t>(std::lrint(x * 32767.0f));
    }
    return out;
}

// Linear interpolation to another rate; good enough for test signals.
inline std::vector<float> resampled(const std::vector<float>& samples, double from, double to) {
    if (samples.empty()) {
        return {};
    }
    auto frames = static_cast<std::size_t>(std::floor(double(samples.size()) * to / from));
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double position = double(i) * from / to;
        auto left = static_cast<std::size_t>(position);
        std::size_t right = std::min(left + 1, samples.size() - 1);
        double fraction = position - double(left);
        out[i] = static_cast<float>(samples[left] * (1 - fraction) + samples[right] * fraction);
    }
    return out;
}

// Feeds mono s16le samples into the session's pipe source at the pace a microphone would
// deliver them, on a thread of its own, from construction until the samples run out.
class PipeSourceFeeder {
public:
    PipeSourceFeeder(std::vector<std::int16_t> samples, int sampleRate)
        : samples_(std::move(samples)), sampleRate_(sampleRate), thread_([this] { feed(); }) {}
    ~PipeSourceFeeder() {
        stop_ = true;
        thread_.join();
    }
    PipeSourceFeeder(const PipeSourceFeeder&) = delete;
    PipeSourceFeeder& operator=(const PipeSourceFeeder&) = delete;

    bool done() const { return done_; }

private:
    void feed() {
        int fd = ::open(sessionVariable("VELMAR_PIPE_SOURCE").c_str(), O_WRONLY);
        if (fd >= 0) {
            const std::size_t block = static_cast<std::size_t>(sampleRate_) / 50;  // 20 ms
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < samples_.size() && !stop_; at += block) {
                std::size_t count = std::min(block, samples_.size() - at);
                const auto* bytes = reinterpret_cast<const char*>(samples_.data() + at);
                std::size_t left = count * sizeof(std::int16_t);
                while (left > 0) {
                    ssize_t written = ::write(fd, bytes, left);
                    if (written <= 0) {
                        left = 0;
                        stop_ = true;
                        break;
                    }
                    bytes += written;
                    left -= static_cast<std::size_t>(written);
                }
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        }
        done_ = true;
    }

    std::vector<std::int16_t> samples_;
    int sampleRate_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Counts the streams that start playing into a sink, as every play of a cached sample does.
class PlaybackWatcher {
public:
    PlaybackWatcher() {
        subscribed_ = connection_
                          .addSubscriber(PA_SUBSCRIPTION_MASK_SINK_INPUT,
                                         [this](std::uint32_t type, std::uint32_t) {
                                             if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW) {
                                                 ++started_;
                                             }
                                         })
                          .has_value();
    }

    bool subscribed() const { return subscribed_; }

    // Waits up to a few seconds for `count` streams; returns how many started.
    int waitForStarts(int count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started_ < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return started_;
    }

private:
    std::atomic<int> started_{0};
    bool subscribed_ = false;
    PulseConnection connection_{"velmar-test-watcher"};  // last: no event arrives once it is gone
};

}  // namespace platform::pulsetest
