/*
 * Builds HTTP requests for the account service, sends them through the transport and turns failure
 * replies into messages for the user. A procedure call goes through the shared builder, which
 * takes its address from serviceURL and its body from jsonBody; perform then sends the finished
 * request and either hands back the raw body or throws what error makes of the reply. Building
 * sends nothing, so rejected input throws before any traffic. The one state that changes is the
 * clock reading, which copies of a client share and a mutex guards.
 */
#include "core/account/supabase_account_client.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"
#include "platform/net/percent_encoding.h"

namespace velmar {
namespace {

constexpr const char* kRateLimited = "Příliš mnoho pokusů. Zkuste to znovu za pár minut.";
constexpr const char* kSessionExpired = "Přihlášení vypršelo. Přihlaste se znovu.";

// Throws for numbers that JSON cannot hold; nlohmann would quietly write them as null.
void requireFinite(const nlohmann::json& value) {
    // Integers skip the test, since only a floating-point value can be NaN or infinite.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw std::invalid_argument("JSON body: a number that is not finite");
    }
    if (value.is_structured()) {
        // Iterating a JSON object yields its values, so nested objects and arrays are walked
        // alike.
        for (const auto& element : value) requireFinite(element);
    }
}

// The string under the first of the names that holds one; a value of another type counts as absent.
std::string firstString(const nlohmann::json& object, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const auto found = object.find(name);
        // An empty string counts as found and ends the search: {"error_code": "", "code": "x"}
        // gives "", not "x".
        if (found != object.end() && found->is_string()) return found->get<std::string>();
    }
    return {};
}

bool isOneOf(const std::string& code, std::initializer_list<const char*> codes) {
    for (const char* candidate : codes) {
        if (code == candidate) return true;
    }
    return false;
}

}  // namespace

// Both the transport and the clock must be set: perform uses them without a check.
SupabaseAccountClient::SupabaseAccountClient(SupabaseConfig config, std::shared_ptr<const AccountTransport> transport,
                                             Clock now)
    : config_(std::move(config)), transport_(std::move(transport)), now_(std::move(now)) {}

std::string SupabaseAccountClient::jsonBody(const nlohmann::json& body) {
    if (!body.is_object() && !body.is_array()) throw std::invalid_argument("JSON body: not an object or an array");
    requireFinite(body);
    try {
        // The default object type is an ordered map, so every object's keys come out sorted.
        return body.dump();
    } catch (const nlohmann::json::exception& error) {
        // dump throws nlohmann's own type for text that is not UTF-8; converting it gives callers
        // one exception type for every rejected body.
        throw std::invalid_argument(std::string("JSON body: ") + error.what());
    }
}

std::string SupabaseAccountClient::serviceURL(const std::string& path, const Query& query) const {
    auto base = platform::ParsedURL::parse(config_.url);
    if (!base) throw std::invalid_argument("account service URL is not a URL");

    std::string joined = base->path;
    if (!joined.ends_with('/')) joined.push_back('/');
    // joined already ends in a slash, so one leading slash is dropped: base path "/api" with
    // "rest/v1/t" or "/rest/v1/t" gives "/api/rest/v1/t".
    joined += platform::percentEncoded(path.starts_with('/') ? path.substr(1) : path, "-._~!$&'()*+,;=:@/");
    // A query in the configured URL is dropped, or the "?" added below would be a second one.
    base->query.reset();
    std::string url = base->withPath(joined);
    // A std::map iterates in ascending order of names.
    char separator = '?';
    for (const auto& [name, value] : query) {
        url.push_back(separator);
        url += platform::percentEncodedQueryComponent(name);
        url.push_back('=');
        url += platform::percentEncodedQueryComponent(value);
        // Only the first pair follows "?": b=2 and a=1 come out as "?a=1&b=2".
        separator = '&';
    }
    return url;
}

platform::HttpRequest SupabaseAccountClient::request(const std::string& path, const std::string& method,
                                                     const Query& query, const std::optional<nlohmann::json>& body,
                                                     const AuthSession* session, const Headers& headers) const {
    platform::HttpRequest built;
    built.method = method;
    built.url = serviceURL(path, query);
    built.timeout = std::chrono::seconds(60);
    built.headers.set("apikey", config_.publishableKey);
    // Without a session the publishable key is also the bearer token, so calls before sign-in
    // carry this header too.
    built.headers.set("Authorization", "Bearer " + (session ? session->accessToken : config_.publishableKey));
    built.headers.set("Accept", "application/json");
    for (const auto& [name, value] : headers) built.headers.set(name, value);
    // An empty optional means no body, but one holding JSON null is a body, and jsonBody rejects
    // it.
    if (body) {
        built.body = jsonBody(*body);
        built.headers.set("Content-Type", "application/json");
    }
    return built;
}

