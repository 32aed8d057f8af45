// Two builds of the same arithmetic: ISA-L's vector code, or the portable
// tables below (the Windows builds until they carry ISA-L). The portable
// path is checked against ISA-L's in the tests.
#include "recovery/erasure.h"

#include <string.h>

#ifdef TVAK_HAVE_ISAL
#include <isa-l/crc64.h>
#include <isa-l/erasure_code.h>
#endif
#if defined(TVAK_HAVE_ISAL) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Only says that the vector code can be built: it relies on GNU target attributes and CPU
// builtins. Whether the processor has the instructions is asked at run time by HasGfni.
#define TVAK_HAVE_GFNI 1
#endif

namespace {

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
struct Field {
  // Powers of 2, stored twice over (0..254 and again at 255..509), so that Mul can index with a
  // sum of two logs, at most 254 + 254 = 508, without a modulo.
  unsigned char exp[512];
  // The power of 2 that gives each non-zero value. Zero has no logarithm: log[0] is a filler, so
  // Mul and Inv test for zero before they look.
  unsigned char log[256];
  Field() {
    unsigned value = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = exp[i + 255] = (unsigned char)value;
      log[value] = (unsigned char)i;
      value <<= 1;
      // Brings a product that has left the byte back into the field: 0x80 doubled is 0x100, and
      // 0x100 ^ 0x11D is 0x1D, so exp[7] = 0x80 and exp[8] = 0x1D.
      if (value & 0x100) value ^= 0x11D;
    }
    exp[510] = exp[511] = 0;
    log[0] = 0;
  }
  // Multiplies by adding logarithms: 2 times 0x80 is exp[1 + 7] = 0x1D.
  unsigned char Mul(unsigned char a, unsigned char b) const {
    return a && b ? exp[log[a] + log[b]] : 0;
  }
  // For a = 1 the index is 255, which the second copy of the powers answers with 1. Zero has no
  // inverse and gives 0.
  unsigned char Inv(unsigned char a) const { return a ? exp[255 - log[a]] : 0; }
};

// Built on first use, so it does not depend on the order in which static objects of other files
// are initialized.
const Field& TheField() {
  static const Field field;
  return field;
}

}  // namespace

// j stays below k, so (k + r) ^ j is never zero and each coefficient has an inverse. k + r must
// fit a byte, which k + m <= kErasureMaxRows ensures. With k = 2 and m = 1 the row is 1/2, 1/3 =
// 0x8E, 0xF4.
void PortableCodingRows(int k, int m, unsigned char* rows) {
  const Field& f = TheField();
  for (int r = 0; r < m; ++r)
    for (int j = 0; j < k; ++j) rows[r * k + j] = f.Inv((unsigned char)((k + r) ^ j));
}

void ErasureCodingRows(int k, int m, unsigned char* rows) {
#ifdef TVAK_HAVE_ISAL
  // Room for the full (k + m) x k matrix, which holds only while k + m is at most kErasureMaxRows.
  unsigned char whole[kErasureMaxRows * kErasureMaxRows];
  gf_gen_cauchy1_matrix(whole, k + m, k);
  // ISA-L puts the k x k identity first, the rows that stand for the data itself; the coding rows
  // begin after those k * k bytes.
  memcpy(rows, whole + k * k, (size_t)m * k);
#else
  PortableCodingRows(k, m, rows);
#endif
}

