// Create, then apply: a patch made by veq_diff::Create (what mendora-cli create
// runs) from two images derived from the input, loaded and applied through a
// patch_flow::Session as mendora-cli apply does, must turn the original into the
// modified image byte for byte; a 3.0 patch with undo data must then undo back to
// the original (zero bytes where the patch lengthened it). Where create refuses,
// the refusal must be the one its rules call for and no patch may be left behind.
//
// Input, read from the front in this order (missing bytes read as zero):
//   format: % 3 -> 1.0, 2.0, 3.0
//   switches: 1 --no-undo, 2 --no-block, 4 --gi, 8 --diz, 16 --description,
//     32 a file already at the patch's name, 64 --force, 128 a leftover temporary file
//   original size: % 5 -> empty, or from two more bytes: small, around the end of
//     the GI block, around the end of the normal block, anything up to 48 KiB
//   content: % 4 -> zeros, a counting pattern, pseudo-random (one more byte), 0xFF
//   size change: % 4 -> none, grows (two bytes), shrinks (two bytes), grows by 1..16 (one byte)
//   the FILE_ID.DIZ text and the description, each a length byte and the bytes,
//   then edits of the modified image until the input ends (see edit()).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../fuzz_files.h"
#include "patch_flow.h"
#include "uStd.h"
#include "uVEQ2.h"
#include "uVEQ3.h"
#include "veq_diff.h"
#include "veq_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using veq_diff::CreateStatus;
using veq_writer::Version;

constexpr std::size_t kMaxEdits = 64;

void require(bool ok) {
  if (!ok) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Little-endian; each byte read in its own statement, so the order is fixed.
  unsigned u16() {
    const unsigned lo = byte();
    return lo | byte() << 8;
  }
  unsigned u24() {
    const unsigned lo = u16();
    return lo | byte() << 16;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

void fill(Bytes& b, std::size_t from, unsigned kind, std::uint32_t seed) {
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = from; i < b.size(); ++i) {
    switch (kind) {
      case 0: b[i] = 0; break;
      case 1: b[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8)); break;
      case 2:
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = static_cast<std::uint8_t>(x);
        break;
      default: b[i] = 0xFF; break;
    }
  }
}

// One edit of the modified image (a "both" literal also of the original): scattered
// bytes, runs short and long (past a record's 255 bytes), at the very start and end.
void edit(Input& in, Bytes& orig, Bytes& mod) {
  const unsigned kind = in.byte() % 8;
  if (mod.empty()) {
    in.byte();
    return;
  }
  const std::size_t n = mod.size();
  auto xor_run = [&](std::size_t at, std::size_t len, unsigned v) {
    for (std::size_t i = at; i < n && i < at + len; ++i) mod[i] ^= static_cast<std::uint8_t>(v | 1);
  };
  switch (kind) {
    case 0: {  // one byte
      const std::size_t at = in.u24() % n;
      xor_run(at, 1, in.byte());
      break;
    }
    case 1: {  // a run that changes every byte
      const std::size_t at = in.u24() % n, len = in.u16() % 1024 + 1;
      xor_run(at, len, in.byte());
      break;
    }
    case 2: {  // a run set to one value: some of its bytes may stay as they were
      const std::size_t at = in.u24() % n, len = in.u16() % 1024 + 1;
      const std::uint8_t v = static_cast<std::uint8_t>(in.byte());
      for (std::size_t i = at; i < n && i < at + len; ++i) mod[i] = v;
      break;
    }
    case 3: {  // from the first byte
      const std::size_t len = in.byte() + 1;
      xor_run(0, len, in.byte());
      break;
    }
    case 4: {  // to the last byte
      const std::size_t len = std::min<std::size_t>(in.byte() + 1, n);
      xor_run(n - len, len, in.byte());
      break;
    }
    case 5: {  // bytes a few apart, around the gaps the planner weighs
      const std::size_t at = in.u24() % n, step = in.byte() % 16 + 1, count = in.byte() + 1;
      const unsigned v = in.byte();
      for (std::size_t k = 0; k < count && at + k * step < n; ++k) xor_run(at + k * step, 1, v);
      break;
    }
    case 6: {  // given bytes, in the modified image only or in both
      const std::size_t at = in.u24() % n;
      const unsigned head = in.byte();
      const std::size_t len = head % 8 + 1;
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t v = static_cast<std::uint8_t>(in.byte());
        if (at + i < n) mod[at + i] = v;
        if ((head & 0x80) && at + i < orig.size()) orig[at + i] = v;
      }
      break;
    }
    default: {  // a long run: several records, and one past a multiple of 255
      const std::size_t at = in.u24() % n, len = 250 + in.u16() % 800;
      xor_run(at, len, in.byte());
      break;
    }
  }
}

