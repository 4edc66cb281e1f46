// Writes the synthetic archive of the archive benchmark: FILES V2 files (default 300) in
// DIR/v2/, a mix of older single-channel files with three decimals and newer three-channel
// files with six decimals and touching fields (seven in eight), 3000 to 20000 points each; and the
// same files packed in DIR/zip/, ten to an archive, each archive with a non-V2 member beside them.
// Deterministic: the same arguments give the same bytes.
//
//   cdmg2csv_make_archive DIR [FILES]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synthetic/v2_text.hpp"
#include "synthetic/zip_writer.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: cdmg2csv_make_archive DIR [FILES]\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  int files = argc == 3 ? std::atoi(argv[2]) : 300;
  if (files <= 0) {
    std::fputs("cdmg2csv_make_archive: FILES must be a positive number\n", stderr);
    return 2;
  }
  mkdir(dir.c_str(), 0777);
  mkdir((dir + "/v2").c_str(), 0777);
  mkdir((dir + "/zip").c_str(), 0777);
  std::vector<synthetic::ZipMember> members;
  unsigned long long total = 0;
  for (int k = 0; k < files; ++k) {
    synthetic::V2Spec spec;
    spec.seed = static_cast<std::uint32_t>(k + 1);
    spec.newer = k % 8 != 0;  // seven in eight
    spec.channels = spec.newer ? 3 : 1;
    spec.points = 3000 + static_cast<int>((static_cast<unsigned>(k) * 7919u) % 17001u);
    std::string text = synthetic::v2_file(spec);
    total += text.size();
    char name[32];
    std::snprintf(name, sizeof name, "SYN%04d.V2", k + 1);
    std::FILE* f = std::fopen((dir + "/v2/" + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
      std::perror(name);
      return 1;
    }
    members.push_back({name, std::move(text), true});
    if (members.size() == 10 || k + 1 == files) {
      members.push_back({"README.TXT", "Synthetic event: V2 files for a benchmark.\r\n", true});
      char zip_name[32];
      std::snprintf(zip_name, sizeof zip_name, "EVENT%03d.zip", k / 10 + 1);
      std::string error = synthetic::write_zip(dir + "/zip/" + zip_name, members);
      if (!error.empty()) {
        std::fprintf(stderr, "cdmg2csv_make_archive: %s\n", error.c_str());
        return 1;
      }
      members.clear();
    }
  }
  std::printf("%d V2 files, %llu bytes of V2 text, in %s/v2 and %s/zip\n", files, total,
              dir.c_str(), dir.c_str());
  return 0;
}
