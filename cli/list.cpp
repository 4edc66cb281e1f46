/*
 * Prints one catalog of the named record files without converting them. Each operand is read
 * whole, and a zip operand is replaced by its record members, each an item of its own. A worker
 * pool then describes the items in parallel, each worker filling in only its own item's rows or
 * failure. Last, the main thread prints the catalog header and then the rows in item order, with
 * failures given as reports. The exit status is 1 when any item failed or standard output could
 * not be written.
 */
#include "cli/list.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive/zip.hpp"
#include "batch/pool.hpp"
#include "cli/archive_input.hpp"
#include "cli/directory_mode.hpp"
#include "files/input.hpp"
#include "metadata/output.hpp"
#include "report/report.hpp"

namespace cli {

namespace {

// One record file to describe: its name in messages, the operand it is or is in, its bytes, and
// its catalog rows or the message why it has none.
struct Item {
  std::string name;
  std::string file;
  archive::Buffer bytes;
  std::string failure;
  std::string rows;
};

}  // namespace

int run_list(const Options& options) {
  std::vector<Item> items;
  for (const std::string& name : options.files) {
    Item item;
    item.name = name;
    item.file = name;
    // An unreadable operand keeps its message and is still pushed below, so it is reported in its
    // place.
    if (int error = files::read_whole(name, item.bytes); error != 0) {
      item.failure = report::about(name, std::strerror(error));
    } else if (archive::is_zip(item.bytes.view())) {
      // The archive's members take its place, and their file stays the operand, so source_of names
      // each one as a member of it. An unreadable archive comes back as one failed member.
      for (ArchiveMember& m : archive_members(name, item.bytes.view(), options.max_ratio)) {
        Item member;
        member.name = std::move(m.name);
        member.file = name;
        member.bytes = std::move(m.bytes);
        member.failure = std::move(m.failure);
        items.push_back(std::move(member));
      }
      continue;
    }
    items.push_back(std::move(item));
  }
  const unsigned jobs = options.jobs != 0 ? options.jobs : batch::available_cpus();
  // Each worker reads and fills only items[i], so no lock is needed, and the output keeps operand
  // order whatever order the workers finish in.
  batch::WorkerPool(items.size(), jobs, [&](std::size_t i, unsigned) {
    Item& item = items[i];
    if (!item.failure.empty()) return;
    try {
      metadata::Table description;
      std::string refusal = describe_one(item.bytes.view(), item.name, item.file, options.quantity,
                                         options.checksum, description);
      if (refusal.empty()) {
        item.rows = metadata::catalog_rows(description, "");
      } else {
        // The refusal ("RECORD: text") follows the quoted name and a colon.
        item.failure = report::quote(item.name) + ":" + refusal;
      }
    } catch (const std::bad_alloc&) {  // an exception would end the process from a worker
      item.failure = report::about(item.name, std::strerror(ENOMEM));
    }
    item.bytes = archive::Buffer();  // what is described is not needed again
  }).join();
  bool good = true;
  // The header is printed even when every item fails.
  std::fputs(metadata::catalog_header().c_str(), stdout);
  for (const Item& item : items) {
    if (!item.failure.empty()) {
      report::say(item.failure);
      good = false;
    } else {
      std::fwrite(item.rows.data(), 1, item.rows.size(), stdout);
    }
  }
  // A write error may show only at the flush, and it ends the run with 1 whatever the items gave.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report::say(std::string("standard output: ") + std::strerror(errno));
    return 1;
  }
  return good ? 0 : 1;
}

}  // namespace cli