// A temporary name beside the patch, other than the leftover the input put there.
bool temp_files_left(const std::string& folder, const std::string& name, bool leftover) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string f = e.path().filename().string();
    if (f.rfind(name + ".tmp", 0) == 0 && !(leftover && f == name + ".tmp")) return true;
  }
  return false;
}

// A Session apply or undo of the patch at `patch` to the image at `image`, as
// mendora-cli apply runs it; `yes` answers a failed image check.
patch_flow::ApplyStatus apply(const std::string& image, const std::string& patch, bool undo, bool yes, int& asked) {
  patch_flow::Session session;
  const patch_flow::LoadResult loaded = session.Load(patch, patch_flow::PatchHold::KeepOpen);
  require(loaded.status == patch_flow::LoadStatus::Loaded);
  patch_flow::ApplyOutcome out = session.OpenFiles(image, patch);
  if (out.status == patch_flow::ApplyStatus::Ready) out = session.Verify();
  if (out.status == patch_flow::ApplyStatus::Ready)
    out = session.Write(undo, [&](const std::string&) {
      ++asked;
      return yes;
    });
  session.Close();
  return out.status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const Version version = static_cast<Version>(in.byte() % 3);
  const bool v3 = version == Version::V3;
  const unsigned sw = in.byte();
  veq_diff::CreateOptions options;
  veq_writer::Header& h = options.header;
  h.version = version;
  // As the command line does: the 3.0 switches only with 3.0.
  h.undo = !(v3 && (sw & 1));
  h.block_check = !(v3 && (sw & 2));
  h.gi_image = v3 && (sw & 4);
  options.replace = sw & 64;

  std::size_t orig_size = 0;
  switch (in.byte() % 5) {
    case 0: break;
    case 1: orig_size = in.u16() % 4096; break;
    case 2: orig_size = 32928 + 1024 - 512 + in.u16() % 1024; break;
    case 3: orig_size = 37664 + 1024 - 512 + in.u16() % 1024; break;
    default: orig_size = in.u16() % 49152; break;
  }
  const unsigned content = in.byte() % 4;
  const std::uint32_t seed = content == 2 ? in.byte() : 0;
  Bytes orig(orig_size);
  fill(orig, 0, content, seed);
  std::size_t mod_size = orig_size;
  switch (in.byte() % 4) {
    case 0: break;
    case 1: mod_size += in.u16() % 4096 + 1; break;
    case 2: mod_size -= std::min<std::size_t>(orig_size, in.u16() % 4096 + 1); break;
    default: mod_size += in.byte() % 16 + 1; break;
  }
  std::string diz;
  std::string_view diz_view;
  if (version != Version::V1 && (sw & 8)) {
    diz.resize(in.byte());
    for (char& c : diz) c = static_cast<char>(in.byte());
    diz_view = diz;
    options.diz = &diz_view;
  }
  std::string description;
  if (sw & 16) {
    description.resize(in.byte() % (veq_writer::kDescriptionSize + 1));
    for (char& c : description) c = static_cast<char>(' ' + in.byte() % 95);
  }
  std::string problem;
  require(veq_writer::EncodeDescription(description, h.description, problem));

  Bytes mod(mod_size);
  std::copy(orig.begin(), orig.begin() + std::min(orig_size, mod_size), mod.begin());
  if (mod_size > orig_size) {
    Bytes grown(mod_size);
    fill(grown, orig_size, content, seed + 1);
    std::copy(grown.begin() + orig_size, grown.end(), mod.begin() + orig_size);
  }
  for (std::size_t k = 0; k < kMaxEdits && !in.empty(); ++k) edit(in, orig, mod);

  const std::string folder = fuzz_files::folder();
  const std::string orig_path = fuzz_files::write_file("create.orig", orig.data(), orig.size());
  const std::string mod_path = fuzz_files::write_file("create.mod", mod.data(), mod.size());
  const std::string patch_path = folder + "/create.veq";
  const std::string stale_temp = patch_path + ".tmp";
  std::filesystem::remove(patch_path);
  std::filesystem::remove(stale_temp);
  const std::uint8_t old_patch[] = "an older file";
  if (sw & 32) fuzz_files::write_file("create.veq", old_patch, sizeof old_patch);
  if (sw & 128) fuzz_files::write_file("create.veq.tmp", old_patch, sizeof old_patch);

  int errors = 0;
  uStd::SetErrorHook([&](const uStd::EngineError&) { ++errors; });
  uStd::SetRunHooks({});
  const veq_diff::CreateResult r = veq_diff::Create(orig_path, mod_path, patch_path, options);

  // What create must answer, in the order it looks.
  const std::int64_t block_end = veq_writer::BlockOffset(h) + 1024;
  const bool block_missing = static_cast<std::int64_t>(orig_size) < block_end;
  CreateStatus want = CreateStatus::Created;
  if (mod_size < orig_size)
    want = CreateStatus::ModifiedShorter;
  else if (version == Version::V2 && block_missing)
    want = CreateStatus::NoBlock;
  else if ((sw & 32) && !options.replace)
    want = CreateStatus::PatchExists;
  else if (orig == mod)
    want = CreateStatus::Identical;
  require(r.status == want);
  require(!temp_files_left(folder, "create.veq", sw & 128));
  require(!(sw & 128) || fuzz_files::read_file(stale_temp) == Bytes(old_patch, old_patch + sizeof old_patch));
  if (r.status != CreateStatus::Created) {
    // Nothing written: no patch, or the file that was there as it was.
    if (sw & 32)
      require(fuzz_files::read_file(patch_path) == Bytes(old_patch, old_patch + sizeof old_patch));
    else
      require(!std::filesystem::exists(patch_path));
    return 0;
  }

  std::int64_t changed = static_cast<std::int64_t>(mod_size - orig_size);
  for (std::size_t i = 0; i < orig_size; ++i) changed += orig[i] != mod[i];
  require(r.changed_bytes == changed);
  require(r.original_size == static_cast<std::int64_t>(orig_size) && r.modified_size == static_cast<std::int64_t>(mod_size));
  const bool has_block = version == Version::V2 || (v3 && h.block_check && !block_missing);
  require(r.block_left_out == (v3 && h.block_check && block_missing));
  const Bytes patch = fuzz_files::read_file(patch_path);
  require(static_cast<std::int64_t>(patch.size()) == r.patch_size && r.records > 0);

  // The listing: version, undo data, description and FILE_ID.DIZ as given.
  const patch_flow::LoadResult loaded = patch_flow::LoadPatchFile(patch_path);
  require(loaded.status == patch_flow::LoadStatus::Loaded && loaded.method == static_cast<int>(version));
  require(loaded.has_undo == (v3 && h.undo));
  std::string shown = description;
  shown.resize(veq_writer::kDescriptionSize, ' ');
  require(loaded.lines[v3 ? 6 : 3] == "Opis           : " + shown);
  const std::size_t plain_lines = version == Version::V1 ? 5 : version == Version::V2 ? 6 : 9;
  require(loaded.lines.size() == plain_lines + (options.diz ? 2 : 0));
  if (options.diz) {
    const unsigned char* text = v3 ? uVEQ3::DizText : uVEQ2::DizText;
    const std::size_t text_length = v3 ? uVEQ3::DizTextLength : uVEQ2::DizTextLength;
    require(text_length == diz.size() && std::memcmp(text, diz.data(), diz.size()) == 0);
  }
  if (v3) require((uVEQ3::HeaderSize == 1084) == has_block);

  // The apply: the image checks pass on the original without a question.
  const std::string image_path = fuzz_files::write_file("create.img", orig.data(), orig.size());
  int asked = 0;
  require(apply(image_path, patch_path, false, false, asked) == patch_flow::ApplyStatus::Written);
  require(asked == 0 && errors == 0);
  require(fuzz_files::read_file(image_path) == mod);

  if (v3 && h.undo) {
    // The undo checks the block against the patched image: changed bytes there fail it.
    const std::int64_t at = veq_writer::BlockOffset(h);
    const bool block_changed =
        has_block && std::memcmp(orig.data() + at, mod.data() + at, veq_writer::kBlockSize) != 0;
    const auto declined = apply(image_path, patch_path, true, false, asked);
    require(declined == (block_changed ? patch_flow::ApplyStatus::Declined : patch_flow::ApplyStatus::Written));
    require(asked == (block_changed ? 1 : 0));
    if (block_changed) {
      require(fuzz_files::read_file(image_path) == mod);
      require(apply(image_path, patch_path, true, true, asked) == patch_flow::ApplyStatus::Written);
    }
    Bytes back = orig;
    back.resize(mod_size, 0);  // undo data past the original's end is zero bytes
    require(fuzz_files::read_file(image_path) == back && errors == 0);
  }
  uStd::SetErrorHook(nullptr);
  return 0;
}
