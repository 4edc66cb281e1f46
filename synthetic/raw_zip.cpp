/*
 * Builds zip archives by hand in memory, with every member stored uncompressed. Local headers and
 * their data accumulate in members_, central directory records in central_, and count_ counts the
 * central records. add_local returns an offset measured from the start of members_, and
 * add_central records whatever offset it is given, so records may point at any bytes, shared ones
 * included. finish joins the members and the directory and appends the end records, so every
 * member must be added before it is called.
 */
#include "synthetic/raw_zip.hpp"

#include <zlib.h>

namespace synthetic {

namespace {

constexpr std::uint32_t kMark = 0xffffffffu;  // "the value is in the zip64 extra field"

// Little-endian with the width in bytes: put(out, 0x0102, 2) appends 0x02 then 0x01; higher bytes
// are dropped.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The fields from "version needed" to the name's length, shared by both headers.
void put_common(std::string& out, const std::string& name, const std::string& data,
                bool zip64_sizes) {
  // 45 is the zip64 format's version number, 10 that of a plain stored member.
  put(out, zip64_sizes ? 45 : 10, 2);  // version needed
  put(out, 0, 2);                      // flags
  put(out, 0, 2);                      // stored
  put(out, 0, 2);                      // time
  put(out, 0x21, 2);                   // date: 1980-01-01
  put(out, crc_of(data), 4);
  // Compressed and uncompressed sizes are the same because the data is stored as is.
  put(out, zip64_sizes ? kMark : data.size(), 4);
  put(out, zip64_sizes ? kMark : data.size(), 4);
  put(out, name.size(), 2);
}

}  // namespace

std::string RawZip::local_member(const std::string& name, const std::string& data, bool zip64) {
  std::string out;
  put(out, 0x04034b50, 4);
  put_common(out, name, data, zip64);
  // Extra field length: 4 bytes of id and size plus the two 8-byte sizes.
  put(out, zip64 ? 20 : 0, 2);
  out += name;
  if (zip64) {
    // Extra field id 1, the zip64 extended information, holding 16 bytes of sizes.
    put(out, 1, 2);
    put(out, 16, 2);
    put(out, data.size(), 8);
    put(out, data.size(), 8);
  }
  return out + data;
}

std::uint64_t RawZip::add_bytes(const std::string& bytes) {
  // The offset is the length before appending, i.e. where the new bytes begin.
  std::uint64_t offset = members_.size();
  members_ += bytes;
  return offset;
}

std::uint64_t RawZip::add_local(const std::string& name, const std::string& data, bool zip64) {
  return add_bytes(local_member(name, data, zip64));
}

void RawZip::add_central(const std::string& name, const std::string& data, std::uint64_t offset,
                         bool zip64) {
  std::string& out = central_;
  put(out, 0x02014b50, 4);
  put(out, 0x031e, 2);  // made by: Unix
  put_common(out, name, data, zip64);
  // 4 bytes of id and size plus two sizes and the offset, 8 bytes each.
  put(out, zip64 ? 28 : 0, 2);  // extra
  put(out, 0, 2);               // comment
  put(out, 0, 2);               // disk
  put(out, 0, 2);               // internal attributes
  put(out, 0, 4);               // external attributes
  put(out, zip64 ? kMark : offset, 4);
  out += name;
  if (zip64) {
    put(out, 1, 2);
    put(out, 24, 2);
    put(out, data.size(), 8);
    put(out, data.size(), 8);
    put(out, offset, 8);
  }
  ++count_;
}

void RawZip::add(const std::string& name, const std::string& data, bool zip64) {
  add_central(name, data, add_local(name, data, zip64), zip64);
}

std::string RawZip::finish(bool zip64) const {
  std::string out = members_ + central_;
  // The central directory begins right after the members, so its offset is their total length.
  const std::uint64_t central_at = members_.size();
  if (zip64) {
    // Taken before the zip64 end record is written, so the locator can point back to it.
    const std::uint64_t end64_at = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);  // the size of the rest of the record
    put(out, 0x031e, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, count_, 8);
    put(out, count_, 8);
    put(out, central_.size(), 8);
    put(out, central_at, 8);
    put(out, 0x07064b50, 4);  // its locator
    put(out, 0, 4);
    put(out, end64_at, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  // Entry counts are 2 bytes here, so put keeps only their low 16 bits.
  put(out, count_, 2);
  put(out, count_, 2);
  put(out, central_.size(), 4);
  // With zip64 the directory offset is left to the zip64 end record.
  put(out, zip64 ? kMark : central_at, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace synthetic
