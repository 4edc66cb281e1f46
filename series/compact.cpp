#include "series/compact.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace series {

namespace {

// Offsets held at once: a window's values stay in the cache while its rows are written.
constexpr std::size_t kWindowValues = 1u << 15;

std::size_t length_bytes(std::uint32_t n) {
  std::size_t k = 1;
  for (; n >= 0x80; n >>= 7) ++k;
  return k;
}

// Blocks are whole huge pages, and large enough that few are taken.
constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kBlock = 8u << 20;

// The 4-bit code of each character a packed value may hold, 16 for any other.
constexpr unsigned char kNoCode = 16;
struct Codes {
  unsigned char of[256];
  char character[16];
  char pair[256][2];  // a byte's two characters, the high half's first
  constexpr Codes() : of(), character(), pair() {
    const char chars[17] = "0123456789.-+Ee ";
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

// Packs the values of `channel` at `o`, which has room for them all. False when a value cannot be
// packed: longer than 15 characters, or with a character that has no code.
bool pack(const Channel& channel, char* o) {
  const char* const bytes = channel.bytes.data();
  unsigned bad = 0;
  for (const Value& v : channel.values) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes + v.offset);
    const std::uint32_t n = v.length;
    bad |= n > 15 ? 16u : 0u;
    unsigned high = n & 15;  // the length is the first code
    std::uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
      const unsigned a = kCodes.of[p[i]];
      const unsigned b = kCodes.of[p[i + 1]];
      bad |= a | b;
      *o++ = static_cast<char>(high << 4 | (a & 15));
      high = b & 15;
    }
    if (i < n) {
      const unsigned a = kCodes.of[p[i]];
      bad |= a;
      *o++ = static_cast<char>(high << 4 | (a & 15));
    } else {
      *o++ = static_cast<char>(high << 4);
    }
  }
  return (bad & ~15u) == 0;
}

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
  std::size_t packed = 0;
  for (const Value& v : channel.values) packed += (v.length + 2) / 2;
  char* text = store.take(packed);
  if (pack(channel, text)) {  // almost always: numbers are written with those characters
    c.text = text;
    c.size = packed;
    c.packed = true;
    return c;
  }
  std::size_t size = 0;
  for (const Value& v : channel.values) size += v.length + length_bytes(v.length);
  // 16 bytes more: a value is copied 16 bytes wide when it is that short.
  char* o = store.take(size + 16);
  c.text = o;
  c.size = size;
  const char* const bytes = channel.bytes.data();
  const char* const wide_end = bytes + (channel.bytes.size() >= 16 ? channel.bytes.size() - 16 : 0);
  for (const Value& v : channel.values) {
    std::uint32_t n = v.length;
    if (n < 0x80) {
      *o++ = static_cast<char>(n);
    } else {
      for (; n >= 0x80; n >>= 7) *o++ = static_cast<char>((n & 0x7f) | 0x80);
      *o++ = static_cast<char>(n);
    }
    const char* p = bytes + v.offset;
    if (v.length <= 16 && p <= wide_end) {
      std::memcpy(o, p, 16);
    } else {
      std::memcpy(o, p, v.length);
    }
    o += v.length;
  }
  return c;
}

CompactTableWriter::CompactTableWriter(const std::vector<const CompactChannel*>& columns)
    : sources_(columns), at_(columns.size(), 0) {
  window_.reserve(sources_.size());
  for (const CompactChannel* c : sources_) {
    window_.push_back(c->head);
    window_.back().bytes = c->view();
    rows_ = std::max(rows_, c->count);
  }
  window_rows_ = std::max<std::size_t>(1, kWindowValues / sources_.size());
  std::size_t packed = 0;
  for (const CompactChannel* c : sources_) packed += c->packed;
  unpacked_size_ = window_rows_ * packed * 16 + 32;  // 15 characters a value, one more written
  unpacked_.reset(new char[unpacked_size_]);
  for (std::size_t k = 0; k < sources_.size(); ++k) {
    if (sources_[k]->packed) window_[k].bytes = {unpacked_.get(), unpacked_size_};
  }
  load_window();
  std::vector<const Channel*> heads;
  for (const Channel& c : window_) heads.push_back(&c);
  writer_ = std::make_unique<TableWriter>(std::move(heads));
}

void CompactTableWriter::load_window() {
  const std::size_t end = std::min(rows_, loaded_ + window_rows_);
  std::size_t out = 0;  // in unpacked_
  for (std::size_t k = 0; k < sources_.size(); ++k) {
    const CompactChannel& source = *sources_[k];
    const auto* text = reinterpret_cast<const unsigned char*>(source.text);
    std::vector<Value>& values = window_[k].values;
    const std::size_t n = source.count > loaded_ ? std::min(end, source.count) - loaded_ : 0;
    values.resize(n);
    std::size_t at = at_[k];
    if (source.packed) {
      char* const base = unpacked_.get();
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned first = text[at];
        const std::uint32_t length = first >> 4;
        char* o = base + out;
        *o++ = kCodes.character[first & 15];
        for (std::uint32_t j = 0; j < length / 2; ++j) {
          std::memcpy(o, kCodes.pair[text[at + 1 + j]], 2);
          o += 2;
        }
        values[i] = Value(static_cast<std::uint32_t>(out), length);
        out += length;
        at += 1 + length / 2;
      }
      at_[k] = at;
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t length = text[at++];
      if (length >= 0x80) {
        length &= 0x7f;
        for (unsigned shift = 7;; shift += 7) {
          const std::uint32_t b = text[at++];
          length |= (b & 0x7f) << shift;
          if (b < 0x80) break;
        }
      }
      values[i] = Value(static_cast<std::uint32_t>(at), length);
      at += length;
    }
    at_[k] = at;
  }
  loaded_ = end;
}

std::size_t CompactTableWriter::write(char* out, std::size_t capacity) {
  std::size_t n = 0;
  for (;;) {
    n += writer_->write(out + n, capacity - n);
    if (!writer_->done() || loaded_ == rows_) return n;
    load_window();
    writer_->next_window();
  }
}

}  // namespace series
