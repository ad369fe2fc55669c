#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "engine/asr/manager/asr_models.h"
#include "engine/hub/download/file_download.h"

namespace velmar {

// The on-device model set, downloaded the first time it is needed and then kept loaded for the
// rest of the run, so that later dictations start without loading the models again.
//
// Safe from any thread. The lock is not held while a load downloads or opens models: loads that
// overlap on an empty cache each fetch and open their own set, and the one that finishes last
// is the one kept. A failed load stores nothing, so the next call tries again.
// What the user reads when this system cannot run the on-device models.
inline constexpr std::string_view kLocalModelUnsupported =
    "Lokální přepis na tomto systému není k dispozici: model Parakeet tu nejde spustit.";

class LocalParakeetModelCache {
public:
    // The process-wide cache: the engine's own model folder and the process's hub settings.
    // Made on first use and never released.
    static LocalParakeetModelCache& shared();

    // `context` is handed to every download and load (tests give their waits and environment;
    // what it points to must outlive the cache); each load's own stop token replaces its stop.
    explicit LocalParakeetModelCache(coravox::ModelHub::TransferContext context = {});
    LocalParakeetModelCache(const LocalParakeetModelCache&) = delete;
    LocalParakeetModelCache& operator=(const LocalParakeetModelCache&) = delete;

    // Whether this system can run the set at all: some model backend opens compiled bundles.
    static bool isSupported();

    // The loaded redux set, downloaded into the engine's model folder and loaded on first use.
    // On a system that cannot run it, TavrinError before anything is fetched; otherwise the
    // download's or the load's failure reaches the caller unchanged; a stop request ends the
    // transfers with platform::CancellationError.
    coravox::AsrModels load(std::stop_token stop = {});

    // The kept set; none before the first successful load.
    std::optional<coravox::AsrModels> reduxModels() const;

private:
    const coravox::ModelHub::TransferContext context_;
    mutable std::mutex mutex_;
    std::optional<coravox::AsrModels> reduxModels_;
};

}  // namespace velmar