// Gauss-Jordan elimination: each row operation that turns in into the identity is applied to out
// as well, which starts as the identity and ends as the inverse. On false both matrices are left
// half worked.
bool PortableInvert(unsigned char* in, unsigned char* out, int n) {
  const Field& f = TheField();
  memset(out, 0, (size_t)n * n);
  for (int i = 0; i < n; ++i) out[i * n + i] = 1;
  for (int i = 0; i < n; ++i) {
    if (in[i * n + i] == 0) {
      // Only rows below are searched for a pivot, since those above already hold the pivots of
      // earlier columns. If none has a non-zero entry here, the matrix is singular.
      int j = i + 1;
      while (j < n && in[j * n + i] == 0) ++j;
      if (j == n) return false;
      for (int c = 0; c < n; ++c) {
        unsigned char t = in[i * n + c];
        in[i * n + c] = in[j * n + c];
        in[j * n + c] = t;
        t = out[i * n + c];
        out[i * n + c] = out[j * n + c];
        out[j * n + c] = t;
      }
    }
    // Taken before the loop, because the pivot itself becomes 1 when c reaches i.
    unsigned char scale = f.Inv(in[i * n + i]);
    for (int c = 0; c < n; ++c) {
      in[i * n + c] = f.Mul(in[i * n + c], scale);
      out[i * n + c] = f.Mul(out[i * n + c], scale);
    }
    for (int j = 0; j < n; ++j) {
      if (j == i || in[j * n + i] == 0) continue;
      // Held in a copy, since the loop clears in[j * n + i] at c == i and the later columns still
      // need the old value. Subtraction in this field is XOR.
      unsigned char factor = in[j * n + i];
      for (int c = 0; c < n; ++c) {
        in[j * n + c] ^= f.Mul(factor, in[i * n + c]);
        out[j * n + c] ^= f.Mul(factor, out[i * n + c]);
      }
    }
  }
  return true;
}

// Coefficients lie row after row, so column j is picked with a stride of k. The result is laid out
// for k = 1 and needs ErasureTablesSize(1, rows) bytes; rows may not exceed kErasureMaxRows.
void ErasureInitColumn(int k, int rows, const unsigned char* coefficients, int j,
                       unsigned char* tables) {
  unsigned char column[kErasureMaxRows];
  for (int r = 0; r < rows; ++r) column[r] = coefficients[r * k + j];
  ErasureInitTables(1, rows, column, tables);
}

#ifdef TVAK_HAVE_GFNI

