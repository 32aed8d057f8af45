// XorRangeCopy: the one-byte cipher of the group tools and the codec library.
// Compiled into the codec library too (no libstdc++).
#ifndef TVAK_SHELL_XOR_COPY_H
#define TVAK_SHELL_XOR_COPY_H

#include <stddef.h>
#include <stdint.h>

enum XorMode {
  kXorCreate,  // the destination is created or emptied
  kXorAppend,  // written at the destination's end
};

enum {
  kXorDone = 0,
  kXorSourceNotOpen = -1,
  kXorDestinationNotOpen = -2,
  kXorIncomplete = -3,  // a read or a write fell short (source shorter than end, disk full)
};

// Copies bytes [start, end) of source to destination, each XOR-ed with the
// low 8 bits of key. A missing source leaves the destination untouched.
int XorRangeCopy(uint64_t start, uint64_t end, const char* source, const char* destination,
                 int32_t key, XorMode mode);

// XORs count bytes in place with the low 8 bits of key: the cipher of a
// copy that reads and writes by itself.
void XorBytes(unsigned char* bytes, size_t count, int32_t key);

#endif
