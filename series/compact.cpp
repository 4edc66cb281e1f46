#include "series/compact.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "series/number.hpp"

namespace series {

namespace {

std::size_t length_bytes(std::size_t n) {
  std::size_t k = 1;
  for (; n >= 0x80; n >>= 7) ++k;
  return k;
}

// Blocks are whole huge pages, and large enough that few are taken.
constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kBlock = 8u << 20;

// Bytes after a channel's text that a packed cell's reading may touch: a cell is read as 8 bytes.
constexpr std::size_t kTail = 8;

// The 4-bit code of each character a packed cell may hold, 16 for any other. The characters of
// plain numbers have the low half of their own code ('0'-'9', '+', '-', '.').
constexpr unsigned char kNoCode = 16;
struct Codes {
  unsigned char of[256];
  char character[16];
  char pair[256][2];  // a byte's two characters, the high half's first
  constexpr Codes() : of(), character(), pair() {
    const char chars[17] = "0123456789E+e-. ";
    for (int i = 0; i < 256; ++i) of[i] = kNoCode;
    for (int i = 0; i < 16; ++i) {
      character[i] = chars[i];
      of[static_cast<unsigned char>(chars[i])] = static_cast<unsigned char>(i);
    }
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = chars[b >> 4];
      pair[b][1] = chars[b & 15];
    }
  }
};
constexpr Codes kCodes;

// Longest value whose cell is packed: a cell of at most 15 characters comes from at most 16.
constexpr std::size_t kPackedValue = 16;

// A value of the fixed form as its cell (what value_text writes): a '-' kept, a '+' dropped, a
// '0' before a point that starts the digits and after one that ends them.
struct FixedCell {
  bool minus;
  bool lead;          // a '0' before the digits
  bool trail;         // a '0' after them
  const char* start;  // of the digits (and point)
  std::size_t digits;
  std::size_t length() const { return minus + lead + digits + trail; }
};

inline FixedCell fixed_cell(const char* p, std::size_t n) {
  const bool minus = p[0] == '-';
  const std::size_t sign = minus || p[0] == '+';
  const char* start = p + sign;
  const std::size_t digits = n - sign;
  return {minus, start[0] == '.', start[digits - 1] == '.', start, digits};
}

// The cell of value `p`, `n` long, at `out` (room for n + 2 characters); its length.
inline std::size_t cell_text(const char* p, std::size_t n, bool fixed, char* out) {
  return fixed ? value_text({p, n}, out) : number_text({p, n}, out);
}

// The bytes of the packed cells of `channel`; 0 when one cannot be packed (too long).
std::size_t packed_size(const Channel& channel) {
  const char* const bytes = channel.bytes.data();
  const bool fixed = channel.form == Form::fixed;
  std::size_t size = 0;
  char cell[kPackedValue + 2];
  for (const Value& v : channel.values) {
    const char* p = bytes + v.offset;
    if (v.length > kPackedValue) return 0;
    const std::size_t n =
        fixed ? fixed_cell(p, v.length).length() : cell_text(p, v.length, false, cell);
    if (n > 15) return 0;
    size += 1 + n / 2;
  }
  return size;
}

// The four bytes of codes from eight nibbles, one in the low half of each byte of `x` (its first
// in memory first).
inline std::uint32_t squeeze(std::uint64_t x) {
  x &= 0x0F0F0F0F0F0F0F0Fu;
  x = (x << 4 | x >> 8) & 0x00FF00FF00FF00FFu;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFu;
  return static_cast<std::uint32_t>(x | x >> 16);
}

// Packs the cells of `channel`, of the fixed form, at `o`, which has room for 8 bytes a value
// and kTail more; returns the bytes packed, or SIZE_MAX when a cell is too long. Their characters
// (digits, '-', '.') are their own codes in the low half of their bytes, so that each cell is
// packed in a few steps on two words read from the file, the halves after its end left as they
// come.
std::size_t pack_fixed(const Channel& channel, char* const out) {
  char* o = out;
  const char* const bytes = channel.bytes.data();
  const std::size_t size = channel.bytes.size();
  // Digits starting before this can be read 16 bytes wide.
  const char* const wide_end = size >= 16 ? bytes + size - 15 : bytes;
  for (const Value& v : channel.values) {
    if (v.length > kPackedValue) return SIZE_MAX;
    const FixedCell cell = fixed_cell(bytes + v.offset, v.length);
    const std::size_t length = cell.length();
    if (length > 15) return SIZE_MAX;
    std::uint64_t low;  // the digits' first 8 bytes, then the next 8
    std::uint64_t high;
    if (cell.start < wide_end) {
      std::memcpy(&low, cell.start, 8);
      std::memcpy(&high, cell.start + 8, 8);
    } else {  // near the end of the file
      char wide[16] = {};
      std::memcpy(wide, cell.start, cell.digits);
      std::memcpy(&low, wide, 8);
      std::memcpy(&high, wide + 8, 8);
    }
    // The codes: the length, '-' (13) when due, '0' (0) when due, the digits.
    const unsigned before = 1 + cell.minus + cell.lead;
    const std::uint64_t head = length | (cell.minus ? std::uint64_t{13} << 8 : 0);
    std::uint64_t first = head | low << (8 * before);
    std::uint64_t second = low >> (64 - 8 * before) | high << (8 * before);
    // A '0' after a point that ends the digits, over whatever follows them in the file.
    const std::size_t end = before + cell.digits;  // at most 16: the length is at most 15
    const std::uint64_t clear = cell.trail ? 0x0F : 0;
    first &= ~(end < 8 ? clear << (8 * end) : 0);
    second &= ~(end >= 8 ? clear << (8 * (end & 7)) : 0);
    const std::uint64_t packed = squeeze(first) | std::uint64_t{squeeze(second)} << 32;
    std::memcpy(o, &packed, 8);
    o += 1 + length / 2;
  }
  return static_cast<std::size_t>(o - out);
}

// Packs the cells of `channel` at `o`, which has room for packed_size() bytes and kTail more.
// False when a cell has a character without a code, or is not as long as packed_size() took it.
bool pack(const Channel& channel, char* o) {
  const char* const bytes = channel.bytes.data();
  const bool fixed = channel.form == Form::fixed;
  unsigned bad = 0;
  char cell[kPackedValue + 2 + 16];
  for (const Value& v : channel.values) {
    const char* p = bytes + v.offset;
    const std::size_t expected = fixed ? fixed_cell(p, v.length).length() : 0;
    const std::size_t n = cell_text(p, v.length, fixed, cell);
    bad |= fixed && n != expected ? kNoCode : 0u;
    std::memset(cell + n, '0', 16);  // codes for the unused halves, whatever is written there
    const auto* c = reinterpret_cast<const unsigned char*>(cell);
    unsigned codes = kCodes.of[c[0]];
    *o = static_cast<char>(n << 4 | (codes & 15));
    for (std::size_t j = 0; j < 7; ++j) {
      const unsigned a = kCodes.of[c[1 + 2 * j]];
      const unsigned b = kCodes.of[c[2 + 2 * j]];
      codes |= a | b;
      o[1 + j] = static_cast<char>((a & 15) << 4 | (b & 15));
    }
    bad |= codes;
    o += 1 + n / 2;
  }
  return (bad & kNoCode) == 0;
}

// How far ahead of its reading a column's text is fetched.
constexpr std::size_t kAhead = 256;

}  // namespace

