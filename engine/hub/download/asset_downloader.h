#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <stop_token>
#include <variant>

#include "engine/foundation/system/app_logger.h"
#include "platform/net/http_client.h"

// Single auxiliary files of the synthesizers (lexicons, voice packs): one plain GET each, no
// token, no retry, no resume. Fails with DownloadError::networkDisabled in offline mode.
namespace coravox::AssetDownloader {

// Stores the whole body at the destination.
using DataWriter = std::function<void(const std::string& body, const std::filesystem::path& destination)>;
// Moves the downloaded temporary file to the destination.
using FileMover = std::function<void(const std::filesystem::path& temporary, const std::filesystem::path& destination)>;

struct TransferMode {
    static TransferMode data(DataWriter writer) { return TransferMode{std::move(writer)}; }
    static TransferMode file(FileMover mover) { return TransferMode{std::move(mover)}; }

    std::variant<DataWriter, FileMover> handler;
};

// Atomic replacement of the destination.
extern const DataWriter defaultDataWriter;
// Removes what stands at the destination, then moves the temporary file there.
extern const FileMover defaultFileMover;

struct Descriptor {
    std::string description;
    std::string remoteURL;
    std::filesystem::path destinationURL;
    bool skipIfExists;
    TransferMode transferMode;
};

class Error : public std::runtime_error {
public:
    static Error invalidResponse(std::string description, int statusCode);
    const std::string& description() const { return description_; }
    int statusCode() const { return statusCode_; }

private:
    Error(std::string description, int statusCode);
    std::string description_;
    int statusCode_;
};

std::filesystem::path ensure(const Descriptor& descriptor, const platform::HttpClient& session, const AppLogger& logger,
                             std::stop_token stop = {});
std::string fetchData(std::string_view url, std::string_view description, const platform::HttpClient& session,
                      const AppLogger& logger, std::stop_token stop = {});

}  // namespace coravox::AssetDownloader
