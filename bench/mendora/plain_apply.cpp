// The baseline for the apply benchmark: the least work that writes a 1.0 patch's
// records into an image — stream the patch, one positioned write per record.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plain_apply IMAGE PATCH\n");
    return 2;
  }
  int image = open(argv[1], O_RDWR);
  FILE* patch = std::fopen(argv[2], "rb");
  if (image < 0 || !patch) return 1;
  std::vector<char> buf(1 << 20);
  std::setvbuf(patch, buf.data(), _IOFBF, buf.size());
  std::fseek(patch, 56, SEEK_SET);
  unsigned char head[5];
  unsigned char data[255];
  while (std::fread(head, 1, 5, patch) == 5) {
    std::uint32_t offset = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    if (std::fread(data, 1, head[4], patch) != head[4]) return 1;
    if (pwrite(image, data, head[4], offset) != head[4]) return 1;
  }
  close(image);
  return 0;
}
