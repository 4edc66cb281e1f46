#include "archive/zip.hpp"

#include <minizip/unzip.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace archive {

// The bytes the zip library reads through its file callbacks: a buffer, or a file read with
// pread at our own position so that no other reader of the descriptor is disturbed.
struct Zip::Source {
  const char* data = nullptr;
  std::uint64_t size = 0;
  int fd = -1;
  std::uint64_t pos = 0;
  int error = 0;  ///< errno of the last failed read, 0 when none
};

namespace {

using Source = Zip::Source;

voidpf open_source_cb(voidpf, const void* source, int) {
  return const_cast<void*>(source);
}

uLong read_source(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<Source*>(stream);
  std::uint64_t want = std::min<std::uint64_t>(size, s->pos < s->size ? s->size - s->pos : 0);
  if (s->fd < 0) {
    std::memcpy(buf, s->data + s->pos, want);
    s->pos += want;
    return static_cast<uLong>(want);
  }
  std::uint64_t got = 0;
  while (got < want) {
    ssize_t n =
        pread(s->fd, static_cast<char*>(buf) + got, want - got, static_cast<off_t>(s->pos + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s->error = errno;
      break;
    }
    if (n == 0) break;  // the file shrank under us: the library sees a short read
    got += static_cast<std::uint64_t>(n);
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
  return open_source(std::move(source), error);
}

Zip::~Zip() {
  if (handle_ != nullptr) unzClose(handle_);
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
  int code = unzGoToFirstFile(handle_);
  while (code == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle_, &info, name.data(), static_cast<uLong>(name.size()),
                                nullptr, 0, nullptr, 0) != UNZ_OK) {
      break;
    }
    unz64_file_pos pos{};
    if (unzGetFilePos64(handle_, &pos) != UNZ_OK) break;
    Entry entry;
    entry.name.assign(name.data(), std::min<std::size_t>(info.size_filename, name.size()));
    entry.size = info.uncompressed_size;
    entry.directory_pos = pos.pos_in_zip_directory;
    entry.number = pos.num_of_file;
    list.push_back(std::move(entry));
    code = unzGoToNextFile(handle_);
  }
  if (code != UNZ_END_OF_LIST_OF_FILE) {
    error = source_->error != 0 ? std::strerror(source_->error)
                                : "damaged archive: its central directory is cut or garbled";
  }
  return list;
}

void Buffer::resize(std::size_t n) {
  if (n > capacity_) {
    std::size_t room = std::max(n, capacity_ + capacity_ / 2);
    std::unique_ptr<char[]> larger(new char[room]);
    if (size_ != 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = room;
  }
  size_ = n;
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
