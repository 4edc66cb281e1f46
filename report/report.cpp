#include "report/report.hpp"

#include <unistd.h>

#include <cstdint>

#include "files/write.hpp"

namespace report {

namespace {

// The length of the well-formed UTF-8 sequence of a printable character at the start of `s`, or
// 0 when its first byte must be escaped. C1 control characters (U+0080 to U+009F) are escaped:
// some terminals act on them as on ESC sequences.
std::size_t printable_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  if (b >= 0x20 && b < 0x7f) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (b >= 0xc2 && b <= 0xdf) {
    length = 2;
    code = b & 0x1fu;
  } else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    code = b & 0x0fu;
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    code = b & 0x07u;
  } else {
    return 0;  // ASCII controls, DEL, stray continuation bytes, bytes never used in UTF-8
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    code = code << 6 | (byte(i) & 0x3fu);
  }
  // Overlong forms, surrogates and values beyond Unicode are malformed; C1 controls must not act.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
  if (code >= 0x80 && code <= 0x9f) return 0;
  return length;
}

bool shows_as_itself(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    std::size_t n = printable_length(name.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view name) {
  if (shows_as_itself(name)) return std::string(name);
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = printable_length(name.substr(i));
    if (n > 1 || (n == 1 && name[i] != '\\' && name[i] != '\'')) {
      out.append(name, i, n);
      i += n;
      continue;
    }
    const auto b = static_cast<unsigned char>(name[i++]);
    out += '\\';
    switch (b) {
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      case '\a':
        out += 'a';
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\v':
        out += 'v';
        break;
      case '\\':
        out += '\\';
        break;
      case '\'':
        out += '\'';
        break;
      default:
        out += static_cast<char>('0' + (b >> 6));
        out += static_cast<char>('0' + ((b >> 3) & 7));
        out += static_cast<char>('0' + (b & 7));
    }
  }
  return out + "'";
}

bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7f) return true;
    if (b == 0xc2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::string about(std::string_view name, std::string_view text) {
  std::string body = quote(name);
  body += ": ";
  body += text;
  return body;
}

std::string line(std::string_view body) {
  std::string text;
  text.reserve(kProgram.size() + body.size() + 3);
  text += kProgram;
  text += ": ";
  text += body;
  text += '\n';
  return text;
}

void say(std::string_view body) {
  // Gathered rather than joined: the message that memory has run out must not need any.
  const std::string_view parts[] = {kProgram, ": ", body, "\n"};
  files::write_all(STDERR_FILENO, parts);
}

}  // namespace report
