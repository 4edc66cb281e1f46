#include "metadata/output.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "metadata/text.hpp"
#include "series/table.hpp"

namespace metadata {

namespace {

// Objects keep their keys in the order they are set: the file reads in the order of the
// description.
using Json = nlohmann::ordered_json;

// A decimal's canonical digits: no '+', no leading zeros before the units, no trailing zeros
// after the point, no point without decimals.
std::string canonical(std::string_view n) {
  std::string sign;
  if (!n.empty() && (n.front() == '-' || n.front() == '+')) {
    if (n.front() == '-') sign = "-";
    n.remove_prefix(1);
  }
  std::size_t point = n.find('.');
  std::string_view whole = n.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : n.substr(point + 1);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out = sign + (whole.empty() ? "0" : std::string(whole));
  if (!fraction.empty()) out += "." + std::string(fraction);
  return out;
}

// The shortest fixed-point text that reads back as `v`.
std::string shortest(double v) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// The coordinate as a JSON number whose shortest text is the file's digits; nullopt when the
// digits cannot be given so (more of them than a double holds).
std::optional<double> exact_number(std::string_view digits) {
  double v = 0;
  const std::string c = canonical(digits);
  auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
  if (ec != std::errc() || end != c.data() + c.size()) return std::nullopt;
  if (canonical(shortest(v)) != c) return std::nullopt;
  return v;
}

// The metadata file is written as it is described, in one pass, laid out as the library's
// dump(2) lays a document out; every string value goes through the library, which escapes it.
// Floating-point numbers are written in their shortest fixed-point form: the library's own
// printing may add digits (104.71631 comes out 104.71630999999999).
class JsonText {
 public:
  explicit JsonText(std::string& out) : out_(out) {}

