/*
 * Judges the sector codec in two steps. Slow CRC and GF(2^8) routines written here check the codes
 * that the reference path and the public functions produce, and the fast variants are then
 * compared byte for byte with those routines and with the reference path. Sectors come from
 * make_sector or are filled with patterns, get regenerated or damaged in place, and then go to the
 * checks. The two-buffer checks take a stored sector and a working copy that they may overwrite,
 * so the copy is renewed before it is used again. Random data comes from fixed seeds, so a failure
 * repeats.
 */
#include "sector_codec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sector_fixtures.h"

namespace recoda {
namespace {

using testing::make_sector;

// ---- Arithmetic of our own, to judge the codec's codes without its code.

// Bit-at-a-time CRC, reflected, polynomial 0xD8018001, register from 0.
std::uint32_t crc_bitwise(const std::uint8_t* data, std::size_t length, std::uint32_t r = 0) {
  // The returned register can be passed back in as r to continue over the next run of bytes, which
  // gives the same result as one call over both runs.
  for (std::size_t i = 0; i < length; ++i) {
    // The register is reflected, so a byte enters at the low end and bits leave to the right. From
    // register 0, a byte of 1 becomes 0xD8018001 after its first bit step.
    r ^= data[i];
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0u);
  }
  return r;
}

// GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1, by shift and add.
std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  // Wider than a byte on purpose: the doubling below needs the ninth bit to see when to reduce.
  unsigned product = 0, x = a;
  // At each turn x is a times the power of two that the lowest bit of b now stands for. For
  // gf_mul(0x80, 2) the first bit is 0 and x goes to 0x100, reduced to 0x1D; the second bit is 1,
  // so the product is 0x1D.
  for (; b; b >>= 1) {
    if (b & 1) product ^= x;
    x <<= 1;
    // Reducing at once keeps x below 0x100, so one XOR per doubling is enough and the final cast
    // loses nothing.
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<std::uint8_t>(product);
}

std::uint8_t alpha_power(unsigned e) {
  std::uint8_t r = 1;
  // Alpha is the element 2. An exponent of 0 skips the loop and gives 1, the weight of a
  // codeword's last byte.
  for (unsigned i = 0; i < e; ++i) r = gf_mul(r, 2);
  return r;
}

std::uint32_t stored_le32(const std::uint8_t* p) {
  // The top byte is widened before the shift, because a value of 0x80 or more would otherwise move
  // into the sign bit of an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The bytes of P codeword k (data in codeword order, then its two parity bytes),
// `data` being sector byte 12.
std::vector<std::uint8_t> p_codeword(const std::uint8_t* data, std::size_t k) {
  std::vector<std::uint8_t> c;
  // Codeword k is a column of a table 86 bytes wide and 24 rows high. The last byte read is 85 +
  // 86 * 23 = 2063, so the two parity rows start right after it at 2064 and 2150.
  for (std::size_t m = 0; m < 24; ++m) c.push_back(data[k + 86 * m]);
  c.push_back(data[2064 + k]);
  c.push_back(data[2064 + 86 + k]);
  return c;
}

std::vector<std::uint8_t> q_codeword(const std::uint8_t* data, std::size_t k) {
  std::vector<std::uint8_t> c;
  // Q runs along diagonals of two-byte words: k / 2 picks the diagonal and k % 2 the byte within
  // the word. For k = 3 and m = 1 the word is 44 + 43 = 87 and the byte 175. The modulus 1118 is
  // 2236 / 2, so the diagonals wrap over the data and both P rows, and P must be final before Q is
  // computed.
  for (std::size_t m = 0; m < 43; ++m) c.push_back(data[2 * ((44 * m + 43 * (k / 2)) % 1118) + k % 2]);
  c.push_back(data[2236 + k]);
  c.push_back(data[2236 + 52 + k]);
  return c;
}

// Both parity equations of a codeword: plain sum and alpha-weighted sum.
void expect_codeword(const std::vector<std::uint8_t>& c, const std::string& what) {
  std::uint8_t sum = 0, weighted = 0;
  const std::size_t n = c.size();
  for (std::size_t i = 0; i < n; ++i) {
    sum ^= c[i];
    // The weights fall from alpha^(n-1) at the first byte to 1 at the last. In a P codeword of 26
    // bytes the first byte has alpha^25 and the two parity bytes have alpha and 1.
    weighted ^= gf_mul(c[i], alpha_power(static_cast<unsigned>(n - 1 - i)));
  }
  EXPECT_EQ(sum, 0) << what;
  EXPECT_EQ(weighted, 0) << what;
}

void expect_all_codewords(const std::uint8_t* sector, bool header_as_zero, const std::string& what) {
  // Works on a copy, so clearing the header here never touches the caller's sector.
  RawSector s;
  std::memcpy(s.data(), sector, s.size());
  // Form 1 parity counts bytes 12 to 15 as zero whatever they hold, so its equations only balance
  // with those bytes cleared.
  if (header_as_zero) std::memset(s.data() + 12, 0, 4);
  for (std::size_t k = 0; k < 86; ++k) expect_codeword(p_codeword(s.data() + 12, k), what + " P" + std::to_string(k));
  for (std::size_t k = 0; k < 52; ++k) expect_codeword(q_codeword(s.data() + 12, k), what + " Q" + std::to_string(k));
}

TEST(GaloisFieldOfTheTests, AlphaIsPrimitive) {
  EXPECT_EQ(alpha_power(255), 1);
  // With alpha^255 = 1 and no smaller power equal to 1, the powers run through all 255 non-zero
  // elements. The weights inside a codeword are therefore distinct, which the weighted equation
  // relies on.
  for (unsigned e = 1; e < 255; ++e) EXPECT_NE(alpha_power(e), 1) << e;
  EXPECT_EQ(gf_mul(0x80, 2), 0x1D);
}

// ---- EDC

TEST(Edc, TableHasTheKnownEntries) {
  EXPECT_EQ(EDC_TABLE[0], 0u);
  EXPECT_EQ(EDC_TABLE[1], 0x90910101u);
  EXPECT_EQ(EDC_TABLE[255], 0x7070FF00u);
}

TEST(Edc, EqualsTheBitwiseCrcOverEachRangeAndChecksItself) {
  // Both ends are inclusive, hence the + 1 in the lengths below: 2064, 2056 and 2332 bytes. The
  // ranges are the EDC spans of Mode 1, Form 1 and Form 2, all taken from one Mode 1 sector
  // because edc_compute is given a range and no kind.
  const struct {
    std::size_t first, last;
  } ranges[] = {{0, 2063}, {16, 2071}, {16, 2347}};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    RawSector s = make_sector(SECTOR_MODE1, seed, false);
    for (auto r : ranges) {
      const std::uint32_t want = crc_bitwise(s.data() + r.first, r.last - r.first + 1);
      EXPECT_EQ(reference::edc_compute(s.data(), r.first, r.last), want);
      EXPECT_EQ(edc_compute(s.data(), r.first, r.last), want);
      // A CRC without final inversion leaves a zero register after data followed by its own CRC.
      std::vector<std::uint8_t> with_code(s.begin() + r.first, s.begin() + r.last + 1);
      // The code must follow low byte first, as it is stored in a sector: each byte then cancels
      // the low byte of the reflected register. High byte first would not leave zero.
      for (int i = 0; i < 4; ++i) with_code.push_back(static_cast<std::uint8_t>(want >> (8 * i)));
      EXPECT_EQ(crc_bitwise(with_code.data(), with_code.size()), 0u);
    }
  }
}

// ---- Parity

TEST(Parity, EveryCodewordOfARegeneratedSectorSatisfiesBothEquations) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    RawSector mode1 = make_sector(SECTOR_MODE1, seed, false);
    regenerate_sector(mode1.data(), SECTOR_MODE1);
    expect_all_codewords(mode1.data(), false, "Mode 1");

