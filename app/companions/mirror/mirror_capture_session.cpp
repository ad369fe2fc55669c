#include "app/companions/mirror/mirror_capture_session.h"

#include <chrono>
#include <type_traits>
#include <utility>

#include <QCamera>
#include <QCameraDevice>
#include <QEventLoop>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace velmar::mirror {

namespace {

// A camera that neither runs nor fails within this long counts as not running (held elsewhere).
constexpr std::chrono::milliseconds startTimeout{4000};

// What the level tap reads: the sound server's record stream at a rate it always accepts.
platform::CaptureAudioSettings levelSettings() {
    platform::CaptureAudioSettings settings;
    settings.sampleRate = 16000;
    settings.channels = 1;
    settings.bitDepth = 16;
    return settings;
}

}  // namespace

// The audio side and what the session holds; touched only by jobs of the queue.
struct QtMirrorCaptureSession::State {
    std::unique_ptr<platform::CaptureSession> audio;
    bool videoInput = false;
    bool micInput = false;
    bool levelOutput = false;
    bool running = false;
};

// The camera side: Qt's camera objects need an event loop of their own, so they live on a thread
// that the queue's jobs drive and wait for.
class QtMirrorCaptureSession::Video {
public:
    explicit Video(std::function<void(QImage)> deliver) : deliver_(std::move(deliver)) {
        thread_.setObjectName(QStringLiteral("cz.tavrin.dictation.mirror.camera"));
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
    }

    ~Video() {
        onThread([this] { removeCamera(); });
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    // Makes the camera of the device with `id`; false when there is no such camera or Qt refuses it.
    bool addCamera(const std::string& id) {
        return onThread([this, id] {
            removeCamera();
            QCameraDevice found;
            for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
                if (device.id().toStdString() == id) found = device;
            }
            if (found.isNull()) return false;
            auto camera = std::make_unique<QCamera>(found);
            if (camera->error() != QCamera::NoError) return false;
            session_ = std::make_unique<QMediaCaptureSession>();
            sink_ = std::make_unique<QVideoSink>();
            QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(),
                             [this](const QVideoFrame& frame) {
                                 QImage picture = frame.toImage();
                                 if (!picture.isNull()) deliver_(picture.mirrored(true, false));
                             },
                             Qt::DirectConnection);
            camera_ = std::move(camera);
            session_->setCamera(camera_.get());
            session_->setVideoSink(sink_.get());
            return true;
        });
    }

    // Starts the camera and waits until it runs or fails; whether it runs.
    bool start() {
        return onThread([this] {
            if (!camera_) return false;
            camera_->start();
            if (!camera_->isActive() && camera_->error() == QCamera::NoError) {
                QEventLoop loop;
                QObject::connect(camera_.get(), &QCamera::activeChanged, &loop, &QEventLoop::quit);
                QObject::connect(camera_.get(), &QCamera::errorOccurred, &loop, &QEventLoop::quit);
                QTimer::singleShot(startTimeout, &loop, &QEventLoop::quit);
                loop.exec();
            }
            return camera_->isActive();
        });
    }

    void stop() {
        onThread([this] {
            if (camera_) camera_->stop();
        });
    }

    void remove() {
        onThread([this] { removeCamera(); });
    }

private:
    template <class F>
    std::invoke_result_t<F&> onThread(F work) {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(context_, std::move(work), Qt::BlockingQueuedConnection, &result);
            return result;
        }
    }

    void removeCamera() {
        if (camera_) camera_->stop();
        session_.reset();
        camera_.reset();
        sink_.reset();
    }

    std::function<void(QImage)> deliver_;
    QThread thread_;
    QObject* context_ = nullptr;
    // On the thread only.
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> sink_;
};

