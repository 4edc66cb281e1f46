/*
 * Defines the single layer object and its harness reset, which closes the units' files and frees
 * their names and buffers and the heap record before rebuilding the object as at process start.
 */
#include "recordio/state.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace recordio::detail {

constinit LayerState layer;

void reset_layer(const sigset_t& mask) {
  for (Unit& u : layer.units) {
    if (u.connected && u.name != nullptr) close(u.stream.fd);  // the standard streams stay open
    std::free(u.name);
    std::free(u.stream.in_buf);
    std::free(u.stream.out_buf);
  }
  // Only a heap record buffer is freed; the fixed one lives inside the object itself.
  if (layer.record.buf != layer.record.fixed) std::free(layer.record.buf);
  std::destroy_at(&layer);
  std::construct_at(&layer);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

}  // namespace recordio::detail