    RawSector form1 = make_sector(SECTOR_MODE2_FORM1, seed, false);
    regenerate_sector(form1.data(), SECTOR_MODE2_FORM1);
    expect_all_codewords(form1.data(), true, "Form 1");

    // The reference path is held to the same equations on its own, since later tests use it as the
    // measure for the fast paths.
    RawSector reference_form1 = make_sector(SECTOR_MODE2_FORM1, seed, false);
    reference::regenerate_sector(reference_form1.data(), SECTOR_MODE2_FORM1);
    expect_all_codewords(reference_form1.data(), true, "Form 1, reference path");
  }
}

TEST(Parity, EccComputeWritesOnlyPAndQ) {
  RawSector s = make_sector(SECTOR_MODE1, 7, false);
  RawSector before = s;
  ecc_compute(s.data());
  expect_all_codewords(s.data(), false, "ecc_compute");
  // Only the bytes ahead of P need comparing, as P and Q fill the rest of the sector.
  EXPECT_EQ(0, std::memcmp(s.data(), before.data(), ECC_P_OFFSET));
}

TEST(Parity, DivideTableDividesByOnePlusAlpha) {
  std::uint8_t table[256];
  ecc_build_divide_table(table);
  // 3 is 1 + alpha. The two parity equations give the first parity byte as (plain sum + weighted
  // sum) / (1 + alpha), which is what this division serves. Multiplying by a non-zero element
  // permutes the bytes, so the loop reaches each of the 256 table entries once.
  for (unsigned v = 0; v < 256; ++v) EXPECT_EQ(table[gf_mul(static_cast<std::uint8_t>(v), 3)], v);
}