void ServiceClockReading::note(Duration offset) {
    std::lock_guard lock(mutex_);
    // The newest reading replaces the last one; nothing is averaged.
    offset_ = offset;
}

std::optional<ServiceClockReading::Duration> ServiceClockReading::offset() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released.
    return offset_;
}

std::string SupabaseAccountClient::perform(const platform::HttpRequest& request, int lowest, int highest,
                                           std::stop_token stop) const {
    AccountReply reply = transport_->exchange(request, std::move(stop));
    // Done before the status check, so failure replies update the reading too; a missing or
    // unreadable date keeps the earlier one. A date of 12:00:10 read when now_() says 12:00:08.2
    // gives 10.5 - 8.2 = +2.3 s.
    if (const auto date = reply.date ? parseHttpDate(*reply.date) : std::nullopt) {
        // The header keeps whole seconds: the service's time lay somewhere in that second.
        serviceClock_->note(*date + std::chrono::milliseconds(500) - now_());
    }
    // The upper bound is exclusive: 200 and 300 accept every 2xx. A member is not moved implicitly
    // on return, hence std::move.
    if (lowest <= reply.status && reply.status < highest) return std::move(reply.body);
    throw error(reply.status, reply.body);
}

platform::HttpRequest SupabaseAccountClient::rpcRequest(const std::string& name, const nlohmann::json& params,
                                                        const AuthSession& session) const {
    // No parameters is still an object ("{}"), never an empty body.
    const nlohmann::json body = params.is_null() ? nlohmann::json::object() : params;
    // Parameters go by name, so an array is refused here although jsonBody would accept it.
    if (!body.is_object()) throw std::invalid_argument("procedure parameters: not an object");
    return request("rest/v1/rpc/" + name, "POST", {}, body, &session, {});
}

namespace {

// A failure reply as an object; one that is not a JSON object reads as an object without members.
nlohmann::json failureObject(const std::string& data) {
    try {
        nlohmann::json parsed = platform::parseBoundedJson(data);
        if (parsed.is_object()) return parsed;
    } catch (const nlohmann::json::exception&) {
    }
    // Reached by a body that does not parse and by valid JSON of another kind, such as [1]; the
    // lookups then find neither code nor text.
    return nlohmann::json::object();
}

}  // namespace

std::string SupabaseAccountClient::errorCode(const std::string& data) {
    return firstString(failureObject(data), {"error_code", "code"});
}

TavrinError SupabaseAccountClient::error(int status, const std::string& data) {
    const nlohmann::json object = failureObject(data);
    const std::string code = firstString(object, {"error_code", "code"});
    const std::string text = firstString(object, {"msg", "message", "error_description", "error"});

    // The first match wins, so the order of these tests matters: a 429 is a rate limit whatever
    // code comes with it.
    if (status == 429 || isOneOf(code, {"over_email_send_rate_limit", "over_request_rate_limit"})) {
        return TavrinError::message(kRateLimited);
    }
    if (isOneOf(code, {"otp_expired", "invalid_otp"})) {
        return TavrinError::message("Kód je neplatný nebo vypršel. Nechte si poslat nový.");
    }
    if (isOneOf(code, {"email_address_invalid", "validation_failed"})) {
        return TavrinError::message("Tento e-mail nelze použít.");
    }
    // Tested after the code and address cases, so a 401 with "otp_expired" asks for a new code
    // instead of reporting an expired session.
    if (status == 401 || isOneOf(code, {"refresh_token_not_found", "refresh_token_already_used", "session_not_found",
                                        "bad_jwt", "invalid_grant"})) {
        return TavrinError::message(kSessionExpired);
    }
    if (code == "signup_disabled") return TavrinError::message("Registrace nových účtů je momentálně vypnutá.");
    if (status == 0) return TavrinError::transport(accountServiceUnreachableText);
    // The service's own text is shown if there is one; a 503 with an empty body ends in "HTTP
    // 503".
    return TavrinError::message("Server účtu odpověděl chybou: " +
                                (text.empty() ? "HTTP " + std::to_string(status) : text));
}

}  // namespace velmar
