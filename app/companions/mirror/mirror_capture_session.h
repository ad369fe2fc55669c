#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/serial_executor.h"
#include "platform/desktop/capture_backend.h"
#include "platform/desktop/microphone_access.h"

namespace velmar::mirror {

// A camera as the capture system lists it.
struct VideoDevice {
    std::string id;
    std::string name;
    bool operator==(const VideoDevice&) const = default;
};

enum class CameraAuthorization { authorized, notDetermined, denied, restricted };

// What the camera mirror does with the capture system. The device look-ups and the access
// questions are asked on the main thread; configure, swapMic and stopSession only queue their
// work on the mirror's serial queue, which runs it in the order it was queued, so the session's
// inputs and outputs are never touched from the main thread.
class MirrorCaptureSession {
public:
    virtual ~MirrorCaptureSession() = default;

    virtual CameraAuthorization cameraAuthorization() = 0;
    // Asks the user; `granted` is called on the main thread with the answer.
    virtual void requestCameraAccess(std::function<void(bool granted)> granted) = 0;
    virtual std::optional<VideoDevice> defaultCamera() = 0;
    // Whether the application may record from microphones at all.
    virtual bool microphoneAuthorized() = 0;
    // The microphone with that unique id, when there is one.
    virtual std::optional<platform::CaptureDevice> microphone(const std::string& uid) = 0;
    virtual std::optional<platform::CaptureDevice> defaultMicrophone() = 0;

    // Empties the session, adds the camera and the microphone (whose buffers go to `tap`, on the
    // mirror queue) and starts it when the camera could be added; `running` is called on the main
    // thread with whether the session runs afterwards.
    virtual void configure(VideoDevice video, std::optional<platform::CaptureDevice> mic,
                           std::shared_ptr<platform::CaptureSampleBufferDelegate> tap,
                           std::function<void(bool running)> running) = 0;
    // Replaces the microphone (and its level output) and leaves the camera running.
    virtual void swapMic(platform::CaptureDevice mic, std::shared_ptr<platform::CaptureSampleBufferDelegate> tap) = 0;
    // Stops the session and empties it.
    virtual void stopSession() = 0;

    // Each picture of the running camera, already flipped left to right like a mirror, on the
    // main thread. Set once by the mirror before its first open.
    std::function<void(const QImage&)> onFrame;
};

// The session over Qt Multimedia (V4L2 cameras) for the picture and the sound server for the
// microphone. Linux asks no permission for cameras: access reads as authorized, and a camera the
// user may not open fails to start like a busy one.
class QtMirrorCaptureSession final : public MirrorCaptureSession {
public:
    QtMirrorCaptureSession(std::shared_ptr<platform::CaptureBackend> microphones,
                           std::shared_ptr<platform::MicrophoneAccess> microphoneAccess, platform::MainQueue& mainQueue);
    ~QtMirrorCaptureSession() override;

    CameraAuthorization cameraAuthorization() override { return CameraAuthorization::authorized; }
    void requestCameraAccess(std::function<void(bool granted)> granted) override { granted(true); }
    std::optional<VideoDevice> defaultCamera() override;
    bool microphoneAuthorized() override;
    std::optional<platform::CaptureDevice> microphone(const std::string& uid) override;
    std::optional<platform::CaptureDevice> defaultMicrophone() override;

    void configure(VideoDevice video, std::optional<platform::CaptureDevice> mic,
                   std::shared_ptr<platform::CaptureSampleBufferDelegate> tap,
                   std::function<void(bool running)> running) override;
    void swapMic(platform::CaptureDevice mic, std::shared_ptr<platform::CaptureSampleBufferDelegate> tap) override;
    void stopSession() override;

    // For checks: what the session holds once the work queued so far has run (waits for it).
    struct Contents {
        bool video = false;
        bool microphone = false;
        bool levelOutput = false;
        bool running = false;
        bool operator==(const Contents&) const = default;
    };
    Contents contents();

private:
    struct State;
    class Video;

    // On the queue.
    void removeEverything();
    void attachMic(const std::optional<platform::CaptureDevice>& mic,
                   std::shared_ptr<platform::CaptureSampleBufferDelegate> tap);

    std::shared_ptr<platform::CaptureBackend> microphones_;
    std::shared_ptr<platform::MicrophoneAccess> microphoneAccess_;
    platform::MainQueue& mainQueue_;
    std::unique_ptr<State> state_;  // only on the queue
    std::unique_ptr<Video> video_;
    // Held weakly by posted frames and results, so one that lands after the session has gone
    // is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The mirror queue ("cz.tavrin.dictation.mirror"); last, so it stops before the rest goes.
    platform::SerialExecutor queue_;
};

}  // namespace velmar::mirror
