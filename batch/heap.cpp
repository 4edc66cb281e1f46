#include "batch/heap.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace batch {

namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

// Above this the C library maps a block of its own (run_directory sets it at 32 MiB), and its heaps
// of other threads hold 64 MiB at most: the room stays well below both.
constexpr std::size_t kLargest = std::size_t{16} << 20;

// The C library's chunk header before each block, and its alignment of sizes.
constexpr std::uintptr_t kHeader = 2 * sizeof(std::size_t);

}  // namespace

HeapRoom::HeapRoom(std::size_t bytes) {
#if defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)  // a sanitizer has its own heap
  if (bytes == 0 || bytes > kLargest) return;
  // One block of the room and a huge page more is taken, marked and given back: the heap has grown
  // to hold it, and the next blocks handed out start where it started, since a freed block beside
  // the heap's free end joins it. The part before the first huge page boundary is taken again and
  // held (never touched, so it costs no memory), so that what follows starts on the boundary.
  const std::size_t room = (bytes + kHuge - 1) & ~(kHuge - 1);
  void* block = std::malloc(room + kHuge);
  if (block == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (at + kHuge - 1) & ~(kHuge - 1);
  marked_ = ::madvise(reinterpret_cast<void*>(start), room, MADV_HUGEPAGE) == 0;
  std::free(block);
  if (start - at >= 2 * kHeader) plug_ = std::malloc(start - at - kHeader / 2);
#else
  (void)bytes;
#endif
}

HeapRoom::~HeapRoom() {
  std::free(plug_);
}

}  // namespace batch
