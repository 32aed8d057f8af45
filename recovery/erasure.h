// The arithmetic of recovery parts: Reed-Solomon coding over GF(2^8) with
// the Cauchy matrix as ISA-L builds it (polynomial 0x11D), and the CRC-64
// of each chunk. Built on ISA-L where the build has it, and on a portable
// table path otherwise; both give the same bytes, so recovery parts made by
// one build are read by the other.
#ifndef TVAK_RECOVERY_ERASURE_H
#define TVAK_RECOVERY_ERASURE_H

#include <stddef.h>
#include <stdint.h>

// The field's limit: data and recovery rows of one set together.
enum { kErasureMaxRows = 255 };

// The m coding rows (m x k coefficients, row after row) of the Cauchy
// matrix for k data rows: row r, column j holds 1 / ((k + r) ^ j).
void ErasureCodingRows(int k, int m, unsigned char* rows);

// Inverts the n x n matrix in (which is overwritten) into out; false when it
// is singular.
bool ErasureInvert(unsigned char* in, unsigned char* out, int n);

// The bytes of the expanded tables for rows x k coefficients.
size_t ErasureTablesSize(int k, int rows);
// Expands rows x k coefficients (row after row) into tables.
void ErasureInitTables(int k, int rows, const unsigned char* coefficients, unsigned char* tables);
// Expands column j of rows x k coefficients (one data row's share of every
// row) into tables, as ErasureInitTables(1, rows, ...) takes it.
void ErasureInitColumn(int k, int rows, const unsigned char* coefficients, int j,
                       unsigned char* tables);
// out[r] = sum over j of coefficient(r, j) * data[j], len bytes each.
void ErasureEncode(size_t len, int k, int rows, unsigned char* tables, unsigned char** data,
                   unsigned char** out);

// Adds one data row's share: out[r] ^= coefficient(r) * data, len bytes
// each, with tables expanded for 1 x rows coefficients (the data row's
// column of the coding rows). Parity built up this way, row after row of
// data, is the same as ErasureEncode's.
void ErasureEncodeUpdate(size_t len, int rows, unsigned char* tables, const unsigned char* data,
                         unsigned char** out);

// CRC-64 (ECMA-182, reflected, as ISA-L's crc64_ecma_refl); seed: the CRC
// of the bytes before these, so that a long run can be taken in pieces.
uint64_t ChunkCrc(const void* bytes, size_t count, uint64_t seed = 0);

// The path ErasureEncode takes on a processor with GFNI and AVX2 (x86-64
// builds with ISA-L): codes the first len / 64 x 64 bytes from ISA-L's
// tables and gives their count; 0 (nothing done) without it.
size_t GfniEncode(size_t len, int k, int rows, const unsigned char* tables, unsigned char** data,
                  unsigned char** out);

// The same for ErasureEncodeUpdate, from the data row's column tables.
size_t GfniEncodeUpdate(size_t len, int rows, const unsigned char* tables,
                        const unsigned char* data, unsigned char** out);

// Which path this build takes: true with ISA-L.
bool ErasureUsesIsal();

// The portable path itself, whatever the build takes: the tests hold its
// bytes to ISA-L's.
bool PortableInvert(unsigned char* in, unsigned char* out, int n);
size_t PortableTablesSize(int k, int rows);
void PortableInitTables(int k, int rows, const unsigned char* coefficients, unsigned char* tables);
void PortableEncode(size_t len, int k, int rows, unsigned char* tables, unsigned char** data,
                    unsigned char** out);
void PortableEncodeUpdate(size_t len, int rows, unsigned char* tables, const unsigned char* data,
                          unsigned char** out);
uint64_t PortableCrc(const void* bytes, size_t count, uint64_t seed = 0);
void PortableCodingRows(int k, int m, unsigned char* rows);

#endif
