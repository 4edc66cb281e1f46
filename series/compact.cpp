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

}  // namespace

CompactStore::~CompactStore() {
  for (const Block& b : blocks_) ::munmap(b.data, b.size);
}

char* CompactStore::take(std::size_t n) {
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
  load_window();
  std::vector<const Channel*> heads;
  for (const Channel& c : window_) heads.push_back(&c);
  writer_ = std::make_unique<TableWriter>(std::move(heads));
}

void CompactTableWriter::load_window() {
  const std::size_t end = std::min(rows_, loaded_ + window_rows_);
  for (std::size_t k = 0; k < sources_.size(); ++k) {
    const CompactChannel& source = *sources_[k];
    const auto* text = reinterpret_cast<const unsigned char*>(source.text);
    std::vector<Value>& values = window_[k].values;
    const std::size_t n = source.count > loaded_ ? std::min(end, source.count) - loaded_ : 0;
    values.resize(n);
    std::size_t at = at_[k];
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