// ---- Classification

TEST(Classification, FollowsSyncModeSubheaderAndSubmode) {
  // One trial: a sector of kind base gets a single byte overwritten and must then classify as
  // want.
  struct Case {
    const char* what;
    int byte;  // -1: none changed
    std::uint8_t value;
    SectorKind base;
    SectorKind want;
  };
  const Case cases[] = {
      {"Mode 1", -1, 0, SECTOR_MODE1, SECTOR_MODE1},
      {"Form 1", -1, 0, SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM1},
      {"Form 2", -1, 0, SECTOR_MODE2_FORM2, SECTOR_MODE2_FORM2},
      {"first sync byte", 0, 0x01, SECTOR_MODE1, SECTOR_UNKNOWN},
      {"a middle sync byte", 6, 0xFE, SECTOR_MODE1, SECTOR_UNKNOWN},
      {"last sync byte", 11, 0xFF, SECTOR_MODE2_FORM1, SECTOR_UNKNOWN},
      {"mode 0", 15, 0, SECTOR_MODE1, SECTOR_UNKNOWN},
      {"mode 3", 15, 3, SECTOR_MODE1, SECTOR_UNKNOWN},
      {"mode 255", 15, 255, SECTOR_MODE2_FORM1, SECTOR_UNKNOWN},
      {"subheader copies differ at file number", 20, 0xA5, SECTOR_MODE2_FORM1, SECTOR_UNKNOWN},
      {"subheader copies differ at channel", 21, 0xA5, SECTOR_MODE2_FORM1, SECTOR_UNKNOWN},
      {"subheader copies differ at submode", 22, 0x08 ^ 0x01, SECTOR_MODE2_FORM1, SECTOR_UNKNOWN},
      {"subheader copies differ at coding", 23, 0xA5, SECTOR_MODE2_FORM2, SECTOR_UNKNOWN},
      {"address bytes ignored", 12, 0x99, SECTOR_MODE1, SECTOR_MODE1},
      {"address bytes ignored in Mode 2", 14, 0x74, SECTOR_MODE2_FORM2, SECTOR_MODE2_FORM2},
  };
  for (const Case& c : cases) {
    RawSector s = make_sector(c.base, 11);
    if (c.byte >= 0) s[static_cast<std::size_t>(c.byte)] = c.value;
    EXPECT_EQ(classify_sector(s.data()), c.want) << c.what;
  }
  // Bit 0x20 selects Form 2 even when 0x08 is also set, as in 0x28 and 0xFF. Without it, 0x08
  // selects Form 1. With neither, as in 0xD7, the sector is unknown.
  const struct {
    std::uint8_t submode;
    SectorKind want;
  } submodes[] = {{0x28, SECTOR_MODE2_FORM2}, {0x20, SECTOR_MODE2_FORM2}, {0x08, SECTOR_MODE2_FORM1},
                  {0x09, SECTOR_MODE2_FORM1}, {0x00, SECTOR_UNKNOWN},     {0xD7, SECTOR_UNKNOWN},
                  {0xFF, SECTOR_MODE2_FORM2}};
  for (auto c : submodes) {
    RawSector s = make_sector(SECTOR_MODE2_FORM1, 12);
    // Both subheader copies get the value; a mismatch alone would already make the sector unknown
    // and hide the effect of the submode.
    s[18] = s[22] = c.submode;
    EXPECT_EQ(classify_sector(s.data()), c.want) << "submode " << int(c.submode);
  }
}

// ---- Regeneration and the two checks