namespace {

// Multiplying a byte by a coefficient of the field is linear over its bits:
// GF2P8AFFINEQB does it with the coefficient's 8 x 8 bit matrix, one
// instruction for 32 bytes. The matrix comes from the coefficient's ISA-L
// table (t[x] = c.x and t[16 + x] = c.(x << 4) for x < 16), whose entries
// 1, 2, 4, 8 and 16 + 1, 2, 4, 8 are c times each bit. Byte 7 - i of the
// matrix holds the input bits that reach output bit i.
uint64_t AffineOf(const unsigned char* t) {
  // The coefficient times each single input bit, from bit 0 to bit 7; t[17] is c times 0x10.
  const unsigned char column[8] = {t[1], t[2], t[4], t[8], t[17], t[18], t[20], t[24]};
  uint64_t matrix = 0;
  for (int i = 0; i < 8; ++i) {
    // Turns columns into rows: bit b of row says whether input bit b reaches output bit i. For
    // coefficient 1 the rows are 0x01, 0x02 up to 0x80, and the matrix is 0x0102040810204080.
    unsigned row = 0;
    for (int b = 0; b < 8; ++b) row |= ((column[b] >> i) & 1u) << b;
    matrix |= (uint64_t)row << (8 * (7 - i));
  }
  return matrix;
}

const int kGfniRows = 4;  // rows coded in one pass over the data

// R rows of len bytes (a multiple of 64): each 64 bytes of every data
// row read once, into R x 2 sums.
template <int R>
__attribute__((target("avx2,gfni"))) void GfniRows(size_t len, int k, const uint64_t* matrices,
                                                   unsigned char** data, unsigned char** out) {
  // The sums stay in registers until every data row has been taken in, then overwrite out, so out
  // needs no clearing beforehand. Loads and stores are unaligned, so the buffers need no special
  // alignment.
  for (size_t i = 0; i < len; i += 64) {
    __m256i low[R], high[R];
    for (int r = 0; r < R; ++r) low[r] = high[r] = _mm256_setzero_si256();
    for (int j = 0; j < k; ++j) {
      const __m256i* in = reinterpret_cast<const __m256i*>(data[j] + i);
      __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
      for (int r = 0; r < R; ++r) {
        __m256i m = _mm256_set1_epi64x((long long)matrices[r * k + j]);
        low[r] = _mm256_xor_si256(low[r], _mm256_gf2p8affine_epi64_epi8(a, m, 0));
        high[r] = _mm256_xor_si256(high[r], _mm256_gf2p8affine_epi64_epi8(b, m, 0));
      }
    }
    for (int r = 0; r < R; ++r) {
      __m256i* to = reinterpret_cast<__m256i*>(out[r] + i);
      _mm256_storeu_si256(to, low[r]);
      _mm256_storeu_si256(to + 1, high[r]);
    }
  }
}

// The same for one data row added into R rows: out[r] ^= c[r] . data.
template <int R>
__attribute__((target("avx2,gfni"))) void GfniAddRows(size_t len, const uint64_t* matrices,
                                                      const unsigned char* data,
                                                      unsigned char** out) {
  // With a single data row there is one matrix per output row, so they are spread out once, ahead
  // of the loop. Unlike GfniRows, the output is read back and must already hold the sum so far.
  __m256i m[R];
  for (int r = 0; r < R; ++r) m[r] = _mm256_set1_epi64x((long long)matrices[r]);
  for (size_t i = 0; i < len; i += 64) {
    const __m256i* in = reinterpret_cast<const __m256i*>(data + i);
    __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
    for (int r = 0; r < R; ++r) {
      __m256i* to = reinterpret_cast<__m256i*>(out[r] + i);
      _mm256_storeu_si256(
          to, _mm256_xor_si256(_mm256_loadu_si256(to), _mm256_gf2p8affine_epi64_epi8(a, m[r], 0)));
      _mm256_storeu_si256(to + 1, _mm256_xor_si256(_mm256_loadu_si256(to + 1),
                                                   _mm256_gf2p8affine_epi64_epi8(b, m[r], 0)));
    }
  }
}

// Asked once and kept. Both features are tested because the row functions are compiled for both;
// calling them on a processor without either would stop on an illegal instruction.
bool HasGfni() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx2");
  }();
  return has;
}

}  // namespace

size_t GfniEncode(size_t len, int k, int rows, const unsigned char* tables, unsigned char** data,
                  unsigned char** out) {
  // Rounded down to full 64-byte blocks: a len of 200 gives 192, and the caller codes the last 8
  // bytes.
  const size_t whole = len / 64 * 64;
  if (!HasGfni() || whole == 0) return 0;
  uint64_t matrices[kGfniRows * kErasureMaxRows];
  // Rows go in groups of up to four, each group reading the data again: 6 rows take a pass of 4
  // and one of 2.
  for (int first = 0; first < rows; first += kGfniRows) {
    const int count = rows - first < kGfniRows ? rows - first : kGfniRows;
    // matrices is indexed from the start of the group, the tables from the first row of all, at 32
    // bytes per coefficient.
    for (int r = 0; r < count; ++r)
      for (int j = 0; j < k; ++j)
        matrices[r * k + j] = AffineOf(tables + 32 * ((size_t)(first + r) * k + j));
    switch (count) {
      case 1:
        GfniRows<1>(whole, k, matrices, data, out + first);
        break;
      case 2:
        GfniRows<2>(whole, k, matrices, data, out + first);
        break;
      case 3:
        GfniRows<3>(whole, k, matrices, data, out + first);
        break;
      default:
        GfniRows<4>(whole, k, matrices, data, out + first);
        break;
    }
  }
  return whole;
}

