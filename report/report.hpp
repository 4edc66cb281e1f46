// Messages of the named-file form. Every line the program writes on standard error starts with
// its name, and every file or member name in a line is shown through quote(): a crafted name can
// neither move the cursor, ring, clear the screen nor fake a line of its own. Pure functions, but
// for say(), which writes one line at once.
#pragma once

#include <string>
#include <string_view>

namespace report {

/// The program's name, as every message starts.
inline constexpr std::string_view kProgram = "cdmg2csv";

/// `name` as a message shows it: unchanged when every byte shows as itself (printable ASCII and
/// well-formed UTF-8 other than control characters); otherwise the whole name in single quotes
/// with C escapes: \n, \r, \t, \a, \b, \f, \v, \\, \' and \ooo (three octal digits) for any other
/// byte that does not show, such as ESC (\033) or a byte of malformed UTF-8.
std::string quote(std::string_view name);

/// True when `name` holds a control character, which must not become part of a file name the
/// program makes: a byte below 0x20, 0x7f, or a C1 control in UTF-8 (U+0080 to U+009F).
bool has_control_character(std::string_view name);

/// quote(name), a colon, a blank and `text`: the body of a message about one file.
std::string about(std::string_view name, std::string_view text);

/// The whole line "cdmg2csv: BODY\n".
std::string line(std::string_view body);

/// Writes line(body) on standard error in one piece. A failure is ignored: there is nowhere left
/// to report it.
void say(std::string_view body);

}  // namespace report