TEST(Regeneration, LeavesCorrectSectorsAndUnknownSectorsByteForByte) {
  RawSector audio;
  std::mt19937 rng(5);
  for (auto& b : audio) b = static_cast<std::uint8_t>(rng());
  const SectorKind kinds[] = {SECTOR_MODE1, SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM2};
  for (SectorKind kind : kinds) {
    RawSector s = make_sector(kind, 21);
    const RawSector before = s;
    regenerate_sector(s.data(), kind);
    EXPECT_EQ(s, before) << kind;
  }
  // Guards the premise: the checks below mean something only if this noise is not taken for a real
  // data sector.
  ASSERT_EQ(classify_sector(audio.data()), SECTOR_UNKNOWN);
  RawSector s = audio, copy = audio;
  regenerate_sector(s.data(), SECTOR_UNKNOWN);
  EXPECT_EQ(s, audio);
  // An unknown sector has no codes to compare, so no check may call it bad, not even the secure
  // one.
  EXPECT_FALSE(edc_differs(audio.data(), copy.data(), SECTOR_UNKNOWN));
  EXPECT_FALSE(sector_differs_secure(audio.data(), copy.data(), SECTOR_UNKNOWN));
  EXPECT_FALSE(sector_is_bad(audio.data(), SECTOR_UNKNOWN, true));
}

TEST(Regeneration, TwiceIsTheSameAsOnce) {
  for (SectorKind kind : {SECTOR_MODE1, SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM2}) {
    RawSector s = make_sector(kind, 31, false);
    regenerate_sector(s.data(), kind);
    const RawSector once = s;
    // The second run starts from codes that are already in place, so it shows that old EDC and
    // parity bytes do not leak into the new ones.
    regenerate_sector(s.data(), kind);
    EXPECT_EQ(s, once) << kind;
  }
}

TEST(Regeneration, Form1SectorKeepsItsHeaderAndItsParityIgnoresIt) {
  RawSector a = make_sector(SECTOR_MODE2_FORM1, 41, false);
  RawSector b = a;
  // Changes the address alone; the mode byte at 15 stays, so both sectors remain Mode 2.
  b[12] = 0x79, b[13] = 0x59, b[14] = 0x74;
  const RawSector b_before = b;
  regenerate_sector(a.data(), SECTOR_MODE2_FORM1);
  regenerate_sector(b.data(), SECTOR_MODE2_FORM1);
  // Parity treats these four bytes as zero, so a regeneration that clears them in the sector has
  // to put them back.
  EXPECT_EQ(0, std::memcmp(b.data() + 12, b_before.data() + 12, 4));
  // Same EDC, same P and Q whatever the address.
  EXPECT_EQ(0, std::memcmp(a.data() + FORM1_EDC_OFFSET, b.data() + FORM1_EDC_OFFSET, 2352 - FORM1_EDC_OFFSET));
}

TEST(Regeneration, Mode1CodesDependOnTheAddress) {
  RawSector a = make_sector(SECTOR_MODE1, 42);
  RawSector b = a;
  // Byte 14 lies inside the Mode 1 EDC span, which starts at byte 0, and belongs to P codeword 2
  // (14 - 12). One flipped bit must therefore show in both codes.
  b[14] ^= 0x01;
  regenerate_sector(b.data(), SECTOR_MODE1);
  EXPECT_NE(0, std::memcmp(a.data() + MODE1_EDC_OFFSET, b.data() + MODE1_EDC_OFFSET, 4));
  EXPECT_NE(0, std::memcmp(a.data() + ECC_P_OFFSET, b.data() + ECC_P_OFFSET, ECC_P_SIZE));
}

TEST(Regeneration, Mode1ZeroFieldIsKeptAndEntersTheParity) {
  RawSector s = make_sector(SECTOR_MODE1, 43, false);
  // These eight bytes sit between the EDC, which ends at 2067, and P, which starts at 2076. The
  // values run from 0xB4 to 0xBB after the cast, so none is zero and a regeneration that cleared
  // the field would be noticed.
  for (std::size_t i = 2068; i < 2076; ++i) s[i] = static_cast<std::uint8_t>(0xA0 + i);
  const RawSector before = s;
  regenerate_sector(s.data(), SECTOR_MODE1);
  EXPECT_EQ(0, std::memcmp(s.data() + 2068, before.data() + 2068, 8));
  expect_all_codewords(s.data(), false, "Mode 1 with a non-zero zero field");
}