QtMirrorCaptureSession::QtMirrorCaptureSession(std::shared_ptr<platform::CaptureBackend> microphones,
                                               std::shared_ptr<platform::MicrophoneAccess> microphoneAccess,
                                               platform::MainQueue& mainQueue)
    : microphones_(std::move(microphones)),
      microphoneAccess_(std::move(microphoneAccess)),
      mainQueue_(mainQueue),
      state_(std::make_unique<State>()) {
    // Qt's FFmpeg backend opens V4L2 cameras itself; the GStreamer one would need a plugin set
    // of its own to see any camera.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    auto pending = std::make_shared<std::atomic<bool>>(false);
    video_ = std::make_unique<Video>([this, pending, alive = std::weak_ptr<bool>(alive_)](QImage picture) {
        // One picture on its way at a time: a busy main thread skips pictures instead of
        // queueing them.
        if (pending->exchange(true)) return;
        mainQueue_.post([this, pending, alive, picture = std::move(picture)] {
            pending->store(false);
            if (alive.expired() || !onFrame) return;
            onFrame(picture);
        });
    });
}

QtMirrorCaptureSession::~QtMirrorCaptureSession() {
    alive_.reset();
    try {
        queue_.submit([this] { removeEverything(); }).get();
    } catch (...) {
    }
}

std::optional<VideoDevice> QtMirrorCaptureSession::defaultCamera() {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) return std::nullopt;
    return VideoDevice{device.id().toStdString(), device.description().toStdString()};
}

bool QtMirrorCaptureSession::microphoneAuthorized() {
    return microphoneAccess_->status() == platform::MicrophoneAuthorization::authorized;
}

std::optional<platform::CaptureDevice> QtMirrorCaptureSession::microphone(const std::string& uid) {
    return microphones_->device(uid);
}

std::optional<platform::CaptureDevice> QtMirrorCaptureSession::defaultMicrophone() {
    return microphones_->defaultDevice();
}

void QtMirrorCaptureSession::removeEverything() {
    if (state_->audio) state_->audio->stopRunning();
    state_->audio.reset();
    video_->remove();
    *state_ = State{};
}

void QtMirrorCaptureSession::attachMic(const std::optional<platform::CaptureDevice>& mic,
                                       std::shared_ptr<platform::CaptureSampleBufferDelegate> tap) {
    if (!mic) return;
    auto audio = microphones_->makeSession();
    audio->beginConfiguration();
    if (!audio->makeInput(*mic) || !audio->canAddInput()) return;
    audio->addInput();
    state_->micInput = true;
    audio->makeOutput(levelSettings(), std::move(tap), queue_);
    if (audio->canAddOutput()) {
        audio->addOutput();
        state_->levelOutput = true;
    }
    audio->commitConfiguration();
    state_->audio = std::move(audio);
}

void QtMirrorCaptureSession::configure(VideoDevice video, std::optional<platform::CaptureDevice> mic,
                                       std::shared_ptr<platform::CaptureSampleBufferDelegate> tap,
                                       std::function<void(bool running)> running) {
    queue_.submit([this, video = std::move(video), mic = std::move(mic), tap = std::move(tap),
                   running = std::move(running), alive = std::weak_ptr<bool>(alive_)]() mutable {
        // Whatever an earlier open left goes first.
        removeEverything();
        const bool added = video_->addCamera(video.id);
        state_->videoInput = added;
        attachMic(mic, std::move(tap));
        bool runs = false;
        if (added) {
            runs = video_->start();
            // A camera that does not run shows no mirror: no sound is recorded for it either.
            if (runs && state_->audio) state_->audio->startRunning();
            state_->running = runs;
        }
        mainQueue_.post([alive, running = std::move(running), runs] {
            if (!alive.expired()) running(runs);
        });
    });
}

void QtMirrorCaptureSession::swapMic(platform::CaptureDevice mic,
                                     std::shared_ptr<platform::CaptureSampleBufferDelegate> tap) {
    queue_.submit([this, mic = std::move(mic), tap = std::move(tap)]() mutable {
        // The camera stays as it is; only the sound side is made again.
        if (state_->audio) state_->audio->stopRunning();
        state_->audio.reset();
        state_->micInput = false;
        state_->levelOutput = false;
        attachMic(mic, std::move(tap));
        if (state_->running && state_->audio) state_->audio->startRunning();
    });
}

void QtMirrorCaptureSession::stopSession() {
    queue_.submit([this] { removeEverything(); });
}

QtMirrorCaptureSession::Contents QtMirrorCaptureSession::contents() {
    return queue_
        .submit([this] {
            return Contents{state_->videoInput, state_->micInput, state_->levelOutput, state_->running};
        })
        .get();
}

}  // namespace velmar::mirror
