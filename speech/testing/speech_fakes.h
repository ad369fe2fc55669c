#pragma once

// Test doubles of the speech layer's interfaces. Header-only: the library glob takes every .cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/stt_session_config.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/channel.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/http_request.h"
#include "platform/net/parsed_url.h"
#include "speech/polish/correcting_model.h"
#include "speech/credentials/credential_source.h"
#include "speech/polish/polish_transport.h"
#include "tests/support/loopback_http_server.h"

namespace velmar::speechtest {

// A credential source that answers with a fixed credential, or throws what it is told to.
class FakeCredentialSource final : public CredentialSource {
public:
    explicit FakeCredentialSource(STTCredential credential) : credential_(std::move(credential)) {}
    explicit FakeCredentialSource(std::exception_ptr error) : error_(std::move(error)) {}

    STTCredential credential(std::stop_token) const override {
        ++calls_;
        if (error_) std::rethrow_exception(error_);
        return credential_;
    }
    int calls() const { return calls_; }

private:
    STTCredential credential_;
    std::exception_ptr error_;
    mutable std::atomic<int> calls_{0};
};

// Records every request and answers through a handler (by default an empty 200).
class ScriptedPolishTransport final : public PolishTransport {
public:
    using Handler = std::function<PolishReply(const platform::HttpRequest&, double, std::stop_token)>;

    ScriptedPolishTransport() = default;
    explicit ScriptedPolishTransport(Handler handler) : handler_(std::move(handler)) {}
    static std::shared_ptr<ScriptedPolishTransport> replying(int status, std::string body) {
        return std::make_shared<ScriptedPolishTransport>(
            [status, body](const platform::HttpRequest&, double, std::stop_token) { return PolishReply{body, status}; });
    }
    static std::shared_ptr<ScriptedPolishTransport> throwing(std::exception_ptr error) {
        return std::make_shared<ScriptedPolishTransport>(
            [error](const platform::HttpRequest&, double, std::stop_token) -> PolishReply { std::rethrow_exception(error); });
    }

    PolishReply send(const platform::HttpRequest& request, double timeout, std::stop_token stop) const override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            timeouts_.push_back(timeout);
        }
        return handler_ ? handler_(request, timeout, stop) : PolishReply{"", 200};
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<double> timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

private:
    Handler handler_;
    mutable std::mutex mutex_;
    mutable std::vector<platform::HttpRequest> requests_;
    mutable std::vector<double> timeouts_;
};

// The production transport aimed at a loopback server: each request keeps its path, query,
// headers and body but goes to the server instead of its host. Records the requests as built.
class LoopbackPolishTransport final : public PolishTransport {
public:
    explicit LoopbackPolishTransport(const testsupport::LoopbackHttpServer& server) : server_(server) {}

    PolishReply send(const platform::HttpRequest& request, double timeout, std::stop_token stop) const override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(request.url);
        platform::HttpRequest local = request;
        local.url = server_.url(url->requestTarget());
        return URLSessionPolishTransport().send(local, timeout, stop);
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    const testsupport::LoopbackHttpServer& server_;
    mutable std::mutex mutex_;
    mutable std::vector<platform::HttpRequest> requests_;
};

// A correcting model that answers through a handler and records each call.
class ScriptedModel final : public CorrectingModel {
public:
    struct Call {
        std::string text;
        std::string instructions;
        double timeout = 0;
    };
    using Handler = std::function<std::optional<std::string>(const Call&, std::stop_token)>;

    explicit ScriptedModel(Handler handler) : handler_(std::move(handler)) {}
    // Answers every call with the same text (or none).
    static std::shared_ptr<ScriptedModel> answering(std::optional<std::string> answer) {
        return std::make_shared<ScriptedModel>([answer](const Call&, std::stop_token) { return answer; });
    }

    std::optional<std::string> correct(std::string_view text, std::string_view instructions, double timeout,
                                       std::stop_token stop) const override {
        Call call{std::string(text), std::string(instructions), timeout};
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        return handler_(call, stop);
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    Handler handler_;
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
};

// Background tasks that run only when the test says so, on the test's thread.
class TaskQueue {
public:
    std::function<void(std::function<void()>)> starter() {
        return [this](std::function<void()> job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        };
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    // Runs the oldest job; false when there was none.
    bool runNext() {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return false;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// The text of the TavrinError that `call` throws; none when it throws none.
inline std::optional<std::string> tavrinMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const TavrinError& error) {
        return error.text();
    }
    return std::nullopt;
}

// A dictation's configuration as the controller makes it: Czech with English phrases.
inline STTSessionConfig dictationConfig(std::string model, int sampleRate, std::vector<std::string> keyterms = {}) {
    STTSessionConfig config;
    config.model = std::move(model);
    config.language = "cs";
    config.secondaryLanguages = {"en"};
    config.sampleRate = sampleRate;
    config.keyterms = std::move(keyterms);
    return config;
}

// What is left on a partial stream once it has ended; a test failure when it does not end.
inline std::vector<std::string> drained(platform::Channel<std::string>& stream) {
    std::vector<std::string> elements;
    while (true) {
        auto next = stream.nextUntil({}, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        if (next.status != platform::NextStatus::element) {
            EXPECT_EQ(next.status, platform::NextStatus::finished) << "the partial stream did not end";
            return elements;
        }
        elements.push_back(*next.element);
    }
}

// How `call` ended, for comparing with one expected text: "message: <text>" or "transport: <text>"
// for a TavrinError, "cancelled" for a cancellation, "no failure" when it returned.
inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TavrinError& error) {
        return (error.isTransport() ? "transport: " : "message: ") + error.text();
    } catch (const platform::CancellationError&) {
        return "cancelled";
    }
    return "no failure";
}

// Waits for a condition another thread brings about; a test failure after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace velmar::speechtest
