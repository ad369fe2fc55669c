/*
 * Gets a speech-to-text token from the account service's "stt-token" function. The overload that
 * takes a session builds the request, sends it straight through the transport and passes the raw
 * body and status to the overload that does no I/O, which returns a token or throws. The shared
 * perform step is not used, so each status has the meaning given here.
 */
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_decoding.h"

namespace velmar {

platform::HttpRequest SupabaseAccountClient::sttTokenRequest(const AuthSession& session, const std::string& provider,
                                                             const DeviceRegistration& device) const {
    const nlohmann::json body = {
        {"provider", provider},
        {"device_id", device.id},
        {"device_name", device.name},
        {"app_version", device.appVersion},
    };
    // The edge function's own headers, with the short time-out of the token session.
    platform::HttpRequest built = functionRequest("stt-token", body, session);
    // Replaces the 15 seconds that functionRequest has already set, so it has to follow that call.
    built.timeout = std::chrono::seconds(10);
    return built;
}

SupabaseAccountClient::STTToken SupabaseAccountClient::sttToken(const AuthSession& session,
                                                                const std::string& provider,
                                                                const DeviceRegistration& device,
                                                                std::stop_token stop) const {
    const platform::HttpRequest built = sttTokenRequest(session, provider, device);
    const auto [data, status] = transport().send(built, std::move(stop));
    return sttToken(data, status, provider);
}

SupabaseAccountClient::STTToken SupabaseAccountClient::sttToken(const std::string& data, int status,
                                                                const std::string& provider) {
    if (status == 200) {
        // readingReply turns the JSON library's exception into a transport error, so a reply
        // without "provider" does not leak the parser's own text.
        STTToken token = readingReply([&] { return platform::parseBoundedJson(data).get<STTToken>(); });
        // A lifetime of 5 passes and 4.9 is refused; the negated form would also refuse a NaN.
        if (token.access_token.empty() || !(token.expires_in >= 5) || token.provider != provider) {
            throw TavrinError::transport("Server vrátil neplatný přístup k přepisu.");
        }
        return token;
    }
    if (status == 401) {
        throw TavrinError::message("Přihlaste se v Nastavení → Účet a tarif, pak můžete diktovat.");
    }
    if (status == 403) {
        nlohmann::json object;
        try {
            object = platform::parseBoundedJson(data);
        } catch (const nlohmann::json::exception&) {
            // Not JSON: no error code, so the general failure below.
        }
        // After a failed parse the object is still null, so this test skips the lookup.
        if (object.is_object()) {
            const auto error = object.find("error");
            if (error != object.end() && error->is_string() && error->get<std::string>() == "device_displaced") {
                throw DeviceDisplaced();
            }
        }
    }
    throw TavrinError::transport("Server Velmar teď nevydal přístup k přepisu (" + std::to_string(status) + ").");
}

}  // namespace velmar