CompactStore::~CompactStore() {
  for (const Block& b : blocks_) ::munmap(b.data, b.size);
}

char* CompactStore::take(std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (n > left_) {
    const std::size_t size = std::max(kBlock, (n + kHugePage - 1) / kHugePage * kHugePage);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(data, size, MADV_HUGEPAGE);  // a hint: without huge pages the store still works
#endif
    try {
      blocks_.push_back({data, size});
    } catch (...) {
      ::munmap(data, size);
      throw;
    }
    next_ = static_cast<char*>(data);
    left_ = size;
  }
  char* p = next_;
  next_ += n;
  left_ -= n;
  return p;
}

CompactChannel compact(const Channel& channel, CompactStore& store) {
  CompactScratch scratch;
  return compact(channel, store, scratch);
}

CompactChannel compact(const Channel& channel, CompactStore& store, CompactScratch& scratch) {
  CompactChannel c;
  c.head.line = channel.line;
  c.head.quantity = channel.quantity;
  c.head.unit = channel.unit;
  c.head.interval = channel.interval;
  c.head.first_record = channel.first_record;
  c.head.descriptor_record = channel.descriptor_record;
  c.head.width = channel.width;
  c.head.form = channel.form;
  c.count = channel.values.size();
  if (channel.form == Form::fixed && std::endian::native == std::endian::little) {
    // Packed where the cells' length is not known yet, then copied to the store as long as it is.
    const std::size_t room = c.count * 8 + kTail;
    if (scratch.size < room) {
      scratch.data.reset();  // the old first: the two need not be held at once
      scratch.data.reset(new char[room]);
      scratch.size = room;
    }
    if (const std::size_t packed = pack_fixed(channel, scratch.data.get()); packed != SIZE_MAX) {
      std::memset(scratch.data.get() + packed, 0, kTail);  // read past the last cell, not used
      char* text = store.take(packed + kTail);
      std::memcpy(text, scratch.data.get(), packed + kTail);
      c.text = text;
      c.size = packed;
      c.packed = true;
      return c;
    }
  } else if (const std::size_t packed = packed_size(channel); packed != 0 || c.count == 0) {
    char* text = store.take(packed + kTail);
    if (pack(channel, text)) {  // almost always: numbers are written with those characters
      c.text = text;
      c.size = packed;
      c.packed = true;
      return c;
    }
  }
  // Each cell written once to learn its length, and again in its place.
  const char* const bytes = channel.bytes.data();
  const bool fixed = channel.form == Form::fixed;
  std::vector<char> cell;
  std::size_t size = 0;
  for (const Value& v : channel.values) {
    cell.resize(std::max<std::size_t>(cell.size(), v.length + 2));
    const std::size_t n = cell_text(bytes + v.offset, v.length, fixed, cell.data());
    size += length_bytes(n) + n;
  }
  char* o = store.take(size + kTail);
  c.text = o;
  c.size = size;
  for (const Value& v : channel.values) {
    const std::size_t n = cell_text(bytes + v.offset, v.length, fixed, cell.data());
    std::size_t k = n;
    for (; k >= 0x80; k >>= 7) *o++ = static_cast<char>((k & 0x7f) | 0x80);
    *o++ = static_cast<char>(k);
    std::memcpy(o, cell.data(), n);
    o += n;
  }
  return c;
}

