/*
 * Stands in for a capture system: sessions capture nothing and only write what they were told into
 * a log shared with the backend. The backend later takes the delegate and queue from such a log to
 * hand over buffers or a device loss, and waits for the job to finish.
 */
#include "platform/desktop/testing/fake_capture_backend.h"

#include <functional>
#include <stdexcept>

#include "platform/concurrency/serial_executor.h"

namespace platform {
namespace {

class FakeCaptureSession final : public CaptureSession {
public:
    // Copies the failure flags, so changing them on the backend affects only sessions made
    // afterwards.
    FakeCaptureSession(std::shared_ptr<FakeCaptureSessionLog> log, const FakeCaptureBackend& backend)
        : log_(std::move(log)), inputFails_(backend.inputFails), inputRefused_(backend.inputRefused),
          outputRefused_(backend.outputRefused) {}

    void beginConfiguration() override {}
    bool makeInput(const CaptureDevice& device) override {
        if (inputFails_) {
            return false;
        }
        std::lock_guard lock(log_->mutex);
        log_->device = device;
        return true;
    }
    bool canAddInput() const override { return !inputRefused_; }
    void addInput() override {}
    void makeOutput(const CaptureAudioSettings& settings, std::shared_ptr<CaptureSampleBufferDelegate> delegate,
                    SerialExecutor& queue) override {
        std::lock_guard lock(log_->mutex);
        log_->settings = settings;
        // The log shares ownership of the delegate but only borrows the queue, which must outlive
        // any later deliver, loseDevice or flush.
        log_->delegate = std::move(delegate);
        log_->queue = &queue;
    }
    bool canAddOutput() const override { return !outputRefused_; }
    void addOutput() override {}
    void commitConfiguration() override {
        std::lock_guard lock(log_->mutex);
        log_->committed = true;
    }
    void startRunning() override {
        std::lock_guard lock(log_->mutex);
        log_->running = true;
        ++log_->starts;
    }
    void stopRunning() override {
        std::lock_guard lock(log_->mutex);
        log_->running = false;
        ++log_->stops;
    }

private:
    std::shared_ptr<FakeCaptureSessionLog> log_;
    bool inputFails_;
    bool inputRefused_;
    bool outputRefused_;
};

}  // namespace

std::optional<CaptureDevice> FakeCaptureBackend::device(const std::string& uniqueID) {
    for (const auto& device : knownDevices) {
        if (device.uniqueID == uniqueID) {
            return device;
        }
    }
    return std::nullopt;
}

std::unique_ptr<CaptureSession> FakeCaptureBackend::makeSession() {
    auto log = std::make_shared<FakeCaptureSessionLog>();
    // The backend keeps its own reference, so the log can still be read after the session is
    // destroyed.
    sessions_.push_back(log);
    return std::make_unique<FakeCaptureSession>(std::move(log), *this);
}

namespace {

void onNewestQueue(const std::vector<std::shared_ptr<FakeCaptureSessionLog>>& sessions,
                   const std::function<void(CaptureSampleBufferDelegate&)>& job) {
    // The newest session that has an output; sessions whose start failed early have none.
    std::shared_ptr<CaptureSampleBufferDelegate> delegate;
    SerialExecutor* queue = nullptr;
    // Walks from newest to oldest and stops at the first log with a queue. If the third of three
    // sessions failed before makeOutput, the second is used.
    for (auto it = sessions.rbegin(); it != sessions.rend() && !queue; ++it) {
        // The lock ends with each pass, so it is not held while the job runs; a delegate that
        // stops its session there can take the same mutex.
        std::lock_guard lock((*it)->mutex);
        delegate = (*it)->delegate;
        queue = (*it)->queue;
    }
    if (!queue) {
        throw std::logic_error("FakeCaptureBackend: no session with an output");
    }
    // Waiting on the result is what makes capturing `job` by reference valid. The delegate is
    // captured by value and so stays alive until the job has run.
    queue->submit([delegate, &job] {
        if (delegate) {
            job(*delegate);
        }
    }).get();
}

}  // namespace

void FakeCaptureBackend::deliver(std::shared_ptr<const CaptureSampleBuffer> buffer) {
    onNewestQueue(sessions_, [&buffer](CaptureSampleBufferDelegate& delegate) { delegate.captureOutput(*buffer); });
}

void FakeCaptureBackend::loseDevice() {
    onNewestQueue(sessions_, [](CaptureSampleBufferDelegate& delegate) { delegate.captureDeviceLost(); });
}

void FakeCaptureBackend::flush() {
    // The empty job does its work by its place in line: once it has run, everything queued earlier
    // on the serial queue has run too.
    onNewestQueue(sessions_, [](CaptureSampleBufferDelegate&) {});
}

}  // namespace platform
