/*
 * Has a language model rewrite a finished dictation, and hands back the input with a reason when
 * the reply cannot be used. polish drives the work: it lets empty text and styles without AI
 * through, sends the rest by client_, parses the reply, then checks length, numbers, protected
 * terms and meaning in that order, the first failure giving the reason. request, parse and
 * cutAtTheOutputLimit are static and hold the differences between the providers' JSON formats.
 * Provider failures become fallbacks, while cancellation leaves polish as an exception.
 */
#include "speech/polish/smart_polish_engine.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/policies/polish_prompt.h"
#include "core/text/literal_terms.h"
#include "core/text/numeric_fidelity.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/percent_encoding.h"
#include "platform/text/text.h"
#include "speech/credentials/broker_credential_source.h"
#include "speech/polish/meaning_fidelity.h"

namespace velmar {
namespace {

using nlohmann::json;

// Goes into each direct request under the provider's own name for the limit; the broker's body
// does not carry it.
constexpr int kMaxOutputTokens = 1500;

[[noreturn]] void invalidReply() { throw TavrinError::message("Polish: neplatná odpověď"); }
[[noreturn]] void incompleteReply() { throw TavrinError::message("Polish: neúplná odpověď"); }

// The URL-path characters that stay as they are; every other byte is percent-encoded.
std::string percentEncodedPath(std::string_view text) { return platform::percentEncoded(text, "-._~!$&'()*+,;=:@/"); }

// The broker's polish path sits beside its token path: the last two path components give way
// to "polish" (/v1/stt/token becomes /v1/polish).
std::string brokerPolishURL(const std::string& brokerURL) {
    const platform::ParsedURL url = BrokerCredentialSource::validatedURL(brokerURL);
    std::vector<std::string_view> components;
    // The components are views into url.path, so url has to stay alive until newPath is built.
    std::string_view path = url.path;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        // Empty pieces are dropped, so doubled or trailing slashes do not count: "/v1//stt/token/"
        // still gives v1, stt and token.
        if (!piece.empty()) components.push_back(piece);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // With fewer than two components nothing is kept: "/token" becomes "/polish", while
    // "/a/v1/stt/token" becomes "/a/v1/polish".
    components.resize(components.size() >= 2 ? components.size() - 2 : 0);
    std::string newPath;
    for (std::string_view piece : components) newPath.append("/").append(piece);
    newPath += "/polish";
    return url.withPath(newPath);
}

// Null means the key is missing. A key holding JSON null gives a valid pointer to that null, so
// callers test the type as well. The pointer looks into `object` and must not outlive it.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An empty array passes, since all_of holds for no elements; code that goes on to call front() has
// to test for empty itself.
bool isListOfObjects(const json* value) {
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const json& item) { return item.is_object(); });
}

// The "text" strings of the parts, joined without a separator; parts without one add nothing.
std::string joinedTexts(const json& parts, const char* requiredType) {
    std::string out;
    for (const json& part : parts) {
        // A null requiredType takes the text of every part, as parseGemini wants; otherwise parts
        // of another type, or with none, are passed over.
        if (requiredType) {
            const json* type = member(part, "type");
            if (!type || !type->is_string() || type->get_ref<const std::string&>() != requiredType) continue;
        }
        const json* text = member(part, "text");
        if (text && text->is_string()) out += text->get_ref<const std::string&>();
    }
    return out;
}

std::string parseOpenAI(const json& reply) {
    const json* status = member(reply, "status");
    if (!status || !status->is_string() || status->get_ref<const std::string&>() != "completed") {
        incompleteReply();
    }
    const json* output = member(reply, "output");
    if (!isListOfObjects(output)) incompleteReply();
    // joinedTexts reads a single array, so the parts of all output items are gathered first, in
    // reply order.
    json parts = json::array();
    for (const json& item : *output) {
        const json* content = member(item, "content");
        // An item without a usable content list, such as a reasoning item, is skipped and does not
        // fail the reply.
        if (!isListOfObjects(content)) continue;
        for (const json& part : *content) parts.push_back(part);
    }
    return joinedTexts(parts, "output_text");
}

// An empty content list is not an error here: it yields an empty string and leaves the verdict to
// the caller.
std::string parseAnthropic(const json& reply) {
    const json* content = member(reply, "content");
    if (!isListOfObjects(content)) incompleteReply();
    return joinedTexts(*content, "text");
}

std::string parseGemini(const json& reply) {
    const json* candidates = member(reply, "candidates");
    if (!isListOfObjects(candidates) || candidates->empty()) incompleteReply();
    // Only the first candidate is read; stoppedAtTheLimit looks at the same one, so the text and
    // its finish reason belong together.
    const json* content = member(candidates->front(), "content");
    if (!content || !content->is_object()) incompleteReply();
    const json* parts = member(*content, "parts");
    if (!isListOfObjects(parts)) incompleteReply();
    return joinedTexts(*parts, nullptr);
}

