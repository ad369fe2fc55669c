#pragma once

// A program that plays a tone into the private desktop session's null sink, as a music player
// would (scripts/with-desktop-session). For tests only.

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace platform::pulsetest {

// A pacat process playing a stereo sine at 48 kHz, fed at the pace it plays; its stream goes by
// the client name `name`. Plays until destroyed.
class TonePlayer {
public:
    TonePlayer(const std::string& name, double frequency, float amplitude)
        : frequency_(frequency), amplitude_(amplitude) {
        const std::string command = "pacat --playback --raw --format=float32le --rate=48000 --channels=2 --latency-msec=40"
                                    " --client-name=" + name + " --stream-name=" + name +
                                    " --device=" + sessionVariable("VELMAR_NULL_SINK_NAME");
        std::signal(SIGPIPE, SIG_IGN);  // a player that died ends the feed, not the test
        pipe_ = ::popen(command.c_str(), "w");
        if (!pipe_) throw std::runtime_error("cannot run: " + command);
        thread_ = std::thread([this] { feed(); });
    }
    ~TonePlayer() {
        stop_ = true;
        thread_.join();
        ::pclose(pipe_);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

private:
    void feed() {
        constexpr std::size_t block = 960;  // 20 ms
        std::vector<float> frames(2 * block);
        std::size_t at = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            for (std::size_t i = 0; i < block; ++i, ++at) {
                const float x = amplitude_ * static_cast<float>(std::sin(2.0 * M_PI * frequency_ * double(at) / 48000.0));
                frames[2 * i] = frames[2 * i + 1] = x;
            }
            if (std::fwrite(frames.data(), sizeof(float), frames.size(), pipe_) != frames.size()) return;
            std::fflush(pipe_);
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }

    double frequency_;
    float amplitude_;
    std::FILE* pipe_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace platform::pulsetest
