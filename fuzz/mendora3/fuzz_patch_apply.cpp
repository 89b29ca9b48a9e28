// Applying or undoing any patch to a small image. The image must end unchanged
// (refused or declined patches), exactly as an independent in-memory apply of the
// same records says, or, where a write hit the file-size limit, holding a prefix of
// the records: the apply joins records that continue each other into one write, so
// a failed write may leave out records before the one that reached the limit. Byte 3 of the input (never read by the engine) chooses undo,
// byte 4 the answer to failed image checks.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "../fuzz_files.h"
#include "patch_flow.h"
#include "uStd.h"
#include "uVEQ3.h"

namespace {

constexpr std::size_t kImageSize = 40000;
constexpr std::int64_t kSizeLimit = 1 << 20;  // 3.0 offsets reach 2^63: writes stop here

using Bytes = std::vector<std::uint8_t>;

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

Bytes initial_image() {
  Bytes img(kImageSize);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  return img;
}

bool block_matches(const Bytes& img, std::size_t at, const std::uint8_t* block) {
  return at + 1024 <= img.size() && std::memcmp(img.data() + at, block, 1024) == 0;
}

struct Expected {
  Bytes image;
  bool success;
  // For a failed run: the images after each prefix of the records, as a check.
  std::function<bool(const Bytes&)> accepts;
};

struct Rec {
  std::int64_t offset, data_at;
  unsigned length;
};

// Writes one record as far as the file-size limit lets it; false when it reached the limit.
bool apply_record(Bytes& img, const Bytes& patch, const Rec& r) {
  if (r.length == 0) return true;
  // Compared against the limit by subtraction: offset + length may pass INT64_MAX.
  const std::int64_t writable = r.offset >= kSizeLimit ? 0 : std::min<std::int64_t>(r.length, kSizeLimit - r.offset);
  if (writable > 0) {
    if (img.size() < static_cast<std::size_t>(r.offset + writable)) img.resize(r.offset + writable, 0);
    std::memcpy(img.data() + r.offset, &patch[r.data_at], static_cast<std::size_t>(writable));
  }
  return r.offset <= kSizeLimit - static_cast<std::int64_t>(r.length);
}

// True when `actual` equals the image after some prefix of `recs`, up to and
// including `failed` (written as far as the limit let it). Counts the differing
// bytes as records are laid on, so each prefix costs only its own bytes.
bool is_prefix_image(const Bytes& initial, const Bytes& patch, const std::vector<Rec>& recs, std::size_t failed,
                     const Bytes& actual) {
  Bytes cur = initial;
  auto differs = [&](std::size_t p) {
    const bool in_cur = p < cur.size(), in_actual = p < actual.size();
    return in_cur != in_actual || (in_cur && cur[p] != actual[p]);
  };
  std::int64_t mismatches = 0;
  for (std::size_t p = 0; p < std::max(cur.size(), actual.size()); ++p) mismatches += differs(p);
  if (mismatches == 0) return true;
  for (std::size_t i = 0; i <= failed && i < recs.size(); ++i) {
    const Rec& r = recs[i];
    if (r.length == 0 || r.offset >= kSizeLimit) continue;
    const std::size_t end = static_cast<std::size_t>(std::min<std::int64_t>(r.offset + r.length, kSizeLimit));
    const std::size_t old_size = cur.size();
    for (std::size_t p = std::min<std::size_t>(old_size, r.offset); p < end; ++p) mismatches -= differs(p);
    apply_record(cur, patch, r);
    for (std::size_t p = std::min<std::size_t>(old_size, r.offset); p < end; ++p) mismatches += differs(p);
    if (mismatches == 0) return true;
  }
  return false;
}

// What the apply must leave: an independent reading of the format.
Expected reference(const Bytes& patch, const Bytes& image, bool undo_wanted, bool answer_yes) {
  Expected refused{image, false, nullptr};
  const std::int64_t T = static_cast<std::int64_t>(patch.size());
  if (T < 6 || std::memcmp(patch.data(), "VEQ", 3) != 0) return refused;
  Bytes h(patch.begin(), patch.begin() + std::min<std::size_t>(patch.size(), 1084));
  h.resize(1084, 0);
  const int method = patch[5];
  std::int64_t H = 0, E = 0;
  int offset_size = 4;
  bool with_undo = false, write_undo = false;
  if (method == 0) {
    H = 56;
    E = T;
  } else if (method == 1) {
    H = 1084;
    E = T;
    if (T >= 7 && std::memcmp(&patch[T - 7], "DIZ", 3) == 0) E = T - 38 - static_cast<std::int64_t>(le(&patch[T - 4], 4));
    if (static_cast<std::int64_t>(le(&h[56], 4)) != static_cast<std::int64_t>(image.size()) && !answer_yes) return refused;
    if (!block_matches(image, 37664, &h[60]) && !answer_yes) return refused;
  } else if (method == 2) {
    H = h[57] == 0 ? 60 : 1084;
    E = T;
    if (T >= 5 && std::memcmp(&patch[T - 5], "DIZ", 3) == 0) E = T - 36 - static_cast<std::int64_t>(le(&patch[T - 2], 2));
    offset_size = 8;
    write_undo = undo_wanted && h[58] != 0;
    with_undo = write_undo || h[58] == 1;
    if (h[57] == 1 && !block_matches(image, h[56] == 1 ? 32928 : 37664, &h[60]) && !answer_yes) return refused;
  } else {
    return refused;
  }
  if (E - H <= 0) return refused;

  std::vector<Rec> recs;
  for (std::int64_t pos = H; pos != E;) {
    if (pos + offset_size + 1 > E) return refused;
    Rec r{};
    r.offset = static_cast<std::int64_t>(le(&patch[pos], offset_size));
    r.length = patch[pos + offset_size];
    std::int64_t size = offset_size + 1 + static_cast<std::int64_t>(r.length) * (with_undo ? 2 : 1);
    if (pos + size > E) return refused;
    // Negative, or ending past the largest 64-bit position: refused before anything is written.
    if (r.offset < 0 || r.offset > INT64_MAX - static_cast<std::int64_t>(r.length)) return refused;
    r.data_at = pos + offset_size + 1 + (write_undo ? r.length : 0);
    recs.push_back(r);
    pos += size;
  }
  Expected out{image, true, nullptr};
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (!apply_record(out.image, patch, recs[i])) {
      out.success = false;
      out.accepts = [image, patch, recs, i](const Bytes& actual) { return is_prefix_image(image, patch, recs, i, actual); };
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim {};
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = kSizeLimit;
  setrlimit(RLIMIT_FSIZE, &lim);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::signal(SIGXFSZ, SIG_IGN);  // libFuzzer may have put its own handler in place
  const Bytes patch(data, data + size);
  const bool undo_wanted = size > 3 && (data[3] & 1);
  const bool answer_yes = size > 4 && (data[4] & 1);
  const Bytes image = initial_image();
  const std::string patch_path = fuzz_files::write_file("apply.veq", patch.data(), patch.size());
  const std::string image_path = fuzz_files::write_file("apply.img", image.data(), image.size());

  int errors = 0;
  uStd::SetErrorHook([&](const uStd::EngineError&) { ++errors; });
  bool success = false;
  auto loaded = patch_flow::LoadPatchFile(patch_path);
  if (loaded.status == patch_flow::LoadStatus::Loaded) {
    if (!uStd::OpenImage(uStd::ImageHandle, image_path) || !uStd::OpenPatch(uStd::PatchHandle, patch_path))
      std::abort();
    bool undo = undo_wanted && loaded.method == 2 && uVEQ3::HasUndo3();
    auto result = patch_flow::CheckAndWrite(uStd::ReadMethod(uStd::PatchHandle), undo,
                                            [&](const std::string&) { return answer_yes; });
    success = result == patch_flow::WriteResult::Written;
    if (result == patch_flow::WriteResult::Failed && errors != 1) std::abort();
    uStd::ClosePatchFile(uStd::PatchHandle);
    plat::close_file(uStd::ImageHandle);
  }
  Expected want = reference(patch, image, undo_wanted, answer_yes);
  if (success != want.success) std::abort();
  const Bytes actual = fuzz_files::read_file(image_path);
  if (want.accepts ? !want.accepts(actual) : actual != want.image) std::abort();
  return 0;
}
