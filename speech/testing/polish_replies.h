#pragma once

// Reply bodies of the three language-model services, in the shapes their documentation gives.

#include <string>

#include <nlohmann/json.hpp>

namespace velmar::speechtest {

// OpenAI Responses: one completed message with one output_text part.
inline std::string openAIReply(const std::string& text) {
    using nlohmann::json;
    return json{{"id", "resp_1"},
                {"object", "response"},
                {"status", "completed"},
                {"output", json::array({{{"type", "message"},
                                         {"id", "msg_1"},
                                         {"role", "assistant"},
                                         {"content", json::array({{{"type", "output_text"},
                                                                   {"text", text},
                                                                   {"annotations", json::array()}}})}}})}}
        .dump();
}

// Anthropic Messages: one text block; "max_tokens" as the stop reason marks an answer cut at the
// output limit.
inline std::string anthropicReply(const std::string& text, const std::string& stopReason = "end_turn") {
    using nlohmann::json;
    return json{{"id", "msg_1"},
                {"type", "message"},
                {"role", "assistant"},
                {"content", json::array({{{"type", "text"}, {"text", text}}})},
                {"stop_reason", stopReason}}
        .dump();
}

// Gemini generateContent: one candidate with one text part; "MAX_TOKENS" as the finish reason
// marks an answer cut at the output limit.
inline std::string geminiReply(const std::string& text, const std::string& finishReason = "STOP") {
    using nlohmann::json;
    return json{{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", text}}})}, {"role", "model"}}},
                                             {"finishReason", finishReason},
                                             {"index", 0}}})},
                {"modelVersion", "gemini-2.5-flash"}}
        .dump();
}

}  // namespace velmar::speechtest