TEST(Regeneration, Form2WithoutEdcIsNeverChangedNorBad) {
  RawSector s = make_sector(SECTOR_MODE2_FORM2, 51, false);
  // Four zero bytes mean that the Form 2 sector carries no EDC. Regeneration must not fill one in,
  // and a check must not report a mismatch.
  std::memset(s.data() + FORM2_EDC_OFFSET, 0, 4);
  const RawSector before = s;
  RawSector copy = s;
  regenerate_sector(s.data(), SECTOR_MODE2_FORM2);
  EXPECT_EQ(s, before);
  EXPECT_FALSE(edc_differs(s.data(), copy.data(), SECTOR_MODE2_FORM2));
  EXPECT_FALSE(sector_is_bad(s.data(), SECTOR_MODE2_FORM2, true));
  EXPECT_FALSE(reference::sector_differs_secure(s.data(), copy.data(), SECTOR_MODE2_FORM2));
}

TEST(Regeneration, Form2WithAnyNonZeroEdcByteGetsItsEdcAndNothingElse) {
  for (std::size_t nonzero = 0; nonzero < 4; ++nonzero) {
    RawSector s = make_sector(SECTOR_MODE2_FORM2, 52, false);
    std::memset(s.data() + FORM2_EDC_OFFSET, 0, 4);
    // Each of the four bytes takes its turn as the only non-zero one, so a presence test that
    // looked at fewer than four would fail here.
    s[FORM2_EDC_OFFSET + nonzero] = 0x10;
    const RawSector before = s;
    regenerate_sector(s.data(), SECTOR_MODE2_FORM2);
    // 2332 bytes from byte 16 reach up to 2347, just before the EDC field.
    EXPECT_EQ(stored_le32(s.data() + FORM2_EDC_OFFSET), crc_bitwise(s.data() + 16, 2332));
    EXPECT_EQ(0, std::memcmp(s.data(), before.data(), FORM2_EDC_OFFSET));
  }
}

// Each way a sector can go wrong, and what each check says of it.
struct Damage {
  const char* what;
  // Takes the kind because the EDC sits at a different offset in each; entries that touch fixed
  // bytes ignore it.
  void (*apply)(RawSector&, SectorKind);
  bool fast_bad_mode1, secure_bad_mode1;  // Mode 1 and Form 1 alike
  bool bad_form2;                         // Form 2, fast and secure alike
};

std::size_t edc_at(SectorKind k) {
  // Anything other than Mode 1 or Form 1 falls through to the Form 2 offset, so this must not be
  // called for an unknown sector.
  return k == SECTOR_MODE1 ? MODE1_EDC_OFFSET : k == SECTOR_MODE2_FORM1 ? FORM1_EDC_OFFSET : FORM2_EDC_OFFSET;
}

const Damage kDamages[] = {
    {"intact", [](RawSector&, SectorKind) {}, false, false, false},
    {"user data changed", [](RawSector& s, SectorKind) { s[1000] ^= 0x40; }, true, true, true},
    {"EDC byte changed", [](RawSector& s, SectorKind k) { s[edc_at(k) + 3] ^= 0x01; }, true, true, true},
    {"user data changed, EDC updated",
     [](RawSector& s, SectorKind k) {
       // Byte 24 is covered by the EDC in all three kinds. With the EDC renewed below, the fast
       // check finds nothing while P and Q are stale, so only the secure check objects. Form 2 has
       // no parity, so there the result is simply another valid sector.
       s[24] ^= 0xFF;
       // The Mode 1 EDC also covers sync and header; the Mode 2 forms start at the subheader.
       const std::size_t first = k == SECTOR_MODE1 ? 0 : 16;
       const std::uint32_t edc = crc_bitwise(s.data() + first, edc_at(k) - first);
       for (int i = 0; i < 4; ++i) s[edc_at(k) + i] = static_cast<std::uint8_t>(edc >> (8 * i));
     },
     false, true, false},
    {"last P byte changed", [](RawSector& s, SectorKind) { s[2247] ^= 0x80; }, false, true, true},
    {"last Q byte changed", [](RawSector& s, SectorKind) { s[2351] ^= 0x02; }, false, true, true},
    {"first Q byte changed", [](RawSector& s, SectorKind) { s[2248] ^= 0x02; }, false, true, true},
};

