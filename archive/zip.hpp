// Reading zip archives: recognising one by its first bytes, listing its members in the archive's
// order and extracting a member into memory. The container and the inflating are the zip
// library's; this file feeds it bytes from memory or from an open file, turns its codes into
// reasons, and refuses what it would read wrongly or endlessly: members that overlap, and zip64
// records. An object is used by one thread at a time; separate objects share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

/// True when `head` (the first bytes of a file, at least four for a yes) starts like a zip
/// archive: a member's local header or, for an archive without members, the end record.
bool is_zip(std::string_view head);

/// The least room a Buffer takes in huge pages.
inline constexpr std::size_t kHugeRoom = std::size_t{1} << 20;

/// Gives back a Buffer's room: taken with new[] (mapped == 0) or mapped, of `mapped` bytes.
struct BufferRelease {
  std::size_t mapped = 0;
  void operator()(char* p) const;
};

/// Bytes that grow without being cleared: every byte is written before it is read, so growing
/// costs no pass over memory. Keeps its room between uses. Room of a megabyte or more is taken in
/// huge pages where the system gives them: a first touch of a page costs far more than its
/// bytes, and a job's buffers are touched anew by every job.
class Buffer {
 public:
  /// Makes the size `n`, keeping the first min(n, size()) bytes; the others are unspecified.
  void resize(std::size_t n);
  /// Takes room for `n` bytes at least, keeping the content, so that no later resize up to `n`
  /// moves it.
  void reserve(std::size_t n);
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[], BufferRelease> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// One member as the archive's central directory describes it.
struct Entry {
  std::string name;                 ///< its path inside the archive, as stored
  std::uint64_t size = 0;           ///< uncompressed size as stored
  std::uint64_t directory_pos = 0;  ///< where its record lies in the central directory
  std::uint64_t number = 0;         ///< its place in the archive's order, from 0
  bool plausible = true;  ///< false when its stated sizes cannot be right: extract refuses it
};

/// A zip archive open for reading.
class Zip {
 public:
  /// Opens the archive held in `bytes`, which must outlive the object. On failure returns null
  /// and sets `error` to the reason.
  static std::unique_ptr<Zip> open_memory(std::string_view bytes, std::string& error);
  /// Opens the archive in the open file `fd`, read with pread; the caller keeps and closes `fd`.
  /// On failure returns null and sets `error` to the reason. Either refuses an archive over
  /// 4 GiB: it has zip64 records.
  static std::unique_ptr<Zip> open_file(int fd, std::string& error);

  ~Zip();
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  /// Every member, directories included, in the archive's order. On a damaged central directory
  /// returns the members read so far and sets `error` to the reason. Returns none, with the
  /// reason, when two members' local headers and data share bytes (checked in O(n log n) before
  /// anything is inflated) or a member's sizes lie in zip64 records.
  std::vector<Entry> entries(std::string& error);

  /// The archive's size in bytes.
  std::uint64_t size() const;

  /// Replaces the content of `out` with the uncompressed bytes of `entry`, checked against its
  /// size and CRC. Returns "" on success, or the reason (a damaged or unsupported member, a read
  /// error of the file, no memory for its size), `out` then holding no meaningful content.
  std::string extract(const Entry& entry, Buffer& out);

  struct Source;  ///< where the bytes come from (internal)

 private:
  Zip() = default;
  static std::unique_ptr<Zip> open_source(std::unique_ptr<Source> source, std::string& error);
  std::unique_ptr<Source> source_;
  void* handle_ = nullptr;
};

}  // namespace archive
