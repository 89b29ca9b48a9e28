// Classifying, checking and regenerating any 2352 bytes: every instruction-set
// variant the CPU has must agree byte for byte with the byte-at-a-time reference,
// and a regenerated sector must pass both checks and stay put when regenerated again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sector_codec.h"

using namespace recoda;

namespace {

void same_or_abort(const void* a, const void* b, std::size_t n) {
  if (std::memcmp(a, b, n) != 0) std::abort();
}

// Bit-at-a-time CRC, reflected, polynomial 0xD8018001, from register `r`.
std::uint32_t crc_bitwise(const std::uint8_t* p, std::size_t length, std::uint32_t r) {
  for (std::size_t i = 0; i < length; ++i) {
    r ^= p[i];
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
  }
  return r;
}

}  // namespace

// Says once which variants this run cannot check, so a missing one is seen as
// not run rather than taken for passed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::size_t count = 0;
  const codec_variants::Variant* variants = codec_variants::all(count);
  for (std::size_t i = 0; i < count; ++i)
    std::fprintf(stderr, "fuzz_sector: variant %s %s\n", variants[i].name,
                 variants[i].supported() ? "checked" : "not run: this CPU lacks it");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RawSector input{};
  std::memcpy(input.data(), data, size < input.size() ? size : input.size());
  const SectorKind kind = classify_sector(input.data());

  // Checks against the reference.
  for (bool secure : {false, true}) {
    RawSector work = input, ref_work = input;
    bool fast_says = secure ? sector_differs_secure(input.data(), work.data(), kind)
                            : edc_differs(input.data(), work.data(), kind);
    bool ref_says = secure ? reference::sector_differs_secure(input.data(), ref_work.data(), kind)
                           : reference::edc_differs(input.data(), ref_work.data(), kind);
    if (fast_says != ref_says || sector_is_bad(input.data(), kind, secure) != ref_says) std::abort();
  }

  // Regeneration against the reference, and what it promises.
  RawSector fast = input, ref = input;
  regenerate_sector(fast.data(), kind);
  reference::regenerate_sector(ref.data(), kind);
  same_or_abort(fast.data(), ref.data(), fast.size());
  if (kind == SECTOR_UNKNOWN) same_or_abort(fast.data(), input.data(), input.size());
  if (sector_is_bad(fast.data(), kind, true) || sector_is_bad(fast.data(), kind, false)) std::abort();
  RawSector again = fast;
  regenerate_sector(again.data(), kind);
  same_or_abort(again.data(), fast.data(), fast.size());
  if (kind == SECTOR_MODE2_FORM1) same_or_abort(fast.data() + 12, input.data() + 12, 4);

  // Every variant's raw EDC and P/Q against the reference, on the input as it is.
  std::size_t count = 0;
  const codec_variants::Variant* variants = codec_variants::all(count);
  RawSector ecc_ref = input;
  reference::ecc_compute(ecc_ref.data());
  RawSector ecc_ref_zero = input;
  std::memset(ecc_ref_zero.data() + 12, 0, 4);
  reference::ecc_compute(ecc_ref_zero.data());
  const std::uint32_t edc_ref = reference::edc_compute(input.data(), 0, 2063);
  // Also from a register and over a length the input chooses (its size and its
  // last bytes), so every step size and tail of every variant is reached.
  const std::size_t length = size % (RAW_SECTOR_SIZE + 1);
  std::uint32_t crc = 0;
  if (size >= 4) std::memcpy(&crc, data + size - 4, 4);
  const std::uint32_t edc_any_ref = crc_bitwise(input.data(), length, crc);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& v = variants[i];
    if (!v.supported()) continue;
    if (v.edc(input.data(), 2064, 0) != edc_ref) std::abort();
    if (v.edc(input.data(), length, crc) != edc_any_ref) std::abort();
    std::uint8_t parity[ECC_P_SIZE + ECC_Q_SIZE];
    v.ecc(input.data(), false, parity);
    same_or_abort(parity, ecc_ref.data() + ECC_P_OFFSET, sizeof parity);
    v.ecc(input.data(), true, parity);
    same_or_abort(parity, ecc_ref_zero.data() + ECC_P_OFFSET, sizeof parity);
  }
  return 0;
}
