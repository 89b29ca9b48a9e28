// The baseline for the apply benchmark: the least work that writes a 1.0 patch's
// records into an image — stream the patch, one positioned write per record, or
// with --runs one per run of records that continue each other. Prints the number
// of writes on standard error. Builds for Linux and, for the Wine figures, Windows.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using Image = HANDLE;
Image open_image(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
bool valid(Image h) { return h != INVALID_HANDLE_VALUE; }
bool write_at(Image h, const unsigned char* data, std::size_t n, std::uint64_t at) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(at);
  ov.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD put = 0;
  return WriteFile(h, data, static_cast<DWORD>(n), &put, &ov) && put == n;
}
void close_image(Image h) { CloseHandle(h); }
#else
using Image = int;
Image open_image(const char* path) { return open(path, O_RDWR); }
bool valid(Image fd) { return fd >= 0; }
bool write_at(Image fd, const unsigned char* data, std::size_t n, std::uint64_t at) {
  return pwrite(fd, data, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}
void close_image(Image fd) { close(fd); }
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool runs = argc == 4 && std::strcmp(argv[1], "--runs") == 0;
  if (argc != 3 && !runs) {
    std::fprintf(stderr, "usage: plain_apply [--runs] IMAGE PATCH\n");
    return 2;
  }
  Image image = open_image(argv[argc - 2]);
  FILE* patch = std::fopen(argv[argc - 1], "rb");
  if (!valid(image) || !patch) return 1;
  std::vector<char> buf(1 << 20);
  std::setvbuf(patch, buf.data(), _IOFBF, buf.size());
  std::fseek(patch, 56, SEEK_SET);
  unsigned char head[5];
  std::vector<unsigned char> run(1 << 20);
  std::size_t run_size = 0;
  std::uint64_t run_at = 0, writes = 0;
  auto flush = [&] {
    if (run_size > 0 && !write_at(image, run.data(), run_size, run_at)) return false;
    writes += run_size > 0;
    run_size = 0;
    return true;
  };
  while (std::fread(head, 1, 5, patch) == 5) {
    std::uint32_t offset = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    if ((!runs || offset != run_at + run_size || run_size + head[4] > run.size()) && !flush()) return 1;
    if (run_size == 0) run_at = offset;
    if (std::fread(run.data() + run_size, 1, head[4], patch) != head[4]) return 1;
    run_size += head[4];
  }
  if (!flush()) return 1;
  close_image(image);
  std::fprintf(stderr, "writes: %llu\n", static_cast<unsigned long long>(writes));
  return 0;
}
