// Room in the calling thread's heap mapped in huge pages, taken once for a worker of a run. On a
// virtual machine each first touch of a 4 KiB page can cost a trap of tens of microseconds, and a
// worker's values and strings come and go in its heap from file to file: taken in 2 MiB pages, the
// room it reuses costs one fault per 2 MiB instead of 512. Only a hint to the system and the C
// library: nothing depends on it, and without huge pages it changes nothing.
#pragma once

#include <cstddef>

namespace batch {

class HeapRoom {
 public:
  /// Asks that about `bytes` of the calling thread's heap, the next it hands out, be mapped in huge
  /// pages. Gains nothing for a size the C library maps on its own rather than take from the heap
  /// (the caller raises mallopt's M_MMAP_THRESHOLD), and does nothing when memory cannot be had.
  explicit HeapRoom(std::size_t bytes);
  /// Gives back the little it holds to keep the room in place.
  ~HeapRoom();
  HeapRoom(const HeapRoom&) = delete;
  HeapRoom& operator=(const HeapRoom&) = delete;

  /// True when the room was marked for huge pages.
  bool marked() const { return marked_; }

 private:
  void* plug_ = nullptr;
  bool marked_ = false;
};

}  // namespace batch
