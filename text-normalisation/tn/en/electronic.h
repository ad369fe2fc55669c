#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// E-mail addresses, URLs, bare domain names, IPv4 addresses and slash-joined letter words read
// aloud: punctuation becomes "dot", "at", "slash", "colon", ..., every digit its own word.
//
// `url_context` is set for everything inside a URL or an e-mail address and clear for a bare
// domain and its path; `last_label` is set only for the last label of a host name.
namespace textproc::tn::en::electronic {

std::optional<std::string> parse(std::string_view text);

// "john.doe@example.com" → "john dot doe at example dot com"; none for an empty local part or
// domain, or a second "@".
std::optional<std::string> read_email(std::string_view text);

// A host name with an optional path after the first "/".
std::string read_domain(std::string_view text, bool url_context);

// Everything after a scheme, or a "www." address: ".", "/", ":" become their words.
std::string read_path(std::string_view text, bool url_context);

// One label or path piece: letter runs, digits and the symbols "-", "+", "_", "~", "&".
std::string read_name_part(std::string_view text, bool url_context, bool last_label);

// One all-letter word, cut into known words or put into capitals where the context asks for it.
std::string read_word(std::string_view word, bool url_context, bool last_label);

// A host of at least two non-empty labels ending in 2 to 4 letters, with a letter before it.
bool looks_like_domain(std::string_view text);

// The pieces of an e-mail local part (cut at every ".", empty pieces kept), each read as a name
// part inside an address.
std::vector<std::string> read_local_part(std::string_view local_part);

// Each host label read as a name part, the last one as the host ending.
std::vector<std::string> read_labels(const std::vector<std::string_view>& labels, bool url_context);

}  // namespace textproc::tn::en::electronic