CompactTableWriter::CompactTableWriter(const std::vector<const CompactChannel*>& columns)
    : time_(columns.front()->head.interval.empty()
                ? std::string_view("0")
                : std::string_view(columns.front()->head.interval)),
      header_("time (s)") {
  // A row: the time (copied 16 bytes wide), then each cell after its comma (a packed cell is
  // written 15 characters wide), the line end, and room for the widest copy past it.
  row_max_ = time_.max_length() + 16 + 1 + 16;
  cursors_.reserve(columns.size());
  for (const CompactChannel* c : columns) {
    header_ += ',';
    header_ += column_name(c->head);
    cursors_.push_back({reinterpret_cast<const unsigned char*>(c->text), c->count, c->packed});
    row_max_ += 1 + std::max<std::size_t>(c->head.width + 2, 15);
    rows_ = std::max(rows_, c->count);
  }
  header_ += '\n';
}

// Flattened: the row loop with the time column and the cells inlined, as one loop.
[[gnu::flatten]] std::size_t CompactTableWriter::write(char* out, std::size_t capacity) {
  char* o = out;
  if (!header_done_) {
    std::memcpy(o, header_.data(), header_.size());
    o += header_.size();
    header_done_ = true;
  }
  const auto room = static_cast<std::size_t>(out + capacity - o);
  const std::size_t stop = row_ + std::min(room / row_max_, rows_ - row_);
  for (; row_ < stop; ++row_) {
    o += time_.next(o);
    for (Cursor& c : cursors_) {
      *o++ = ',';
      if (c.left == 0) continue;
      --c.left;
      const unsigned char* p = c.at;
      // Hundreds of columns are read side by side, each a little a row: too many streams for the
      // processor to foresee, so each is fetched ahead of its reading.
      __builtin_prefetch(p + kAhead);
      if (c.packed) {
        const unsigned first = p[0];
        const unsigned n = first >> 4;
        o[0] = kCodes.character[first & 15];
        for (std::size_t j = 0; j < 7; ++j) std::memcpy(o + 1 + 2 * j, kCodes.pair[p[1 + j]], 2);
        o += n;
        c.at = p + 1 + n / 2;
        continue;
      }
      std::size_t n = *p++;
      if (n >= 0x80) {
        n &= 0x7f;
        for (unsigned shift = 7;; shift += 7) {
          const std::size_t b = *p++;
          n |= (b & 0x7f) << shift;
          if (b < 0x80) break;
        }
      }
      std::memcpy(o, p, n);
      o += n;
      c.at = p + n;
    }
    *o++ = '\n';
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace series
