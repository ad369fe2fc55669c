#pragma once

#include <memory>

#include "core/wire/stt_provider.h"
#include "core/wire/stt_provider_id.h"
#include "platform/concurrency/scheduler.h"
#include "speech/credentials/credential_source.h"
#include "speech/providers/websocket_connection.h"

namespace velmar {

// The one place that knows the concrete providers. Every dictation, queued recording and
// connection test gets a fresh provider; making one touches neither the network nor the
// credential store.
struct STTProviderFactory {
    // Providers over the production WebSocket connection and the process's speech timers; Soniox
    // at the address of VELMAR_SONIOX_ENDPOINT when that is set (soniox_endpoint.h).
    static std::unique_ptr<STTProvider> make(STTProviderID provider, std::shared_ptr<const CredentialSource> credentials);

    // The same with the connection factory and the timers given, for tests and tools; the
    // on-device provider uses neither.
    static std::unique_ptr<STTProvider> make(STTProviderID provider, std::shared_ptr<const CredentialSource> credentials,
                                             WebSocketConnectionFactory factory,
                                             std::shared_ptr<platform::Scheduler> timers);
};

}  // namespace velmar
