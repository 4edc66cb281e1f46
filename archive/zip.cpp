#include "archive/zip.hpp"

#include <minizip/unzip.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace archive {

// The zip library reads the central directory and local headers a byte or two at a time: from a
// file, reads up to kSmallRead bytes are served from a window of kWindow bytes read at once, so
// that listing 65,535 members takes a few thousand system calls, not millions. Members' data
// come in larger reads, which go to the file directly.
constexpr std::size_t kWindow = 16384;
constexpr std::size_t kSmallRead = 4096;

// The bytes the zip library reads through its file callbacks: a buffer, or a file read with
// pread at our own position so that no other reader of the descriptor is disturbed.
struct Zip::Source {
  const char* data = nullptr;
  std::uint64_t size = 0;
  int fd = -1;
  std::uint64_t pos = 0;
  int error = 0;                   ///< errno of the last failed read, 0 when none
  std::unique_ptr<char[]> window;  ///< a file's bytes from window_pos, window_size of them
  std::uint64_t window_pos = 0;
  std::size_t window_size = 0;
};

namespace {

using Source = Zip::Source;

voidpf open_source_cb(voidpf, const void* source, int) {
  return const_cast<void*>(source);
}

// Reads `want` bytes of the file at `at` into `buf`; fewer when the file ends or fails.
std::uint64_t read_file(Source& s, char* buf, std::uint64_t want, std::uint64_t at) {
  std::uint64_t got = 0;
  while (got < want) {
    ssize_t n = pread(s.fd, buf + got, want - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s.error = errno;
      break;
    }
    if (n == 0) break;  // the file shrank under us: the library sees a short read
    got += static_cast<std::uint64_t>(n);
  }
  return got;
}

uLong read_source(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Source*>(stream);
  std::uint64_t want = std::min<std::uint64_t>(size, s->pos < s->size ? s->size - s->pos : 0);
  std::uint64_t got = 0;
  if (s->fd < 0) {
    std::memcpy(buf, s->data + s->pos, want);
    got = want;
  } else if (want <= kSmallRead) {
    if (s->pos < s->window_pos || s->pos + want > s->window_pos + s->window_size) {
      s->window_pos = s->pos;
      s->window_size = static_cast<std::size_t>(read_file(
          *s, s->window.get(), std::min<std::uint64_t>(kWindow, s->size - s->pos), s->pos));
    }
    got = std::min<std::uint64_t>(want, s->window_pos + s->window_size - s->pos);
    std::memcpy(buf, s->window.get() + (s->pos - s->window_pos), got);
  } else {
    got = read_file(*s, static_cast<char*>(buf), want, s->pos);
  }
  s->pos += got;
  return static_cast<uLong>(got);
}

uLong write_source(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T tell_source(voidpf, voidpf stream) {
  return static_cast<Source*>(stream)->pos;
}

long seek_source(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Source*>(stream);
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = s->pos;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = s->size;
  if (offset > s->size || base > s->size - offset) return -1;
  s->pos = base + offset;
  return 0;
}

int close_source(voidpf, voidpf) {
  return 0;
}  // the owner of the bytes releases them

int error_of_source(voidpf, voidpf stream) {
  return static_cast<Source*>(stream)->error;
}

// A member's compressed data lie inside the archive, and deflate cannot expand a byte into more
// than 1032 bytes: a stated size beyond either (with some room for the stream's own framing)
// belongs to a damaged or forged directory record.
bool plausible_size(const unz_file_info64& info, std::uint64_t archive_size) {
  constexpr std::uint64_t kMaxRatio = 1100;
  return info.compressed_size <= archive_size &&
         info.uncompressed_size <= info.compressed_size * kMaxRatio + 4096;
}

// A 32-bit size or offset with this value lies in a zip64 extra field. The zip library compares
// such fields with an unsigned long's -1, which on 64-bit systems never matches: it keeps the
// mark as the value, and cannot read zip64 archives.
constexpr std::uint64_t kZip64Mark = 0xffffffffu;
constexpr char kZip64[] = "zip64 archive: not supported";

// The bytes one member takes in the archive, its local header and data: [begin, end).
struct Span {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t number = 0;  ///< the member's place in the archive's order, from 0
};

// The span of the library's current member, from its own reading of the local header (opened
// raw, so that nothing is inflated). False when the local header cannot be read: the member can
// then never be extracted, and its bytes are never read.
bool span_of_current(void* handle, const unz_file_info64& info, std::uint64_t number, Span& span) {
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(handle, &method, &level, 1) != UNZ_OK) return false;
  const std::uint64_t data = unzGetCurrentFileZStreamPos64(handle);
  const int extra = unzGetLocalExtrafield(handle, nullptr, 0);
  unzCloseCurrentFile(handle);
  // The library has checked that the local name is as long as the central one.
  const std::uint64_t header = 30 + info.size_filename + static_cast<std::uint64_t>(extra);
  if (extra < 0 || data < header || info.compressed_size > UINT64_MAX - data) return false;
  span = {data - header, data + info.compressed_size, number};
  return true;
}

// The refusal of the first two members found to share bytes, named by their places from 1, or
// "" when none do. Each member's bytes belong to it alone in any archive a zip tool writes;
// records that point into one another's bytes make a few kilobytes inflate to gigabytes.
std::string overlap(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.number < b.number;
  });
  const Span* reach = nullptr;  // the span that ends last among those before
  for (const Span& span : spans) {
    if (reach != nullptr && span.begin < reach->end) {
      const std::uint64_t one = std::min(span.number, reach->number) + 1;
      const std::uint64_t two = std::max(span.number, reach->number) + 1;
      return "damaged or hostile archive: members " + std::to_string(one) + " and " +
             std::to_string(two) + " overlap: refused";
    }
    if (reach == nullptr || span.end > reach->end) reach = &span;
  }
  return "";
}