size_t GfniEncodeUpdate(size_t len, int rows, const unsigned char* tables,
                        const unsigned char* data, unsigned char** out) {
  const size_t whole = len / 64 * 64;
  if (!HasGfni() || whole == 0) return 0;
  for (int first = 0; first < rows; first += kGfniRows) {
    const int count = rows - first < kGfniRows ? rows - first : kGfniRows;
    uint64_t matrices[kGfniRows];
    for (int r = 0; r < count; ++r) matrices[r] = AffineOf(tables + 32 * (size_t)(first + r));
    switch (count) {
      case 1:
        GfniAddRows<1>(whole, matrices, data, out + first);
        break;
      case 2:
        GfniAddRows<2>(whole, matrices, data, out + first);
        break;
      case 3:
        GfniAddRows<3>(whole, matrices, data, out + first);
        break;
      default:
        GfniAddRows<4>(whole, matrices, data, out + first);
        break;
    }
  }
  return whole;
}

#else

// A count of 0 makes the ISA-L build of ErasureEncode hand the whole length to ec_encode_data.
size_t GfniEncode(size_t, int, int, const unsigned char*, unsigned char**, unsigned char**) {
  return 0;
}
size_t GfniEncodeUpdate(size_t, int, const unsigned char*, const unsigned char*, unsigned char**) {
  return 0;
}

#endif

#ifdef TVAK_HAVE_ISAL

bool ErasureInvert(unsigned char* in, unsigned char* out, int n) {
  return gf_invert_matrix(in, out, n) == 0;
}

// ISA-L keeps two 16-entry tables per coefficient, one for each half of a byte; the portable
// tables take 256 bytes, so the two kinds cannot be exchanged.
size_t ErasureTablesSize(int k, int rows) { return (size_t)32 * k * rows; }

void ErasureInitTables(int k, int rows, const unsigned char* coefficients, unsigned char* tables) {
  ec_init_tables(k, rows, const_cast<unsigned char*>(coefficients), tables);
}

void ErasureEncode(size_t len, int k, int rows, unsigned char* tables, unsigned char** data,
                   unsigned char** out) {
  size_t done = GfniEncode(len, k, rows, tables, data, out);
  if (done == len) return;
  if (done == 0) {
    ec_encode_data((int)len, k, rows, tables, data, out);
    return;
  }
  // Shifted copies of the pointers for the tail, so that the caller's arrays stay as they were.
  unsigned char* dataRest[kErasureMaxRows];
  unsigned char* outRest[kErasureMaxRows];
  for (int j = 0; j < k; ++j) dataRest[j] = data[j] + done;
  for (int r = 0; r < rows; ++r) outRest[r] = out[r] + done;
  ec_encode_data((int)(len - done), k, rows, tables, dataRest, outRest);
}

void ErasureEncodeUpdate(size_t len, int rows, unsigned char* tables, const unsigned char* data,
                         unsigned char** out) {
  size_t done = GfniEncodeUpdate(len, rows, tables, data, out);
  if (done == len) return;
  // Also serves when nothing was done: done is then 0 and the pointers stand at the start of the
  // rows.
  unsigned char* outRest[kErasureMaxRows];
  for (int r = 0; r < rows; ++r) outRest[r] = out[r] + done;
  // The tables hold one column only, hence one source with index 0, whichever data row this is.
  ec_encode_data_update((int)(len - done), 1, rows, 0, tables,
                        const_cast<unsigned char*>(data + done), outRest);
}

uint64_t ChunkCrc(const void* bytes, size_t count, uint64_t seed) {
  return crc64_ecma_refl(seed, static_cast<const unsigned char*>(bytes), (uint64_t)count);
}

bool ErasureUsesIsal() { return true; }

#endif

// The portable tables: one 256-byte product row per coefficient.
size_t PortableTablesSize(int k, int rows) { return (size_t)256 * k * rows; }

void PortableInitTables(int k, int rows, const unsigned char* coefficients, unsigned char* tables) {
  const Field& f = TheField();
  for (int i = 0; i < k * rows; ++i)
    for (int b = 0; b < 256; ++b) tables[i * 256 + b] = f.Mul(coefficients[i], (unsigned char)b);
}

