#pragma once

// File names in messages. A name is shown as the user typed it, quoted the way the shell
// would need it (the style of `ls --quoting-style=shell-escape` in a UTF-8 locale), so that no
// byte of it can reach a terminal as a control code.

#include <string>
#include <string_view>

namespace tessaly {

// `name` unchanged when nothing in it needs quoting; else in single quotes, with each control
// byte, invalid UTF-8 byte or unprintable character written as $'\n' or $'\033', each format
// character (Unicode's Cf: zero-width and bidirectional controls, U+FEFF) as $'\u202e', and
// each single quote as '\''; a name whose only trouble is a single quote goes in double
// quotes. Unassigned code points count as printable (the locale's tables would escape them).
std::string quote(std::string_view name);

}  // namespace tessaly