// True when the source is an archive without members: nothing but its end record (with its
// comment), which the zip library does not open.
bool empty_archive(Source& s) {
  constexpr std::uint64_t kEndRecord = 22;
  unsigned char record[kEndRecord];
  if (s.size < kEndRecord || s.size > kEndRecord + 0xffff) return false;
  s.pos = 0;
  if (read_source(nullptr, &s, record, kEndRecord) != kEndRecord) return false;
  if (std::memcmp(record, "PK\x05\x06", 4) != 0) return false;
  for (std::size_t i = 4; i < 20; ++i) {  // disk numbers, member counts, directory size and place
    if (record[i] != 0) return false;
  }
  return record[20] + 256u * record[21] == s.size - kEndRecord;
}

}  // namespace

bool is_zip(std::string_view head) {
  return head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == '\x03' && head[3] == '\x04') || (head[2] == '\x05' && head[3] == '\x06'));
}

std::unique_ptr<Zip> Zip::open_source(std::unique_ptr<Source> source, std::string& error) {
  if (source->size > kZip64Mark) {  // offsets past 4 GiB need zip64 records
    error = kZip64;
    return nullptr;
  }
  zlib_filefunc64_def functions{};
  functions.zopen64_file = open_source_cb;
  functions.zread_file = read_source;
  functions.zwrite_file = write_source;
  functions.ztell64_file = tell_source;
  functions.zseek64_file = seek_source;
  functions.zclose_file = close_source;
  functions.zerror_file = error_of_source;
  functions.opaque = nullptr;
  void* handle = unzOpen2_64(source.get(), &functions);
  if (handle == nullptr && empty_archive(*source)) {
    std::unique_ptr<Zip> zip(new Zip);
    zip->source_ = std::move(source);
    return zip;
  }
  if (handle == nullptr) {
    error = source->error != 0 ? std::strerror(source->error)
                               : "damaged archive: its central directory cannot be read";
    return nullptr;
  }
  std::unique_ptr<Zip> zip(new Zip);
  zip->source_ = std::move(source);
  zip->handle_ = handle;
  return zip;
}

std::unique_ptr<Zip> Zip::open_memory(std::string_view bytes, std::string& error) {
  auto source = std::make_unique<Source>();
  source->data = bytes.data();
  source->size = bytes.size();
  return open_source(std::move(source), error);
}

std::unique_ptr<Zip> Zip::open_file(int fd, std::string& error) {
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  auto source = std::make_unique<Source>();
  source->fd = fd;
  source->size = static_cast<std::uint64_t>(end);
  source->window.reset(new char[kWindow]);
  return open_source(std::move(source), error);
}

Zip::~Zip() {
  if (handle_ != nullptr) unzClose(handle_);
}

std::uint64_t Zip::size() const {
  return source_->size;
}