// Whether a reply stopped at the output limit (a cut answer): Anthropic's "max_tokens" stop
// reason, Gemini's "MAX_TOKENS" finish reason. OpenAI's cut reply is "incomplete", which the
// parser refuses already.
bool stoppedAtTheLimit(PolishProviderID provider, const json& reply) {
    const auto isString = [](const json* value, std::string_view expected) {
        return value && value->is_string() && value->get_ref<const std::string&>() == expected;
    };
    switch (provider) {
        case PolishProviderID::openai: return false;
        case PolishProviderID::anthropic: return isString(member(reply, "stop_reason"), "max_tokens");
        case PolishProviderID::gemini: {
            const json* candidates = member(reply, "candidates");
            // An unexpected shape means "not known to be cut" and gives false, where parseGemini
            // throws for the same shape.
            if (!isListOfObjects(candidates) || candidates->empty()) return false;
            return isString(member(candidates->front(), "finishReason"), "MAX_TOKENS");
        }
    }
    return false;
}

// A term counts only if the input contains it, so an entry the speaker did not use cannot fail the
// rewrite. Presence is tested, not frequency: a term said twice and kept once passes.
bool keepsProtectedTerms(std::string_view input, std::string_view rewrite,
                         const std::vector<std::string>& protectedTerms) {
    for (const std::string& term : protectedTerms) {
        if (LiteralTerms::contains(term, input) && !LiteralTerms::contains(term, rewrite)) return false;
    }
    return true;
}

}  // namespace

SmartPolishEngine::SmartPolishEngine(PolishProviderID provider, std::string model,
                                     std::shared_ptr<const CredentialSource> credentials,
                                     std::shared_ptr<const PolishTransport> transport)
    : client_(provider, std::move(model), std::move(credentials), std::move(transport)) {}

SmartPolishEngine::SmartPolishEngine(std::string brokerURL, PolishProviderID provider, std::string model,
                                     std::shared_ptr<const PolishTransport> transport, KeychainStore keychain)
    : client_(std::move(brokerURL), provider, std::move(model), std::move(transport), std::move(keychain)) {}

SmartPolishEngine::SmartPolishEngine(std::shared_ptr<const CredentialSource> credentials, std::string model)
    : SmartPolishEngine(PolishProviderID::openai, std::move(model), std::move(credentials),
                        std::make_shared<URLSessionPolishTransport>()) {}

SmartPolishEngine::SmartPolishEngine(std::string brokerURL, std::string model, KeychainStore keychain)
    : SmartPolishEngine(std::move(brokerURL), PolishProviderID::openai, std::move(model),
                        std::make_shared<URLSessionPolishTransport>(), std::move(keychain)) {}

double SmartPolishEngine::timeout(std::size_t characters) {
    // 100 characters get 3.5 s; the cap takes over from 534 characters, where the sum would be
    // 10.01 s.
    return std::min(2.0 + 0.015 * static_cast<double>(characters), 10.0);
}

platform::HttpRequest SmartPolishEngine::request(PolishProviderID provider, std::string_view model,
                                                 std::string_view instructions, std::string_view text,
                                                 const STTCredential& credential,
                                                 const std::optional<std::string>& brokerURL) {
    platform::HttpRequest request;
    request.method = "POST";
    // URLSessionPolishTransport replaces this with the timeout passed to its send, so 60 s does
    // not govern calls made through it.
    request.timeout = std::chrono::seconds(60);
    request.headers.set("Content-Type", "application/json");
    json body;
    if (brokerURL) {
        request.url = brokerPolishURL(*brokerURL);
        request.headers.set("Authorization", credential.authorization());
        // The broker gets the same flat body for all providers, with the provider named in it.
        body = {{"provider", provider.rawValue()},
                {"model", model},
                {"input", text},
                {"instructions", instructions}};
    } else {
        switch (provider) {
            case PolishProviderID::openai:
                request.url = std::string(openAIEndpoint) + "/v1/responses";
                request.headers.set("Authorization", credential.authorization());
                // "store": false asks the service not to keep the response for later retrieval.
                body = {{"model", model},
                        {"store", false},
                        {"max_output_tokens", kMaxOutputTokens},
                        {"instructions", instructions},
                        {"input", text}};
                break;
            case PolishProviderID::anthropic:
                request.url = std::string(anthropicEndpoint) + "/v1/messages";
                request.headers.set("x-api-key", credential.secret);
                request.headers.set("anthropic-version", "2023-06-01");
                // The instructions travel in "system", apart from the messages, so the dictated
                // text is the only user turn. Gemini's "systemInstruction" below does the same.
                body = {{"model", model},
                        {"max_tokens", kMaxOutputTokens},
                        {"system", instructions},
                        {"messages", json::array({{{"role", "user"}, {"content", text}}})}};
                break;
            case PolishProviderID::gemini:
                // Here the model name is part of the URL, not a JSON value, so it is
                // percent-encoded: a "?" becomes "%3F" and cannot start a query. The method suffix
                // is appended after the encoding.
                request.url = std::string(geminiEndpoint) + "/v1beta/models/" + percentEncodedPath(model) +
                              ":generateContent";
                request.headers.set("x-goog-api-key", credential.secret);
                body = {{"systemInstruction", {{"parts", json::array({{{"text", instructions}}})}}},
                        {"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", text}}})}}})},
                        {"generationConfig", {{"maxOutputTokens", kMaxOutputTokens}, {"temperature", 0.1}}}};
                break;
        }
    }
    // dump throws when a string is not valid UTF-8, so such text fails here and no request is
    // returned.
    request.body = body.dump();
    return request;
}

