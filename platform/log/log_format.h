#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/log/log_arg.h"

namespace platform {

// Renders a message the way the unified log shows it.
//
// A directive is "%", an optional annotation in braces, printf flags, width,
// precision, a length modifier (ignored: the argument carries its type) and a
// conversion: d i u o x X c (integers), f F e E g G a A (floating), s (text),
// @ (any value, as its description). "%%" is a percent sign. Width and
// precision may be "*", taking an integer argument.
//
// Annotations, comma separated: "public" shows the value, "private" and
// "sensitive" hide it, "bool" writes an integer as "true"/"false", "BOOL" as
// "YES"/"NO"; others are ignored. As in the unified log, text (%s, %@) is
// hidden unless marked public, and scalars are shown unless marked private.
// A hidden value is written as "<private>".
//
// Mistakes never stop the message: a missing argument is written as
// "<missing argument>", an argument of the wrong type as "<mismatch: string
// for %{public}ld>" (its kind and the directive as written), an unknown
// directive verbatim, and arguments left over are counted at the end
// (" <unused arguments: N>").
std::string formatLogMessage(std::string_view format, std::span<const LogArg> args);

}  // namespace platform
