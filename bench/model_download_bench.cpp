// Model-file download from a loopback hub, next to curl fetching the same file in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/models/remote_file.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace coravox;

constexpr std::int64_t kFileBytes = 200LL * 1024 * 1024;
constexpr const char* kRepo = "bench/model";
constexpr const char* kPath = "weights.bin";

// One hub for the whole run: the 200 MB body is made once.
testsupport::LoopbackModelHub& hub() {
    static testsupport::LoopbackModelHub* instance = [] {
        auto* made = new testsupport::LoopbackModelHub();
        std::string content(static_cast<std::size_t>(kFileBytes), '\0');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 24);
        made->addFile(kRepo, "main", testsupport::HubFile::of(kPath, std::move(content)));
        return made;
    }();
    return *instance;
}

std::string fileURL() { return hub().baseURL() + "/" + kRepo + "/resolve/main/" + kPath; }

// Seconds one downloadFile of the file takes; the result is removed afterwards.
double timeDownloadFile(const std::filesystem::path& folder) {
    ModelHub::TransferContext context;
    context.environment = fixedEnvironment({{"REGISTRY_URL", hub().baseURL()}});
    const std::filesystem::path destination = folder / "weights.bin";
    const auto start = std::chrono::steady_clock::now();
    ModelHub::downloadFile({kPath, kFileBytes, std::nullopt}, kRepo, destination, "main", true, DownloadConfig{},
                           std::nullopt, {}, context);
    const auto end = std::chrono::steady_clock::now();
    std::filesystem::remove(destination);
    return std::chrono::duration<double>(end - start).count();
}

// Seconds `curl -s -o <output> <url>` takes as a process; negative when curl failed.
double timeCurl(const std::filesystem::path& output = "/dev/null") {
    const std::string url = fileURL();
    const char* argv[] = {"curl", "-s", "-o", output.c_str(), url.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1.0;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ModelHubDownloadFile(benchmark::State& state) {
    testsupport::TempDir folder;
    for (auto _ : state) state.SetIterationTime(timeDownloadFile(folder.path()));
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ModelHubDownloadFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CurlProcess(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = timeCurl();
        if (seconds < 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CurlProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

// curl storing the body in a file like ours does: what the disk costs both.
void BM_CurlProcessToFile(benchmark::State& state) {
    testsupport::TempDir folder;
    for (auto _ : state) {
        const double seconds = timeCurl(folder.path() / "weights.bin");
        std::filesystem::remove(folder.path() / "weights.bin");
        if (seconds < 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CurlProcessToFile)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both, one after the other in every iteration, so that drifts of the machine hit them alike;
// "ratio" is our throughput over curl's.
void BM_DownloadFileOverCurl(benchmark::State& state) {
    testsupport::TempDir folder;
    double ours = 0.0;
    double curl = 0.0;
    for (auto _ : state) {
        const double ourSeconds = timeDownloadFile(folder.path());
        const double curlSeconds = timeCurl();
        if (curlSeconds < 0) {
            state.SkipWithError("curl failed");
            break;
        }
        ours += ourSeconds;
        curl += curlSeconds;
        state.SetIterationTime(ourSeconds);
    }
    if (ours <= 0.0 || curl <= 0.0) return;
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kFileBytes);
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["ours_bytes_per_second"] = bytes / ours;
    state.counters["curl_bytes_per_second"] = bytes / curl;
    state.counters["ratio"] = curl / ours;
}
BENCHMARK(BM_DownloadFileOverCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