std::string SmartPolishEngine::parse(PolishProviderID provider, std::string_view data) {
    const json reply = json::parse(data);
    if (!reply.is_object()) invalidReply();
    switch (provider) {
        case PolishProviderID::openai: return parseOpenAI(reply);
        case PolishProviderID::anthropic: return parseAnthropic(reply);
        case PolishProviderID::gemini: return parseGemini(reply);
    }
    // Reached only by a value outside the enum; incompleteReply is [[noreturn]], which is why no
    // return has to follow.
    incompleteReply();
}

bool SmartPolishEngine::cutAtTheOutputLimit(PolishProviderID provider, std::string_view data) {
    // The false switches parse exceptions off: malformed JSON gives a discarded value, which is
    // not an object, so the answer is false.
    const json reply = json::parse(data, nullptr, false);
    return reply.is_object() && stoppedAtTheLimit(provider, reply);
}

SmartPolishResult SmartPolishEngine::polish(std::string_view text, const std::vector<std::string>& protectedTerms,
                                            std::stop_token stop) const {
    return polish(text, DictationStyle::clean(), protectedTerms, stop);
}

SmartPolishResult SmartPolishEngine::polish(std::string_view text, const DictationStyle& style,
                                            const std::vector<std::string>& protectedTerms,
                                            std::stop_token stop) const {
    const std::string input(text);
    // Comes before the model check, so a style without AI passes through even when no model is
    // set, and does not count as a fallback.
    if (input.empty() || !style.usesAI()) return SmartPolishResult::passthrough(input);
    if (platform::text::trimmingWhitespaceAndNewlines(model()).empty()) {
        return SmartPolishResult::fallback(input, "no-model");
    }

    std::string rewrite;
    try {
        // The time allowed follows the grapheme count, not the bytes, so accented letters do not
        // count double.
        const PolishReply reply = client_.send(PolishPrompt::instructions(style), input,
                                               timeout(platform::text::graphemeCount(input)), stop);
        // Tested before the status, so a caller who has stopped gets the cancellation and not an
        // "http-" fallback.
        platform::throwIfCancelled(stop);
        // Nothing but 200 goes on to the parser: a redirect handed back by the transport ends as
        // "http-302", a reply that was not HTTP as "http-0".
        if (reply.status != 200) {
            return SmartPolishResult::fallback(input, "http-" + std::to_string(reply.status));
        }
        rewrite = MeaningFidelity::unwrapped(
            platform::text::trimmingWhitespaceAndNewlines(parse(provider(), reply.body)), input);
        // A cut answer can parse without trouble and look plausible, so the stop reason is asked
        // for separately and the parsed text dropped.
        if (cutAtTheOutputLimit(provider(), reply.body)) return SmartPolishResult::fallback(input, "truncated");
    } catch (const platform::CancellationError&) {
        // Handlers are tried in order, so cancellation has to stand ahead of the general handler,
        // which turns errors into fallbacks.
        throw platform::CancellationError();
    } catch (const TavrinError&) {
        // An error raised while a stop is pending is reported as the cancellation. A throw from
        // inside a handler leaves the function; the handlers beside it do not catch it.
        platform::throwIfCancelled(stop);
        return SmartPolishResult::fallback(input, "credential");
    } catch (const std::exception&) {
        platform::throwIfCancelled(stop);
        return SmartPolishResult::fallback(input, "transport");
    }

    const std::size_t n = platform::text::graphemeCount(input);
    const std::size_t m = platform::text::graphemeCount(rewrite);
    // The floor of 300 gives short dictations room: 50 graphemes allow up to 300, not 150, while
    // 200 allow 600.
    if (rewrite.empty() || m > std::max<std::size_t>(3 * n, 300)) {
        return SmartPolishResult::fallback(input, "implausible-length");
    }
    if (!NumericFidelity::preservesNumbers(input, rewrite)) {
        return SmartPolishResult::fallback(input, "numbers-changed");
    }
    // Like the number check, this one also binds the user's own styles; only the meaning check
    // below is limited to built-in ones.
    if (!keepsProtectedTerms(input, rewrite, protectedTerms)) {
        return SmartPolishResult::fallback(input, "protected-term-changed");
    }
    // A style of the user's own may translate or add a greeting; the built-in ones only clean up.
    // The points of a summary may leave words out, never add any.
    const auto reach = style.id == DictationStyle::bullets().id ? MeaningFidelity::Reach::summary
                                                                : MeaningFidelity::Reach::whole;
    if (style.builtin && !MeaningFidelity::preservesMeaning(input, rewrite, reach)) {
        return SmartPolishResult::fallback(input, "meaning-changed");
    }
    // The checks ran on the trimmed and unwrapped text, which is the very string returned here.
    return SmartPolishResult::accepted(std::move(rewrite));
}

}  // namespace velmar
