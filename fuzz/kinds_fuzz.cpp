// Fuzz target: finding a file's kind, and reading it as that kind, on arbitrary bytes.
//
// Input: the file. Its kind must be the same when everything after its first records is
// replaced (only the first sixteen records within the first 64 KiB are looked at); a kind
// recognised but not read is refused naming it at record 1, a file of no kind with the list of
// the kinds read; a kind that is read is read without a fault of its reader's (a refusal at a
// record of the file, or channels with values).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/kinds.hpp"
#include "fuzz/oracle.hpp"

namespace {

using fuzz::fail;

// Where the looked-at part surely ends: after the sixteenth line end within the first 64 KiB,
// or npos when the first 64 KiB hold fewer.
std::size_t head_end(std::string_view bytes) {
  const std::size_t limit = std::min<std::size_t>(bytes.size(), 64 * 1024);
  std::size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    const std::size_t lf = bytes.substr(0, limit).find('\n', at);
    if (lf == std::string_view::npos) return std::string_view::npos;
    at = lf + 1;
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const formats::Kind kind = formats::kind_of(bytes);
  if (formats::kind_of(bytes) != kind) fail("two kinds for one file");

  if (const std::size_t end = head_end(bytes); end != std::string_view::npos) {
    const std::string other = std::string(bytes.substr(0, end)) + "\n\x01 other tail \r\n";
    if (formats::kind_of(other) != kind) fail("the kind depends on more than the first records");
  }

  const series::Reading r =
      formats::read(kind, bytes, series::Quantity::accel, series::Fallback::only_quantity);
  if (!formats::is_read(kind)) {
    const std::string what = kind == formats::Kind::unknown
                                 ? formats::unknown_kind_text()
                                 : std::string(formats::kind_name(kind)) + " file: not supported";
    if (!r.refusal || r.refusal->record != 1 || r.refusal->what != what) {
      fail("kind " + std::string(formats::kind_name(kind)) + " not refused by name");
    }
    return 0;
  }
  const std::size_t records =
      static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  if (r.refusal) {
    if (!r.channels.empty()) fail("channels beside a refusal");
    if (r.refusal->record < 1 || r.refusal->record > records + 1) fail("refusal out of the file");
    return 0;
  }
  if (r.channels.empty()) fail("no channel and no refusal");
  for (const series::Channel& c : r.channels) {
    if (c.values.empty()) fail("a channel without values");
  }
  return 0;
}