// Clears each output row before adding to it, so out must not overlap data.
void PortableEncode(size_t len, int k, int rows, unsigned char* tables, unsigned char** data,
                    unsigned char** out) {
  for (int r = 0; r < rows; ++r) {
    unsigned char* o = out[r];
    memset(o, 0, len);
    for (int j = 0; j < k; ++j) {
      const unsigned char* product = tables + (size_t)256 * (r * k + j);
      const unsigned char* d = data[j];
      // Entry 1 of a product row is the coefficient itself; a zero one adds nothing.
      if (product[1] == 0) continue;
      for (size_t b = 0; b < len; ++b) o[b] ^= product[d[b]];
    }
  }
}

// Does not clear out: the rows must be zero before the first data row is added, and each data row
// must be added exactly once, as a second XOR would cancel it.
void PortableEncodeUpdate(size_t len, int rows, unsigned char* tables, const unsigned char* data,
                          unsigned char** out) {
  for (int r = 0; r < rows; ++r) {
    const unsigned char* product = tables + (size_t)256 * r;
    unsigned char* o = out[r];
    for (size_t b = 0; b < len; ++b) o[b] ^= product[data[b]];
  }
}

namespace {
struct CrcTables {
  // t[s][b] is what byte b contributes after s more zero bytes have passed through the register.
  uint64_t t[8][256];
  CrcTables() {
    const uint64_t poly = 0xC96C5795D7870F42ull;  // ECMA-182, reflected
    for (int b = 0; b < 256; ++b) {
      uint64_t c = (uint64_t)b;
      for (int i = 0; i < 8; ++i) c = c & 1 ? (c >> 1) ^ poly : c >> 1;
      t[0][b] = c;
    }
    // Needs t[0] complete, as each step looks up an arbitrary entry of it; hence a second loop.
    for (int b = 0; b < 256; ++b)
      for (int s = 1; s < 8; ++s) t[s][b] = (t[s - 1][b] >> 8) ^ t[0][t[s - 1][b] & 0xFF];
  }
};
}  // namespace

uint64_t PortableCrc(const void* bytes, size_t count, uint64_t seed) {
  static const CrcTables tables;
  const uint64_t(*t)[256] = tables.t;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // Undoes the inversion of the final return, so the result for one piece can seed the next. With
  // count 0 the seed comes back unchanged.
  uint64_t crc = ~seed;
  while (count >= 8) {
    uint64_t v = crc;
    // Put together byte by byte, lowest first, which gives the same value on processors of either
    // byte order.
    for (int i = 0; i < 8; ++i) v ^= (uint64_t)p[i] << (8 * i);
    // The first byte has seven more behind it and so uses t[7]; the last uses t[0]. A run of 13
    // bytes takes one such step and five single ones.
    crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
          t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    p += 8;
    count -= 8;
  }
  while (count--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}

#ifndef TVAK_HAVE_ISAL

// Without ISA-L the common names lead to the portable functions as a set, so that tables are
// sized, filled and read in the same 256-byte layout.
bool ErasureInvert(unsigned char* in, unsigned char* out, int n) {
  return PortableInvert(in, out, n);
}
size_t ErasureTablesSize(int k, int rows) { return PortableTablesSize(k, rows); }
void ErasureInitTables(int k, int rows, const unsigned char* coefficients, unsigned char* tables) {
  PortableInitTables(k, rows, coefficients, tables);
}
void ErasureEncode(size_t len, int k, int rows, unsigned char* tables, unsigned char** data,
                   unsigned char** out) {
  PortableEncode(len, k, rows, tables, data, out);
}
void ErasureEncodeUpdate(size_t len, int rows, unsigned char* tables, const unsigned char* data,
                         unsigned char** out) {
  PortableEncodeUpdate(len, rows, tables, data, out);
}
uint64_t ChunkCrc(const void* bytes, size_t count, uint64_t seed) {
  return PortableCrc(bytes, count, seed);
}
bool ErasureUsesIsal() { return false; }

#endif
