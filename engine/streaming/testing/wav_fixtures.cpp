/*
 * Builds WAV files by running sox, soxi and espeak-ng as child processes through one helper, which
 * throws unless the tool exits with 0. A joined file takes two steps: each piece becomes a
 * temporary WAV, then sox concatenates them and they are deleted. Speech likewise passes through
 * one temporary voice file. Temporary names derive from the result's name, so calls that run at
 * once need different names or folders.
 */
#include "engine/streaming/testing/wav_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/desktop/process/child_process.h"

namespace coravox::streamingtest {

namespace fs = std::filesystem;

namespace {

// For messages only: nothing is quoted here, while runTool starts the tool from the vector itself,
// so a text of several words stays one argument.
std::string commandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
    return line;
}

// Runs the tool with its standard output in `output` (or discarded); throws when it fails.
void runTool(const std::vector<std::string>& arguments, const std::optional<fs::path>& output = std::nullopt) {
    const std::string target = output ? output->string() : std::string("/dev/null");
    // O_TRUNC empties a report left by an earlier run, so no old digits remain behind a shorter
    // new number.
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) throw std::runtime_error("cannot open " + target);
    const std::optional<int> status = platform::runToExit(arguments, descriptor);
    ::close(descriptor);
    // An empty optional also compares unequal to 0, so a tool that did not start takes the same
    // branch as one that exited with 2; the message tells the two apart.
    if (status != 0) {
        throw std::runtime_error("`" + commandLine(arguments) + "` " +
                                 (status ? "exited with " + std::to_string(*status) : std::string("did not run")));
    }
}

// sox applies format options to the file name that follows them, so these must stand directly
// before the output file.
std::vector<std::string> soxOutput(const fs::path& file) {
    return {"-r", std::to_string(kWavRate), "-c", "1", "-b", "16", file.string()};
}

fs::path pieceWav(const fs::path& file, const WavPiece& piece) {
    // The null input takes the rate too, or sox synthesises at its own rate and resamples.
    std::vector<std::string> arguments = {"sox", "-r", std::to_string(kWavRate), "-c", "1", "-n"};
    for (std::string& argument : soxOutput(file)) arguments.push_back(std::move(argument));
    // The "s" suffix makes sox count samples; without it 32000 would be read as seconds.
    const std::string length = std::to_string(piece.samples) + "s";
    if (piece.frequency > 0) {
        for (const char* argument : {"synth", length.c_str(), "sine"}) arguments.emplace_back(argument);
        arguments.push_back(std::to_string(piece.frequency));
        // Half scale, so that the tone never clips after resampling or dithering.
        arguments.insert(arguments.end(), {"vol", "0.5"});
    } else {
        // The null input has no end, so trim is what stops the silence at the wanted length.
        arguments.insert(arguments.end(), {"trim", "0", length});
    }
    runTool(arguments);
    return file;
}

}  // namespace

fs::path joinedWav(const fs::path& folder, std::string_view name, const std::vector<WavPiece>& pieces) {
    if (pieces.empty()) throw std::runtime_error("a joined file needs at least one piece");
    const fs::path file = folder / std::string(name);
    std::vector<std::string> arguments = {"sox"};
    std::vector<fs::path> parts;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // For "bursts.wav" the first piece becomes "bursts.wav.part0.wav"; sox concatenates its
        // inputs in the order of this list.
        parts.push_back(pieceWav(folder / (std::string(name) + ".part" + std::to_string(index) + ".wav"), pieces[index]));
        arguments.push_back(parts.back().string());
    }
    for (std::string& argument : soxOutput(file)) arguments.push_back(std::move(argument));
    // sox adds no dither to pure silence and keeps lengths; joining only concatenates.
    arguments.insert(arguments.begin() + 1, "-D");
    runTool(arguments);
    for (const fs::path& part : parts) fs::remove(part);
    return file;
}

fs::path silenceWav(const fs::path& folder, std::string_view name, std::int64_t samples) {
    return joinedWav(folder, name, {{samples, 0}});
}

fs::path speechWav(const fs::path& folder, std::string_view name, std::string_view text, std::int64_t leadingSilence,
                   std::int64_t trailingSilence) {
    const fs::path voice = folder / (std::string(name) + ".voice.wav");
    // A file rather than standard output: a WAV on a pipe declares no length.
    runTool({"espeak-ng", "-v", "en", "-w", voice.string(), std::string(text)});
    const fs::path file = folder / std::string(name);
    std::vector<std::string> arguments = {"sox", "-D", voice.string()};
    for (std::string& argument : soxOutput(file)) arguments.push_back(std::move(argument));
    // With the defaults this is "pad 0s 0s", which adds nothing.
    arguments.insert(arguments.end(), {"pad", std::to_string(leadingSilence) + "s", std::to_string(trailingSilence) + "s"});
    runTool(arguments);
    fs::remove(voice);
    return file;
}

fs::path resampledWav(const fs::path& file, const fs::path& target, int sampleRate) {
    runTool({"sox", "-D", file.string(), "-r", std::to_string(sampleRate), "-c", "1", "-b", "16", target.string()});
    return target;
}

std::int64_t wavSampleCount(const fs::path& file) {
    const fs::path report = file.string() + ".samples";
    runTool({"soxi", "-s", file.string()}, report);
    std::ifstream in(report);
    // An empty report ends before a number is read and leaves the -1 standing, which the check
    // below turns into an error.
    std::int64_t count = -1;
    in >> count;
    fs::remove(report);
    if (count < 0) throw std::runtime_error("soxi reported no sample count for " + file.string());
    return count;
}

}  // namespace coravox::streamingtest