  /// Opens an object ('{') or array ('[') as the value of `key` (null: an element, or the
  /// document itself).
  void open(const char* key, char bracket) {
    next(key);
    out_ += bracket;
    depth_ += 2;
    empty_ = true;
  }
  void close(char bracket) {
    depth_ -= 2;
    if (!empty_) {
      out_ += '\n';
      out_.append(depth_, ' ');
    }
    out_ += bracket;
    empty_ = false;
  }
  void string(const char* key, std::string_view s) {
    next(key);
    // Printable ASCII but the quote and the backslash has nothing to escape: the library would
    // write it as it stands between quotes. Anything else is the library's to write.
    const bool plain = std::all_of(
        s.begin(), s.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
    if (plain) {
      out_ += '"';
      out_ += s;
      out_ += '"';
    } else {
      out_ += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  /// Header text (read as Latin-1 where it is not UTF-8), or null.
  void text(const char* key, const std::optional<std::string>& s) {
    if (s) {
      string(key, text::utf8(*s));
    } else {
      null(key);
    }
  }
  /// A number, `true`, `false` or `null`, as its digits or word.
  void literal(const char* key, std::string_view word) {
    next(key);
    out_ += word;
  }
  void null(const char* key) { literal(key, "null"); }
  void integer(const char* key, std::size_t n) { literal(key, std::to_string(n)); }
  /// An array of strings, or null when there are none.
  void list(const char* key, const std::vector<std::string>& v) {
    if (v.empty()) return null(key);
    open(key, '[');
    for (const std::string& s : v) string(nullptr, s);
    close(']');
  }

 private:
  // Starts a value on its own line inside its object or array, after a comma when one came
  // before, with its key when it is a member.
  void next(const char* key) {
    if (depth_ != 0) {
      out_ += empty_ ? "\n" : ",\n";
      out_.append(depth_, ' ');
      empty_ = false;
    }
    if (key != nullptr) {
      out_ += '"';
      out_ += key;  // the program's own names: nothing to escape
      out_ += "\": ";
    }
  }

  std::string& out_;
  std::size_t depth_ = 0;  // the indent of the innermost open object's or array's values
  bool empty_ = true;      // that object or array has no value yet
};

void column_json(JsonText& j, const Column& c, std::size_t number) {
  const Header& h = c.header;
  j.open(nullptr, '{');
  j.integer("column", number);
  j.string("source", text::utf8(c.source.path));
  j.text("member", c.source.member);
  j.string("format", h.format);
  j.string("channel", text::utf8(c.channel));
  j.string("quantity", c.quantity);
  j.string("unit", text::utf8(c.unit));
  j.text("interval", c.interval);
  if (c.first_time || c.last_time) {
    j.text("first_time", c.first_time);
    j.text("last_time", c.last_time);
  }
  j.integer("count", c.count);
  if (h.record) j.string("record", text::utf8(*h.record));
  j.text("station_code", h.station_code);
  j.text("station_name", h.station_name);
  std::optional<double> lat = h.latitude ? exact_number(*h.latitude) : std::nullopt;
  std::optional<double> lon = h.longitude ? exact_number(*h.longitude) : std::nullopt;
  if (lat && lon) {
    j.literal("latitude", shortest(*lat));
    j.literal("longitude", shortest(*lon));
  } else {
    j.null("latitude");
    j.null("longitude");
  }
  if (h.coordinates_text) {
    j.string("coordinates_text", text::utf8(*h.coordinates_text));
  } else if (h.latitude && h.longitude && !(lat && lon)) {
    j.string("coordinates_text", *h.latitude + ", " + *h.longitude);
  }
  if (!h.orientation) {
    j.null("orientation");
  } else if (h.orientation->kind == Orientation::Kind::azimuth) {
    j.literal("orientation", std::to_string(std::stoi(h.orientation->text)));
  } else {
    j.string("orientation", text::utf8(h.orientation->text));
  }
  j.text("start_time", h.start_time);
  if (h.start_time_text) j.string("start_time_text", text::utf8(*h.start_time_text));
  if (h.stated_peak) {
    j.open("stated_peak", '{');
    j.string("value", h.stated_peak->value);
    j.string("time", h.stated_peak->time);
    j.string("unit", text::utf8(h.stated_peak->unit));
    j.close('}');
  } else {
    j.null("stated_peak");
  }
  if (c.peak) {
    j.open("peak", '{');
    j.string("value", c.peak->value);
    j.string("time", c.peak->time);
    j.close('}');
  } else {
    j.null("peak");
  }
  if (c.peak_disagrees) {
    j.literal("peak_disagrees", *c.peak_disagrees ? "true" : "false");
  } else {
    j.null("peak_disagrees");
  }
  j.list("filter_low_hz", h.filter_low_hz);
  j.list("filter_high_hz", h.filter_high_hz);
  if (h.layout == Layout::v3) {
    j.list("dampings", h.dampings);
    if (h.periods) {
      j.integer("periods", *h.periods);
    } else {
      j.null("periods");
    }
  }
  j.text("sha256", c.source.sha256);
  j.open("warnings", '[');
  for (const std::string& s : h.warnings) j.string(nullptr, text::utf8(s));
  j.close(']');
  j.close('}');
}

// A cell of text that must keep its characters (a path): quoted when it holds a comma, a quote,
// a line end or blanks at its ends, and guarded like a header cell when it starts as a formula.
std::string text_cell(std::string_view s) {
  std::string t = text::utf8(s);
  const bool formula = !t.empty() && std::strchr("=+-@", t.front()) != nullptr;
  const bool quote = formula || t.find_first_of(",\"\r\n") != std::string::npos ||
                     (!t.empty() && (t.front() == ' ' || t.back() == ' '));
  if (!quote) return t;
  std::string q = formula ? "\"'" : "\"";
  for (char c : t) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string cell(const std::optional<std::string>& s) {
  return s ? series::header_cell(*s) : std::string();
}

constexpr const char* kCatalogColumns[] = {
    "table",    "column",    "source",  "format",      "station_code", "station_name",
    "latitude", "longitude", "channel", "orientation", "start_time",   "quantity",
    "unit",     "interval",  "count",   "peak_value",  "peak_time"};

}  // namespace

std::string to_json(const Table& table) {
  std::string out;
  out.reserve(1024 * table.columns.size());
  JsonText j(out);
  j.open(nullptr, '{');
  j.open("columns", '[');
  for (std::size_t i = 0; i < table.columns.size(); ++i) column_json(j, table.columns[i], i + 1);
  j.close(']');
  j.close('}');
  out += '\n';
  return out;
}

std::string catalog_header() {
  std::string row;
  for (const char* name : kCatalogColumns) {
    if (!row.empty()) row += ',';
    row += name;
  }
  return row + "\n";
}

std::string catalog_rows(const Table& table, std::string_view table_path) {
  std::string out;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    const Header& h = c.header;
    std::string source = c.source.path;
    if (c.source.member) source += "/" + *c.source.member;
    std::string orientation;
    if (h.orientation) {
      orientation = h.orientation->kind == Orientation::Kind::other
                        ? series::header_cell(h.orientation->text)
                        : h.orientation->text;
    }
    const std::string cells[] = {
        text_cell(table_path),
        std::to_string(i + 1),
        text_cell(source),
        h.format,
        cell(h.station_code),
        cell(h.station_name),
        h.latitude && h.longitude ? *h.latitude : "",
        h.latitude && h.longitude ? *h.longitude : "",
        series::header_cell(c.channel),
        orientation,
        h.start_time.value_or(""),
        c.quantity,
        series::header_cell(c.unit),
        c.interval.value_or(""),
        std::to_string(c.count),
        c.peak ? c.peak->value : "",
        c.peak ? c.peak->time : "",
    };
    bool first = true;
    for (const std::string& s : cells) {
      if (!first) out += ',';
      first = false;
      out += s;
    }
    out += '\n';
  }
  return out;
}

}  // namespace metadata
