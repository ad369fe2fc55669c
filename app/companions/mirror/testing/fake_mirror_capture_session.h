/*
 * Plays the camera session from public fields that are read at the moment of each query, so a test
 * can change an answer between two calls. Access requests and configurations are only stored, and
 * their callbacks run when the test finishes them, which lets it look at the state in between.
 * Each has a single slot, so a newer request replaces an unanswered one.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/companions/mirror/mirror_capture_session.h"

namespace velmar::testing {

// A capture session the test plays: the access answer, the camera and the microphones are set
// up front; a configuration and an access request wait until the test finishes them. Every
// call is recorded in `calls`.
class FakeMirrorCaptureSession final : public mirror::MirrorCaptureSession {
public:
    mirror::CameraAuthorization authorization = mirror::CameraAuthorization::authorized;
    std::optional<mirror::VideoDevice> camera = mirror::VideoDevice{"cam-0", "Kamera"};
    bool micAuthorized = true;
    std::vector<platform::CaptureDevice> microphones;  // the first is the default
    std::vector<std::string> calls;

    std::function<void(bool)> pendingAccess;
    struct Configuration {
        mirror::VideoDevice video;
        std::optional<platform::CaptureDevice> mic;
        std::shared_ptr<platform::CaptureSampleBufferDelegate> tap;
        std::function<void(bool)> running;
    };
    std::optional<Configuration> pendingConfiguration;
    std::vector<platform::CaptureDevice> swaps;

    mirror::CameraAuthorization cameraAuthorization() override { return authorization; }
    void requestCameraAccess(std::function<void(bool)> granted) override {
        calls.push_back("requestCameraAccess");
        pendingAccess = std::move(granted);
    }
    std::optional<mirror::VideoDevice> defaultCamera() override { return camera; }
    bool microphoneAuthorized() override { return micAuthorized; }
    // The first match wins. An unknown uid gives nullopt and does not fall back to the default
    // microphone.
    std::optional<platform::CaptureDevice> microphone(const std::string& uid) override {
        for (const auto& mic : microphones) {
            if (mic.uniqueID == uid) return mic;
        }
        return std::nullopt;
    }
    std::optional<platform::CaptureDevice> defaultMicrophone() override {
        if (microphones.empty()) return std::nullopt;
        return microphones.front();
    }
    void configure(mirror::VideoDevice video, std::optional<platform::CaptureDevice> mic,
                   std::shared_ptr<platform::CaptureSampleBufferDelegate> tap,
                   std::function<void(bool)> running) override {
        calls.push_back("configure");
        // A configuration still waiting here is dropped together with its callback, which then
        // never runs.
        pendingConfiguration = Configuration{std::move(video), std::move(mic), std::move(tap), std::move(running)};
    }
    // The tap is left out of the record, and a swap has no answer to wait for.
    void swapMic(platform::CaptureDevice mic, std::shared_ptr<platform::CaptureSampleBufferDelegate>) override {
        // Noted before the device is moved into the list, while its uid can still be read.
        calls.push_back("swapMic " + mic.uniqueID);
        swaps.push_back(std::move(mic));
    }
    void stopSession() override { calls.push_back("stopSession"); }

    // The user's answer to the camera prompt.
    void answerAccess(bool granted) {
        auto answer = std::move(pendingAccess);
        // Emptied before the call, so that a new request made from within the answer is kept. An
        // answer needs a request waiting; calling an empty std::function throws.
        pendingAccess = nullptr;
        answer(granted);
    }
    // The configuration reports whether the session runs.
    void finishConfiguration(bool running) {
        // A configuration must be waiting, since an empty optional may not be dereferenced.
        auto configuration = std::move(*pendingConfiguration);
        pendingConfiguration.reset();
        configuration.running(running);
    }
    void deliverFrame(const QImage& picture) {
        // A picture that comes before a handler is set is dropped.
        if (onFrame) onFrame(picture);
    }
};

}  // namespace velmar::testing
