#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace coravox {

// One file of a repository as the hub's tree listing describes it.
struct RemoteFile {
    // The content identity the hub publishes, hexadecimal text as the hub writes it.
    struct ContentID {
        enum class Kind { lfsSHA256, gitBlobSHA1 };

        Kind kind = Kind::lfsSHA256;
        std::string value;

        static ContentID lfsSHA256(std::string value) { return {Kind::lfsSHA256, std::move(value)}; }
        static ContentID gitBlobSHA1(std::string value) { return {Kind::gitBlobSHA1, std::move(value)}; }

        friend bool operator==(const ContentID&, const ContentID&) = default;
    };

    std::string path;     // from the repository root, "/" between components, as the hub gives it
    std::int64_t size = -1;  // -1 when the hub gives no integral size
    std::optional<ContentID> contentID;

    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

}  // namespace coravox