TEST(Checks, FastSeesTheEdcOnlySecureSeesEveryCode) {
  for (const Damage& d : kDamages) {
    for (SectorKind kind : {SECTOR_MODE1, SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM2}) {
      RawSector stored = make_sector(kind, 61);
      d.apply(stored, kind);
      // In Form 2 the "parity" bytes are user data covered by the EDC.
      const bool want_fast = kind == SECTOR_MODE2_FORM2 ? d.bad_form2 : d.fast_bad_mode1;
      const bool want_secure = kind == SECTOR_MODE2_FORM2 ? d.bad_form2 : d.secure_bad_mode1;
      const std::string what = std::string(d.what) + ", kind " + std::to_string(kind);

      // The checks write fresh codes into the working copy, so it is reset before each call;
      // otherwise one check would start from the output of the one before.
      RawSector work = stored;
      EXPECT_EQ(edc_differs(stored.data(), work.data(), kind), want_fast) << what;
      work = stored;
      EXPECT_EQ(reference::edc_differs(stored.data(), work.data(), kind), want_fast) << what;
      work = stored;
      EXPECT_EQ(sector_differs_secure(stored.data(), work.data(), kind), want_secure) << what;
      work = stored;
      EXPECT_EQ(reference::sector_differs_secure(stored.data(), work.data(), kind), want_secure) << what;
      // sector_is_bad needs no working copy, and its last argument chooses between the fast and
      // the secure verdict. It must agree with the two-buffer checks above.
      EXPECT_EQ(sector_is_bad(stored.data(), kind, false), want_fast) << what;
      EXPECT_EQ(sector_is_bad(stored.data(), kind, true), want_secure) << what;
    }
  }
}

TEST(Checks, EdcDiffersLeavesTheFreshEdcInTheWorkingCopy) {
  RawSector stored = make_sector(SECTOR_MODE1, 62);
  const RawSector good = stored;
  stored[MODE1_EDC_OFFSET] ^= 0xFF;
  RawSector work = stored;
  EXPECT_TRUE(edc_differs(stored.data(), work.data(), SECTOR_MODE1));
  // Comparing the whole sector also proves that nothing besides the EDC was altered in the working
  // copy.
  EXPECT_EQ(work, good);
}

// ---- The fast paths against the reference path

