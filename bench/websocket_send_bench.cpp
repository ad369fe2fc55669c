#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "speech/providers/foundation_websocket_connection.h"
#include "tests/support/loopback_websocket_server.h"

namespace {

// 100 ms of 16 kHz 16-bit mono PCM, the chunk a cloud session sends ten times a second.
std::vector<std::uint8_t> pcmChunk() {
    std::vector<std::uint8_t> chunk(3200);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 13);
    return chunk;
}

std::chrono::nanoseconds cpuTime(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds processCpuTime() { return cpuTime(CLOCK_PROCESS_CPUTIME_ID); }

std::chrono::nanoseconds threadCpuTime() { return cpuTime(CLOCK_THREAD_CPUTIME_ID); }

// Chunks sent back to back as binary frames to a loopback server that only counts what arrives;
// the real-time pacing between chunks is left out, so the send buffer fills and the figure is
// the sustained cost per chunk. "our_cpu_us" is the CPU time of our code per chunk: the sending
// thread and the connection's io thread (building the message, the hand-over, framing and
// masking, the socket write), without the server's thread.
void BM_SendPcmChunk(benchmark::State& state) {
    testsupport::LoopbackWebSocketServer server({.keepMessages = false});
    platform::HttpRequest request;
    request.url = server.url("/v1/listen");
    request.headers.set("Authorization", "Token bench");
    velmar::FoundationWebSocketConnection connection(request);
    const std::vector<std::uint8_t> chunk = pcmChunk();
    connection.send(velmar::WebSocketMessage::text("{}"), {});  // the handshake is not measured

    const auto ourCpuBefore = processCpuTime() - server.serverCpuTime();
    for (auto _ : state) {
        connection.send(velmar::WebSocketMessage::binary(chunk), {});
    }
    const auto ourCpu = processCpuTime() - server.serverCpuTime() - ourCpuBefore;
    state.counters["our_cpu_us"] = std::chrono::duration<double, std::micro>(ourCpu).count() /
                                   static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 3200);
    connection.close();
}
BENCHMARK(BM_SendPcmChunk)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same one chunk at a time, as a dictation sends them: each send starts on an idle
// connection, and the next waits until the server has the frame. Only the sends are timed.
// "our_cpu_us" is the sending thread's CPU time within send plus all of the connection's io
// thread, whose wake-up per chunk is then part of the cost.
void BM_SendPcmChunkPaced(benchmark::State& state) {
    testsupport::LoopbackWebSocketServer server;
    platform::HttpRequest request;
    request.url = server.url("/v1/listen");
    velmar::FoundationWebSocketConnection connection(request);
    const std::vector<std::uint8_t> chunk = pcmChunk();
    connection.send(velmar::WebSocketMessage::text("{}"), {});
    auto peer = server.nextPeer();
    peer->receive();

    const auto processBefore = processCpuTime();
    const auto serverBefore = server.serverCpuTime();
    const auto threadBefore = threadCpuTime();
    std::chrono::nanoseconds inSend{0};
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuTime();
        connection.send(velmar::WebSocketMessage::binary(chunk), {});
        inSend += threadCpuTime() - cpuStart;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        if (!peer->receive()) state.SkipWithError("the server did not get the chunk");
    }
    const auto threadTotal = threadCpuTime() - threadBefore;
    const auto ioThread =
        processCpuTime() - processBefore - (server.serverCpuTime() - serverBefore) - threadTotal;
    state.counters["our_cpu_us"] =
        std::chrono::duration<double, std::micro>(ioThread + inSend).count() /
        static_cast<double>(state.iterations());
    connection.close();
}
BENCHMARK(BM_SendPcmChunkPaced)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
