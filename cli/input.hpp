// Reading a whole input file into memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace cli {

/// The bytes of one input file.
struct InputBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

/// Reads all of `name` ("-": standard input) with few system calls. Returns 0, or the errno
/// value of the failure.
int read_input(const std::string& name, InputBytes& bytes);

}  // namespace cli
