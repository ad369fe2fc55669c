// The sign-in and session calls of the account client.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <variant>

#include "core/account/supabase_account_client.h"
#include "platform/crypto/base64.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"
#include "platform/net/percent_decoding.h"
#include "platform/net/percent_encoding.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

using nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

constexpr std::string_view kNoUserMessage = "Odpověď přihlášení neobsahuje uživatele.";
constexpr std::string_view kBadLinkMessage = "Odkaz z e-mailu neobsahuje platný token.";
constexpr double kDefaultLifetimeSeconds = 3600;
// The service's codes for an exchange whose code matches no flow of the verifier.
constexpr std::string_view kFlowStateCodes[] = {"flow_state_not_found", "flow_state_expired", "bad_code_verifier"};

// Ends a callback that no waiting sign-in accounts for: nothing pending, tokens while another flow
// is pending, or tokens for a different address. All three give the same text. Being noreturn, it
// lets callers use the checked pointer or value right after the call.
[[noreturn]] void refuseUnsolicited() {
    throw TavrinError::message(std::string(SupabaseAccountClient::unsolicitedCallbackMessage));
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 have where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The URL when it is a sign-in callback: scheme "velmar" and host "auth", case ignored.
std::optional<platform::ParsedURL> signInCallback(std::string_view callback) {
    std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(callback);
    // The host is optional, and the order of the tests makes sure it is read only when present.
    if (!url || !url->schemeIs("velmar") || !url->host || asciiLowercased(*url->host) != "auth") return std::nullopt;
    return url;
}

// A piece the decoder cannot read is kept as it stands, so one bad escape does not discard the
// whole link.
std::string decodedOrAsWritten(std::string_view text) {
    std::optional<std::string> decoded = platform::percentDecoded(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

// The value of the first query item named `name`; an item without a value, or an empty one,
// counts as absent.
std::optional<std::string> queryItem(const platform::ParsedURL& url, std::string_view name) {
    if (!url.query) return std::nullopt;
    std::string_view rest = *url.query;
    while (true) {
        const std::size_t end = rest.find('&');
        // On the last item `end` is npos, and substr then takes all that is left.
        const std::string_view item = rest.substr(0, end);
        const std::size_t equals = item.find('=');
        // The item is split before it is decoded, so an escaped "=" or "&" inside a value stays
        // part of it. Names are compared decoded: "%63ode=7" answers to "code".
        if (equals != std::string_view::npos && decodedOrAsWritten(item.substr(0, equals)) == name) {
            std::string value = decodedOrAsWritten(item.substr(equals + 1));
            // The first item of that name decides. For "code=&code=7" the result is none, not 7.
            if (value.empty()) return std::nullopt;
            return value;
        }
        if (equals == std::string_view::npos && decodedOrAsWritten(item) == name) return std::nullopt;
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

// The parameters of a callback link: pieces between "&", each split at its first "=" that follows
// a non-empty name; pieces without both a name and a value are ignored, a later name wins.
std::map<std::string, std::string> linkParameters(const platform::ParsedURL& url) {
    // A fragment is preferred whenever the link has one, and the query is then not looked at. The
    // view points into `url`, which must outlive the loop.
    const std::string_view text = url.fragment ? std::string_view(*url.fragment)
                                  : url.query  ? std::string_view(*url.query)
                                               : std::string_view();
    std::map<std::string, std::string> parameters;
    std::size_t start = 0;
    // The bound is inclusive so that empty text or a trailing "&" yields one last empty piece,
    // which is skipped below. After the final piece `start` is size + 1 and the loop ends.
    // Clamping `end` to the size keeps npos from wrapping round in `end + 1`.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        // Leading "=" signs open no name; the first "=" after a name splits the piece.
        while (!piece.empty() && piece.front() == '=') piece.remove_prefix(1);
        const std::size_t equals = piece.find('=');
        // Traced through: "==a=b=c" loses its leading signs and gives name "a" with value "b=c";
        // "a=" and "a" are both dropped.
        if (piece.empty() || equals == std::string_view::npos || equals + 1 == piece.size()) continue;
        parameters[decodedOrAsWritten(piece.substr(0, equals))] = decodedOrAsWritten(piece.substr(equals + 1));
    }
    return parameters;
}

// A callback that reports an error ends the sign-in with the cancellation or the failure text.
void throwIfCallbackError(const std::optional<std::string>& description, const std::optional<std::string>& error) {
    // The description is the fuller text, so the bare error code is used only when there is none.
    const std::optional<std::string>& reported = description ? description : error;
    if (!reported) return;
    std::string text = *reported;
    // Form encoding writes spaces as "+", so "access+denied" becomes readable before it goes into
    // the message.
    std::replace(text.begin(), text.end(), '+', ' ');
    // Searching for the word alone catches both "access_denied" and a sentence such as "User
    // denied access".
    if (platform::text::lowercased(text).find("denied") != std::string::npos) {
        throw TavrinError::message("Přihlášení přes Google bylo zrušeno.");
    }
    throw TavrinError::message("Přihlášení se nezdařilo: " + text + ".");
}

std::optional<std::string> parameter(const std::map<std::string, std::string>& parameters, const std::string& name) {
    auto it = parameters.find(name);
    if (it == parameters.end()) return std::nullopt;
    return it->second;
}

// A finite decimal number as the whole text, or none.
std::optional<double> number(std::string_view text) {
    // from_chars does not accept a leading "+", so it is removed first: "+3600" reads as 3600, and
    // a lone "+" ends as empty text and gives none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` refuses trailing text such as "3600s". The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The end of a token's life: the end time when given, else now plus the lifetime (an hour when
// none is given). Computed in seconds and clamped, so that no figure overflows the clock.
TimePoint expiry(std::optional<double> expiresAt, std::optional<double> expiresIn, TimePoint now) {
    if (expiresAt) return platform::dateFromSecondsSince1970(*expiresAt);
    return platform::dateFromSecondsSince1970(platform::secondsSince1970(now) +
                                              expiresIn.value_or(kDefaultLifetimeSeconds));
}

struct ServiceUser {
    std::string id;
    std::optional<std::string> email;
};

// Whom the service says the access token belongs to; `missingUser` when its answer names no one.
ServiceUser currentUser(const SupabaseAccountClient& client, const std::string& accessToken,
                        std::string_view missingUser, std::stop_token stop) {
    // A status outside 200 to 299 throws here, so the lines below see only an accepted reply.
    const std::string data = client.perform(client.currentUserRequest(accessToken), 200, 300, stop);
    ServiceUser user = SupabaseAccountClient::readingReply([&] {
        const json answer = platform::parseBoundedJson(data);
        // A missing id becomes an empty one, so both cases meet the single check below.
        return ServiceUser{platform::optionalValue<std::string>(answer, "id").value_or(""),
                           platform::optionalValue<std::string>(answer, "email")};
    });
    // Callers choose the text because the same gap means different things: a sign-in reply without
    // a user, or a link whose token is no good.
    if (user.id.empty()) throw TavrinError::message(std::string(missingUser));
    return user;
}

}  // namespace

std::optional<std::string> SupabaseAccountClient::normalizedEmail(std::string_view email) {
    namespace text = platform::text;
    std::string address = text::lowercased(text::trimmingWhitespaceAndNewlines(text::wellFormedUtf8(email)));
    // Exactly one "@" also guarantees that the find below succeeds.
    if (std::count(address.begin(), address.end(), '@') != 1) return std::nullopt;
    const std::size_t at = address.find('@');
    const std::string_view local = std::string_view(address).substr(0, at);
    const std::string_view domain = std::string_view(address).substr(at + 1);
    // The domain must contain a dot, and that test comes before front and back, which may not be
    // called on an empty view. "a@b", "a@.cz" and "a@cz." are all refused.
    if (local.empty() || domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.') {
        return std::nullopt;
    }
    // The limit counts characters as a reader sees them, not bytes, so accented letters do not use
    // it up faster.
    if (text::graphemeCount(address) > 254) return std::nullopt;
    for (char32_t c : text::scalars(address)) {
        if (text::isWhitespaceScalar(c)) return std::nullopt;
    }
    return address;
}

platform::HttpRequest SupabaseAccountClient::sendCodeRequest(const std::string& email) const {
    // The empty object is spelled out because empty braces would become null in this JSON library.
    const json body = {{"email", email}, {"create_user", true}, {"gotrue_meta_security", json::object()}};
    return request("auth/v1/otp", "POST", {{"redirect_to", std::string(callbackURL)}}, body, nullptr, {});
}

platform::HttpRequest SupabaseAccountClient::verifyCodeRequest(const std::string& email,
                                                               const std::string& code) const {
    const json body = {{"type", "email"}, {"email", email}, {"token", code}};
    return request("auth/v1/verify", "POST", {}, body, nullptr, {});
}

// Only the refresh token is sent. Passing no session makes the key the bearer, so the call does
// not hinge on an access token that may have expired.
platform::HttpRequest SupabaseAccountClient::refreshRequest(const AuthSession& session) const {
    const json body = {{"refresh_token", session.refreshToken}};
    return request("auth/v1/token", "POST", {{"grant_type", "refresh_token"}}, body, nullptr, {});
}

// Shares its endpoint with the refresh; "grant_type" tells the two apart. The verifier must be the
// one whose challenge went into the authorize URL, or the service refuses the exchange.
platform::HttpRequest SupabaseAccountClient::exchangeCodeRequest(const std::string& code,
                                                                 const std::string& verifier) const {
    const json body = {{"auth_code", code}, {"code_verifier", verifier}};
    return request("auth/v1/token", "POST", {{"grant_type", "pkce"}}, body, nullptr, {});
}

// The session's access token is the bearer that says which session to end. The "local" scope
// leaves the user's sessions on other devices alone.
platform::HttpRequest SupabaseAccountClient::signOutRequest(const AuthSession& session) const {
    return request("auth/v1/logout", "POST", {{"scope", "local"}}, std::nullopt, &session, {});
}

// Takes a bare token because it is needed while a session is still being put together and its user
// is not yet known.
platform::HttpRequest SupabaseAccountClient::currentUserRequest(const std::string& accessToken) const {
    // The builder reads only the access token of the session it is given.
    AuthSession bearer;
    bearer.accessToken = accessToken;
    return request("auth/v1/user", "GET", {}, std::nullopt, &bearer, {});
}

std::string SupabaseAccountClient::oauthAuthorizeURL(OAuthProvider provider, const PKCEChallenge& pkce) const {
    // The items keep this order rather than the sorted order of the shared builder.
    std::string url = serviceURL("auth/v1/authorize");
    // Only the challenge leaves the app in this address. The verifier stays behind until the
    // exchange, where it proves that the same party started the flow.
    const std::pair<std::string_view, std::string_view> items[] = {
        {"provider", rawValue(provider)},
        {"redirect_to", callbackURL},
        {"code_challenge", pkce.challenge},
        {"code_challenge_method", "s256"},
    };
    // The first item is joined with "?" and the later ones with "&", giving
    // "authorize?provider=...&redirect_to=...".
    char separator = '?';
    for (const auto& [name, value] : items) {
        url += separator;
        url += platform::percentEncodedQueryComponent(name);
        url += '=';
        url += platform::percentEncodedQueryComponent(value);
        separator = '&';
    }
    return url;
}

std::optional<std::string> SupabaseAccountClient::oauthCode(std::string_view callback) {
    const std::optional<platform::ParsedURL> url = signInCallback(callback);
    if (!url) return std::nullopt;
    // Errors are looked at before the code, so a link that carries both throws. None therefore
    // means a foreign link, or a callback with neither an error nor a usable code.
    throwIfCallbackError(queryItem(*url, "error_description"), queryItem(*url, "error"));
    return queryItem(*url, "code");
}

bool SupabaseAccountClient::isSignInCallback(std::string_view url) { return signInCallback(url).has_value(); }

// Despite its bool result this throws when the link reports an error. Unlike oauthCode it reads
// the fragment first, and it needs both tokens: one alone gives false.
bool SupabaseAccountClient::callbackCarriesTokens(std::string_view callback) {
    const std::optional<platform::ParsedURL> url = signInCallback(callback);
    if (!url) return false;
    const std::map<std::string, std::string> parameters = linkParameters(*url);
    throwIfCallbackError(parameter(parameters, "error_description"), parameter(parameters, "error"));
    return parameter(parameters, "access_token") && parameter(parameters, "refresh_token");
}

// Decodes the middle part of a token and always returns an object, empty when anything does not
// fit, so callers can look up names without checking the type. The other two parts are counted but
// not read.
nlohmann::json SupabaseAccountClient::claims(std::string_view token) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= token.size()) {
        const std::size_t end = std::min(token.find('.', start), token.size());
        // Empty pieces are left out before the count, so "a.b." has two pieces and yields the
        // empty object.
        if (end > start) pieces.push_back(token.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 3) return json::object();
    std::string middle(pieces[1]);
    // Tokens use the URL alphabet of Base64 without padding. Both characters are mapped back and
    // "=" is added up to a multiple of four: a length of 6 gets two.
    std::replace(middle.begin(), middle.end(), '-', '+');
    std::replace(middle.begin(), middle.end(), '_', '/');
    while (middle.size() % 4 != 0) middle += '=';
    const std::optional<std::string> bytes = platform::base64Decoded(middle);
    if (!bytes) return json::object();
    try {
        json parsed = platform::parseBoundedJson(*bytes);
        // Valid JSON of another kind, such as an array or a number, counts as no claims.
        return parsed.is_object() ? parsed : json::object();
    } catch (const json::exception&) {
        return json::object();
    }
}

// Common end of code verification, refresh and code exchange. The tokens come from the reply; the
// user does too when it is included, and otherwise a second request asks for it, so this call may
// use the network and can be stopped.
AuthSession SupabaseAccountClient::sessionFromReply(const std::string& tokenReply, std::stop_token stop) const {
    AuthSession session;
    // The reply holds the tokens: what the JSON reader would say about it stays here.
    const std::optional<std::string> userID = readingReply([&] {
        const json reply = platform::parseBoundedJson(tokenReply);
        session.accessToken = platform::requiredValue<std::string>(reply, "access_token");
        session.refreshToken = platform::requiredValue<std::string>(reply, "refresh_token");
        const std::optional<double> expiresIn = platform::strictOptionalValue<double>(reply, "expires_in");
        const std::optional<double> expiresAt = platform::strictOptionalValue<double>(reply, "expires_at");
        const std::optional<json> user = platform::strictOptionalValue<json>(reply, "user");
        std::optional<std::string> id;
        if (user) {
            // A user may be absent, but one that is present must have an id.
            id = platform::requiredValue<std::string>(*user, "id");
            session.email = platform::strictOptionalValue<std::string>(*user, "email");
        }
        // The lifetime counts from this client's clock at the moment the reply is read.
        session.expiresAt = expiry(expiresAt, expiresIn, now());
        return id;
    });
    if (userID) {
        // An empty id is refused at once; only a reply with no user at all leads to the question
        // below.
        if (userID->empty()) throw TavrinError::message(std::string(kNoUserMessage));
        session.userID = *userID;
    } else {
        ServiceUser answered = currentUser(*this, session.accessToken, kNoUserMessage, stop);
        session.userID = std::move(answered.id);
        session.email = std::move(answered.email);
    }
    return session;
}

// Returns none for a foreign link or one without both tokens, and throws for a reported error or a
// callback nobody waits for. A session comes either from exchanging a Google code or directly from
// the tokens in an e-mail link.
std::optional<AuthSession> SupabaseAccountClient::sessionFromCallback(std::string_view callback,
                                                                      const std::optional<PendingSignIn>& pending,
                                                                      std::stop_token stop) const {
    const std::optional<platform::ParsedURL> url = signInCallback(callback);
    if (!url) return std::nullopt;
    // Comes after the link test, so an unrelated address is passed over quietly even when no
    // sign-in is pending.
    if (!pending) refuseUnsolicited();

    if (const auto* google = std::get_if<PendingSignIn::Google>(&pending->flow)) {
        // The code is exchanged with the verifier kept since the flow began. A link without a code
        // falls through, so an error that sits only in its fragment is still reported below.
        if (std::optional<std::string> code = oauthCode(callback)) {
            return exchangeCode(*code, google->pkce.verifier, stop);
        }
    }
    const std::map<std::string, std::string> parameters = linkParameters(*url);
    throwIfCallbackError(parameter(parameters, "error_description"), parameter(parameters, "error"));
    const std::optional<std::string> accessToken = parameter(parameters, "access_token");
    const std::optional<std::string> refreshToken = parameter(parameters, "refresh_token");
    if (!accessToken || !refreshToken) return std::nullopt;

    // Tokens in a link answer only the e-mail sign-in, and only for the address it was sent to.
    const auto* emailCode = std::get_if<PendingSignIn::EmailCode>(&pending->flow);
    // Reached with tokens in hand, so a pending Google flow is turned away here.
    if (!emailCode) refuseUnsolicited();
    const std::optional<std::string> expiresAt = parameter(parameters, "expires_at");
    const std::optional<std::string> expiresIn = parameter(parameters, "expires_in");
    // Link values are text. One that is not a number counts as absent: an "expires_at" of "abc"
    // with an "expires_in" of "60" gives now plus a minute.
    const TimePoint expiresAtTime =
        expiry(expiresAt ? number(*expiresAt) : std::nullopt, expiresIn ? number(*expiresIn) : std::nullopt, now());
    // The link does not say whose tokens it carries, so the service is asked before the session is
    // built.
    ServiceUser user = currentUser(*this, *accessToken, kBadLinkMessage, stop);
    const std::optional<std::string> pendingAddress = normalizedEmail(emailCode->email);
    // Both addresses are compared in normalized form, so letter case makes no difference. The test
    // on `pendingAddress` is essential: if neither address could be normalized, two empty
    // optionals would compare equal and let the link through.
    if (!user.email || !pendingAddress || normalizedEmail(*user.email) != pendingAddress) refuseUnsolicited();
    return AuthSession{*accessToken, *refreshToken, expiresAtTime, std::move(user.id), std::move(user.email)};
}

void SupabaseAccountClient::sendCode(const std::string& email, std::stop_token stop) const {
    // The reply body is of no use and is dropped; a refusal still reaches the caller as an
    // exception.
    perform(sendCodeRequest(email), 200, 300, stop);
}

AuthSession SupabaseAccountClient::verifyCode(const std::string& email, const std::string& code,
                                              std::stop_token stop) const {
    return sessionFromReply(perform(verifyCodeRequest(email, code), 200, 300, stop), stop);
}

// The result carries the refresh token from the reply and leaves the argument unchanged, so the
// caller has to store the new session in place of the old one.
AuthSession SupabaseAccountClient::refresh(const AuthSession& session, std::stop_token stop) const {
    return sessionFromReply(perform(refreshRequest(session), 200, 300, stop), stop);
}

AuthSession SupabaseAccountClient::exchangeCode(const std::string& code, const std::string& verifier,
                                                std::stop_token stop) const {
    // Goes to the transport directly because perform would turn a refusal into a general error
    // before its code could be examined.
    auto [data, status] = transport().send(exchangeCodeRequest(code, verifier), stop);
    if (status < 200 || status >= 300) {
        const std::string reason = errorCode(data);
        // With "flow_state_expired" the caller gets its own exception type and can tell a code of
        // another flow from a real failure. Any other code, such as "invalid_grant", takes the
        // usual mapping.
        if (std::find(std::begin(kFlowStateCodes), std::end(kFlowStateCodes), reason) != std::end(kFlowStateCodes)) {
            throw OAuthFlowStateRejected();
        }
        throw error(status, data);
    }
    return sessionFromReply(data, stop);
}

// Catching everything is required here, since an exception leaving a noexcept function ends the
// program. Network failures and refusals are thus dropped, and the caller is not told whether the
// service heard the request.
void SupabaseAccountClient::signOut(const AuthSession& session, std::stop_token stop) const noexcept {
    // Sign-out accepts every answer below 500; whatever else happens, the local sign-out stands.
    try {
        // The upper bound of 500 lets 401 and 404 pass as success: a session the service no longer
        // knows is already signed out.
        perform(signOutRequest(session), 200, 500, stop);
    } catch (...) {
    }
}

}  // namespace velmar