std::vector<Entry> Zip::entries(std::string& error) {
  std::vector<Entry> list;
  if (handle_ == nullptr) return list;  // an archive without members
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(handle_, &global) != UNZ_OK) {
    error = "damaged archive: its end record cannot be read";
    return list;
  }
  if (global.number_entry == 0) return list;
  std::string name(65536, '\0');  // a stored name has at most 65535 bytes
  std::vector<Span> spans;
  int code = unzGoToFirstFile(handle_);
  while (code == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle_, &info, name.data(), static_cast<uLong>(name.size()),
                                nullptr, 0, nullptr, 0) != UNZ_OK) {
      break;
    }
    if (info.compressed_size == kZip64Mark || info.uncompressed_size == kZip64Mark) {
      error = kZip64;
      return {};
    }
    unz64_file_pos pos{};
    if (unzGetFilePos64(handle_, &pos) != UNZ_OK) break;
    Span span;
    if (span_of_current(handle_, info, pos.num_of_file, span)) spans.push_back(span);
    Entry entry;
    entry.name.assign(name.data(), std::min<std::size_t>(info.size_filename, name.size()));
    entry.size = info.uncompressed_size;
    entry.directory_pos = pos.pos_in_zip_directory;
    entry.number = pos.num_of_file;
    entry.plausible = plausible_size(info, source_->size);
    list.push_back(std::move(entry));
    code = unzGoToNextFile(handle_);
  }
  if (code != UNZ_END_OF_LIST_OF_FILE) {
    error = source_->error != 0 ? std::strerror(source_->error)
                                : "damaged archive: its central directory is cut or garbled";
  }
  if (std::string refusal = overlap(spans); !refusal.empty()) {
    error = refusal;
    return {};
  }
  return list;
}

void BufferRelease::operator()(char* p) const {
  if (mapped != 0) {
    ::munmap(p, mapped);
  } else {
    delete[] p;
  }
}

void Buffer::resize(std::size_t n) {
  if (n > capacity_) {
    constexpr std::size_t kHuge = 2u << 20;
    std::size_t room = std::max(n, capacity_ + capacity_ / 2);
    std::unique_ptr<char[], BufferRelease> larger;
    if (room >= kHugeRoom) {
      room = (room + kHuge - 1) / kHuge * kHuge;
      void* p = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      ::madvise(p, room, MADV_HUGEPAGE);  // a hint: the buffer works without
#endif
      larger = std::unique_ptr<char[], BufferRelease>(static_cast<char*>(p), BufferRelease{room});
    } else {
      larger = std::unique_ptr<char[], BufferRelease>(new char[room], BufferRelease{});
    }
    if (size_ != 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = room;
  }
  size_ = n;
}

void Buffer::reserve(std::size_t n) {
  const std::size_t size = size_;
  if (n > capacity_) resize(n);
  size_ = size;
}

std::string Zip::extract(const Entry& entry, Buffer& out) {
  out.resize(0);
  if (handle_ == nullptr) return "damaged archive: its central directory cannot be read";
  unz64_file_pos pos{entry.directory_pos, entry.number};
  unz_file_info64 info{};
  if (unzGoToFilePos64(handle_, &pos) != UNZ_OK ||
      unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return "damaged archive: its central directory cannot be read";
  }
  if ((info.flag & 1) != 0) return "encrypted member: not supported";
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
    return "compression method " + std::to_string(info.compression_method) +
           " is not supported (only stored and deflated members are)";
  }
  if (!plausible_size(info, source_->size))
    return "damaged member: its stated size cannot be right";
  source_->error = 0;
  if (unzOpenCurrentFile(handle_) != UNZ_OK) {
    return source_->error != 0 ? std::strerror(source_->error)
                               : "damaged member: its local header cannot be read";
  }
  try {
    out.resize(info.uncompressed_size);
  } catch (const std::bad_alloc&) {  // a member larger than the memory to be had is its refusal
    unzCloseCurrentFile(handle_);
    out.resize(0);
    return std::strerror(ENOMEM);
  }
  std::uint64_t got = 0;
  int code = 1;
  while (got < out.size()) {
    auto chunk = static_cast<unsigned>(std::min<std::uint64_t>(out.size() - got, INT_MAX / 2));
    code = unzReadCurrentFile(handle_, out.data() + got, chunk);
    if (code <= 0) break;
    got += static_cast<std::uint64_t>(code);
  }
  std::string reason;
  if (code < 0) {
    reason = source_->error != 0 ? std::string(std::strerror(source_->error))
                                 : "damaged member: its compressed data are corrupt";
  } else if (got != out.size()) {
    reason = "damaged member: shorter than its stated size";
  }
  int closed = unzCloseCurrentFile(handle_);
  if (reason.empty() && closed == UNZ_CRCERROR) reason = "damaged member: CRC mismatch";
  if (reason.empty() && closed != UNZ_OK) reason = "damaged member: its data cannot be read";
  if (!reason.empty()) out.resize(0);
  return reason;
}

}  // namespace archive
