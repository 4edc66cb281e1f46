// What the fuzz targets share: running the record layer many times in one process.
//
// The layer ends the process after its fatal report. Here the final ending is replaced by an
// exception that carries the harness back to the loop; the report itself is still written, to a
// capture file in place of the error stream, and checked. After every run the layer is brought
// back to its state at process start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "conversion/run.hpp"

namespace fuzz {

/// How one run of the layer ended.
struct RunEnd {
  bool ended_process = false;  ///< the layer ended the process (fatal report or signal message)
  int kill = 0;                ///< 1: by abort, 0: with exit status 1
  std::string report;          ///< what the layer wrote on the error stream
  std::string console;         ///< what the layer wrote on the standard output
};

/// Runs `body` against a fresh layer, with the error stream and the standard output captured.
/// Units are closed by f_exit when the body returns normally, as at the end of the program.
RunEnd run_layer(const std::function<void()>& body);

/// A file whose content is set for each run, with a name the layer can open ("/proc/self/fd/N"),
/// padded with blanks to a field of 80 characters.
class InputFile {
 public:
  using Field = conversion::TextField;
  InputFile();
  void set(const std::uint8_t* data, std::size_t size);
  const Field& field() const { return field_; }
  std::string_view name() const;

 private:
  int fd_ = -1;
  Field field_;
};

/// Replaces the stream of `unit` (connected to a file) with the read end of a pipe that delivers
/// `data` in packets of `chunk` bytes (0: one packet), so that every refill of the layer's input
/// buffer ends where a packet ends. The stream then ends.
void deliver_in_packets(int unit, const std::uint8_t* data, std::size_t size, std::size_t chunk);

/// Stops the fuzzer with a message on the real error stream: the property did not hold.
[[noreturn]] void fail(const std::string& what, const std::uint8_t* data, std::size_t size);

/// Checks a fatal report of a failed read on the named file: its first line is one of
/// `first_lines`, the state lines name unit 11 and `name`, the last layout is one of `layouts`,
/// and the last line says a read. Returns an empty string or what is wrong.
std::string check_read_report(const std::string& report, std::string_view name,
                              std::initializer_list<std::string_view> first_lines,
                              std::initializer_list<std::string_view> layouts);

}  // namespace fuzz
