// tavrin-developer-key <provider>: stores a speech provider's developer key for the Tavrin
// program. The key comes on standard input and is never printed.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "app/shell/developer_key.h"
#include "core/wire/tavrin_error.h"
#include "platform/defaults/defaults.h"

namespace {

// The providers a key may be stored for, each after a space.
std::string offeredProviders() {
    std::string names;
    for (velmar::STTProviderID id : velmar::STTProviderID::allCases) {
        if (velmar::developerKeyProvider(id.rawValue())) names += " " + std::string(id.rawValue());
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrin-developer-key <provider> < key\nproviders:%s\n", offeredProviders().c_str());
        return 2;
    }
    const auto provider = velmar::developerKeyProvider(argv[1]);
    if (!provider) {
        // A provider the program knows but does not offer for dictation is told apart from a typo.
        const bool known = velmar::STTProviderID::fromRaw(argv[1]).has_value();
        std::fprintf(stderr, "tavrin-developer-key: %s \"%s\"; a key can be stored only for the offered providers:%s\n",
                     known ? "dictation does not offer" : "unknown provider", argv[1], offeredProviders().c_str());
        return 2;
    }
    const auto file = platform::defaultsFile(platform::applicationDefaultsDomain);
    if (!file) {
        std::fprintf(stderr, "tavrin-developer-key: no configuration folder (set HOME or XDG_CONFIG_HOME)\n");
        return 1;
    }
    // A settings file past the file size limit is told like a full disk, not a killed tool.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string key{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::optional<platform::Defaults::WriteFailure> unstored;
    try {
        platform::FileDefaults defaults(*file);
        defaults.setWriteFailureHandler([&unstored](const platform::Defaults::WriteFailure& failure) {
            if (!unstored) unstored = failure;
        });
        velmar::storeDeveloperKey(*provider, key, velmar::KeychainStore(), defaults);
    } catch (const velmar::TavrinError& error) {
        std::fprintf(stderr, "tavrin-developer-key: %s\n", error.text().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavrin-developer-key: %s\n", error.what());
        return 1;
    }
    if (unstored) {
        std::fprintf(stderr,
                     "tavrin-developer-key: the %s key is in the keyring, but %s could not be written (%s), so Tavrin "
                     "does not choose it\n",
                     std::string(provider->title()).c_str(), unstored->file.string().c_str(), unstored->cause.c_str());
        return 1;
    }
    // The program reads its settings at start: a running one keeps its credential mode until then.
    std::printf("%s key stored in the keyring; %s chooses it (credential mode developerKey, provider %s). "
                "Start Tavrin again to dictate with it.\n",
                std::string(provider->title()).c_str(), file->string().c_str(), provider->rawValue().data());
    return 0;
}
