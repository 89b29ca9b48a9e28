// Helper for the platform tests: tries to open a file from another process.
// Usage: platform_open_probe read|write PATH. Exit 0: opened; 3: refused; 2: usage.
#include <string>

#include "file_io.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const plat::Access access = mode == "write" ? plat::Access::ReadWrite : plat::Access::Read;
  plat::FileHandle file = plat::open_exclusive(argv[2], access);
  if (file == plat::kNoFile) return 3;
  plat::close_file(file);
  return 0;
}
