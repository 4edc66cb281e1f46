// Zip archives laid out byte by byte, for fixtures the zip library never writes: central records
// that point into one another's members, and zip64 records. Members are stored, not compressed.
#pragma once

#include <cstdint>
#include <string>

namespace synthetic {

class RawZip {
 public:
  /// The local header and data of a stored member. With `zip64` both sizes are left to a zip64
  /// extra field, as `zip -fz` writes them.
  static std::string local_member(const std::string& name, const std::string& data,
                                  bool zip64 = false);
  /// Appends `bytes` to the members as they are; returns the offset where they start.
  std::uint64_t add_bytes(const std::string& bytes);
  /// Appends local_member(name, data, zip64) to the members; returns the offset of its header.
  std::uint64_t add_local(const std::string& name, const std::string& data, bool zip64 = false);
  /// Adds a central directory record for a stored member `name` holding `data` whose local
  /// header lies at `offset`. With `zip64` its sizes and offset are left to a zip64 extra field.
  void add_central(const std::string& name, const std::string& data, std::uint64_t offset,
                   bool zip64 = false);
  /// Adds a member and its central record.
  void add(const std::string& name, const std::string& data, bool zip64 = false);
  /// The archive: the members, the central directory and its end record, preceded by the zip64
  /// end record and its locator when `zip64` (the end record's fields then say so).
  std::string finish(bool zip64 = false) const;

 private:
  std::string members_;
  std::string central_;
  std::uint64_t count_ = 0;
};

}  // namespace synthetic