// Whole sectors of noise and of extreme patterns, each under every kind.
std::vector<RawSector> edge_and_random_sectors() {
  std::vector<RawSector> out;
  RawSector s;
  s.fill(0x00);
  out.push_back(s);
  s.fill(0xFF);
  out.push_back(s);
  // The step is 18816 / 37 = 508 bits, giving 38 sectors with a single bit set, spread from the
  // first byte to near the end. The second one has bit 4 of byte 63. A wrong weight or position
  // for one byte is not masked by others here.
  for (std::size_t bit = 0; bit < 2352 * 8; bit += 2352 * 8 / 37) {
    s.fill(0);
    s[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
    out.push_back(s);
  }
  std::mt19937 rng(99);
  for (int i = 0; i < 60; ++i) {
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    out.push_back(s);
  }
  // Even and odd seeds pass different values for the last argument of make_sector, so both
  // settings are covered for each kind.
  for (std::uint32_t seed = 0; seed < 20; ++seed)
    for (SectorKind kind : {SECTOR_MODE1, SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM2})
      out.push_back(make_sector(kind, seed, seed % 2 == 0));
  return out;
}

// One test per variant compiled in, so a variant this CPU lacks shows as
// skipped, never as passed.
class EveryVariant : public ::testing::TestWithParam<std::size_t> {
 protected:
  static const codec_variants::Variant& variant() {
    std::size_t count = 0;
    // The parameter is an index into the table of variants; count is filled only because the call
    // demands it.
    return codec_variants::all(count)[GetParam()];
  }
};

std::size_t variant_count() {
  std::size_t count = 0;
  codec_variants::all(count);
  return count;
}

TEST_P(EveryVariant, MatchesTheReference) {
  const auto& variant = EveryVariant::variant();
  // Must come before any call into the variant, whose instructions this CPU might not have.
  if (!variant.supported()) GTEST_SKIP() << "variant " << variant.name << " not run: this CPU lacks it";
  const auto sectors = edge_and_random_sectors();
  std::mt19937 rng(7);
  for (const RawSector& s : sectors) {
    // EDC over every length the engine uses and many it does not, from any
    // register, across the step sizes of every variant (16, 64 and 256 bytes).
    for (std::size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 256, 257, 271, 320, 383, 511, 512,
                               513, 1040, 2056, 2064, 2332, 2352}) {
      // A random starting register checks that a variant carries the incoming value through its
      // wide steps, which a start from 0 would not show.
      const std::uint32_t crc = static_cast<std::uint32_t>(rng());
      ASSERT_EQ(variant.edc(s.data(), length, crc), crc_bitwise(s.data(), length, crc)) << "length " << length;
    }
    for (bool zero_header : {false, true}) {
      // The expected parity comes from the reference path with the header cleared beforehand,
      // which must equal what the variant does when told to count it as zero.
      RawSector want = s;
      if (zero_header) std::memset(want.data() + 12, 0, 4);
      reference::ecc_compute(want.data());
      std::uint8_t parity[ECC_P_SIZE + ECC_Q_SIZE];
      // The input keeps its old P bytes while the new ones go to a separate buffer. Q covers P, so
      // the variant must take P from what it has just computed and not from the sector.
      variant.ecc(s.data(), zero_header, parity);
      ASSERT_EQ(0, std::memcmp(parity, want.data() + ECC_P_OFFSET, sizeof parity)) << "header zero " << zero_header;
      // In place, as regeneration uses it.
      RawSector in_place = s;
      if (zero_header) std::memset(in_place.data() + 12, 0, 4);
      // Now the output overlaps the input. The header is already cleared in the buffer, so the
      // flag is false.
      variant.ecc(in_place.data(), false, in_place.data() + ECC_P_OFFSET);
      ASSERT_EQ(in_place, want) << "in place, header zero " << zero_header;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FastPaths, EveryVariant, ::testing::Range<std::size_t>(0, variant_count()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::size_t count = 0;
                           std::string name = codec_variants::all(count)[info.param].name;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names and requires them to be unique, so variant names must still
                           // differ after this replacement.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(FastPaths, TheWidestVariantThisCpuHasIsInUse) {
  std::size_t count = 0;
  const codec_variants::Variant* variants = codec_variants::all(count);
  ASSERT_GE(count, 1u);
  std::size_t widest = 0;
  // The last supported entry wins, so the table has to be ordered from narrowest to widest; a new
  // variant belongs at the place its width gives it.
  for (std::size_t v = 0; v < count; ++v)
    if (variants[v].supported()) widest = v;
  EXPECT_STREQ(codec_variants::active().name, variants[widest].name);
}

TEST(FastPaths, PublicOperationsMatchTheReferenceOnEveryKind) {
  const auto sectors = edge_and_random_sectors();
  // Puts the variant in the log, since this test covers only the one that is active on the
  // machine.
  std::printf("fast path in use: %s\n", codec_variants::active().name);
  for (const RawSector& original : sectors) {
    for (SectorKind kind : {SECTOR_UNKNOWN, SECTOR_MODE1, SECTOR_MODE2_FORM1, SECTOR_MODE2_FORM2}) {
      RawSector fast = original, slow = original;
      regenerate_sector(fast.data(), kind);
      reference::regenerate_sector(slow.data(), kind);
      ASSERT_EQ(fast, slow) << "regenerate, kind " << kind;

      RawSector f_work = original, s_work = original;
      ASSERT_EQ(edc_differs(original.data(), f_work.data(), kind),
                reference::edc_differs(original.data(), s_work.data(), kind));
      // The working copies must agree too, as callers can see what a check leaves in them.
      ASSERT_EQ(f_work, s_work);
      f_work = original, s_work = original;
      const bool secure = reference::sector_differs_secure(original.data(), s_work.data(), kind);
      ASSERT_EQ(sector_differs_secure(original.data(), f_work.data(), kind), secure);
      // The single-buffer check is held to the verdict of the two-buffer reference, although it
      // has no copy to compare with.
      ASSERT_EQ(sector_is_bad(original.data(), kind, true), secure) << "kind " << kind;
      s_work = original;
      ASSERT_EQ(sector_is_bad(original.data(), kind, false),
                reference::edc_differs(original.data(), s_work.data(), kind));
    }
    // Here ecc_compute runs without a kind, so the header counts as it stands, even for sectors
    // that would clear it under Form 1.
    RawSector fast = original, slow = original;
    ecc_compute(fast.data());
    reference::ecc_compute(slow.data());
    ASSERT_EQ(fast, slow);
    ASSERT_EQ(edc_compute(original.data(), 16, 2347), reference::edc_compute(original.data(), 16, 2347));
  }
}

}  // namespace
}  // namespace recoda
