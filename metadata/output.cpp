#include "metadata/output.hpp"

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

Json text_or_null(const std::optional<std::string>& s) {
  return s ? Json(text::utf8(*s)) : Json(nullptr);
}

Json list_or_null(const std::vector<std::string>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (const std::string& s : v) a.push_back(s);
  return a;
}

Json column_json(const Column& c, std::size_t number) {
  const Header& h = c.header;
  Json j;
  j["column"] = number;
  j["source"] = text::utf8(c.source.path);
  j["member"] = text_or_null(c.source.member);
  j["format"] = h.format;
  j["channel"] = text::utf8(c.channel);
  j["quantity"] = c.quantity;
  j["unit"] = text::utf8(c.unit);
  j["interval"] = text_or_null(c.interval);
  if (c.first_time || c.last_time) {
    j["first_time"] = text_or_null(c.first_time);
    j["last_time"] = text_or_null(c.last_time);
  }
  j["count"] = c.count;
  if (h.record) j["record"] = text::utf8(*h.record);
  j["station_code"] = text_or_null(h.station_code);
  j["station_name"] = text_or_null(h.station_name);
  std::optional<double> lat = h.latitude ? exact_number(*h.latitude) : std::nullopt;
  std::optional<double> lon = h.longitude ? exact_number(*h.longitude) : std::nullopt;
  j["latitude"] = lat && lon ? Json(*lat) : Json(nullptr);
  j["longitude"] = lat && lon ? Json(*lon) : Json(nullptr);
  if (h.coordinates_text) {
    j["coordinates_text"] = text::utf8(*h.coordinates_text);
  } else if (h.latitude && h.longitude && !(lat && lon)) {
    j["coordinates_text"] = *h.latitude + ", " + *h.longitude;
  }
  if (!h.orientation) {
    j["orientation"] = nullptr;
  } else if (h.orientation->kind == Orientation::Kind::azimuth) {
    j["orientation"] = std::stoi(h.orientation->text);
  } else {
    j["orientation"] = text::utf8(h.orientation->text);
  }
  j["start_time"] = text_or_null(h.start_time);
  if (h.start_time_text) j["start_time_text"] = text::utf8(*h.start_time_text);
  if (h.stated_peak) {
    j["stated_peak"] = {{"value", h.stated_peak->value},
                        {"time", h.stated_peak->time},
                        {"unit", text::utf8(h.stated_peak->unit)}};
  } else {
    j["stated_peak"] = nullptr;
  }
  if (c.peak) {
    j["peak"] = {{"value", c.peak->value}, {"time", c.peak->time}};
  } else {
    j["peak"] = nullptr;
  }
  j["peak_disagrees"] = c.peak_disagrees ? Json(*c.peak_disagrees) : Json(nullptr);
  j["filter_low_hz"] = list_or_null(h.filter_low_hz);
  j["filter_high_hz"] = list_or_null(h.filter_high_hz);
  if (h.layout == Layout::v3) {
    j["dampings"] = list_or_null(h.dampings);
    j["periods"] = h.periods ? Json(*h.periods) : Json(nullptr);
  }
  j["sha256"] = text_or_null(c.source.sha256);
  Json w = Json::array();
  for (const std::string& s : h.warnings) w.push_back(text::utf8(s));
  j["warnings"] = std::move(w);
  return j;
}

// Writes `j` as the library's dump(2) does, except that floating-point numbers are written in
// their shortest fixed-point form: the library's own printing may add digits (104.71631 comes
// out 104.71630999999999), so a document with such a number is written by this. Strings,
// integers, booleans and null are the library's.
void write(const Json& j, std::string& out, int indent) {
  const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  if (j.is_object() && !j.empty()) {
    out += "{\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      out += pad;
      out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ": ";
      write(it.value(), out, indent + 2);
    }
    out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
  } else if (j.is_array() && !j.empty()) {
    out += "[\n";
    bool first = true;
    for (const Json& e : j) {
      if (!first) out += ",\n";
      first = false;
      out += pad;
      write(e, out, indent + 2);
    }
    out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "]";
  } else if (j.is_number_float()) {
    out += shortest(j.get<double>());
  } else {
    out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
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
  Json doc;
  Json columns = Json::array();
  bool library_floats = true;  // the library writes every coordinate in its shortest form
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    Json column = column_json(table.columns[i], i + 1);
    for (const char* key : {"latitude", "longitude"}) {
      const Json& x = column[key];
      if (x.is_number_float() && x.dump() != shortest(x.get<double>())) library_floats = false;
    }
    columns.push_back(std::move(column));
  }
  doc["columns"] = std::move(columns);
  std::string out;
  if (library_floats) {
    out = doc.dump(2, ' ', false, Json::error_handler_t::replace);
  } else {
    write(doc, out, 0);
  }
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
