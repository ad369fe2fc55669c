#include "engine/tts-frontend/say_as_interpreter.h"

namespace coravox::SayAsInterpreter {

std::string interpret(std::string_view content, std::string_view /*interpretAs*/,
                      std::optional<std::string_view> /*format*/) {
    return std::string(content);
}

}  // namespace coravox::SayAsInterpreter
