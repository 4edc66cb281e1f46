/*
 * Writes an archive through the minizip library: it creates the file, then opens, writes and
 * closes one member at a time in the given order. The first member that fails stops the loop, the
 * archive is closed either way, and the first error found is returned as text, or "" on success.
 */
#include "synthetic/zip_writer.hpp"

#include <minizip/zip.h>

#include <climits>
#include <cstring>

namespace synthetic {

std::string write_zip(const std::string& path, const std::vector<ZipMember>& members) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return path + ": cannot create the archive";
  std::string error;
  for (const ZipMember& m : members) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    info.tmz_date.tm_year = 2020;
    info.tmz_date.tm_mday = 1;
    // Method 0 stores the bytes uncompressed.
    int method = m.deflate ? Z_DEFLATED : 0;
    // The last argument asks for zip64 headers once a member's size reaches the 32-bit limit.
    if (zipOpenNewFileInZip64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                              Z_DEFAULT_COMPRESSION, m.bytes.size() >= 0xffffffffu) != ZIP_OK ||
        zipWriteInFileInZip(zip, m.bytes.data(), static_cast<unsigned>(m.bytes.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      error = path + ": cannot write member " + m.name;
      break;
    }
  }
  // A failure to close is reported only when no member failed before it.
  if (zipClose(zip, nullptr) != ZIP_OK && error.empty()) error = path + ": cannot close";
  return error;
}

}  // namespace synthetic
