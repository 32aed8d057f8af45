// What the two stub programs share: the length check of their own file, the
// creator's name from the header and the certificate's box (the main
// program's too), the restore question, and their file routines.
#ifndef TVAK_SFX_STUB_DIALOG_H
#define TVAK_SFX_STUB_DIALOG_H

#include <stddef.h>
#include <stdint.h>

enum { kCreatorNameSize = 32 };  // 31 bytes and the terminating zero

// Reads the creator's name at offset (the header's user-name field): up to
// 31 bytes, cut after a newline, ending at the first zero byte. Empty when
// the file is shorter. False when the file does not open (out is then empty).
bool ReadCreatorName(const char* path, uint32_t offset, char out[kCreatorNameSize]);

// The distributor certificate's box, captioned caption: named (a format
// given the creator's name) when creator is not empty, else unnamed (null:
// no box). True for Yes, and when no box is shown.
bool AskCreatorTrusted(const char* creator, const char* named, const char* unnamed,
                       const char* caption);

// SelfCheck: counts the own file's bytes one at a time, up to just past
// minimum. Below minimum it shows the warning screen with the count and the
// "Code SE-100" box and returns false.
bool SelfCheck(const char* ownFile, uint32_t minimum);

// The stubs' banner: "\n" and five rows of 80 columns, the middle one
// titleRow (the program's name and version, framed by "//").
void PrintStubBanner(const char* titleRow);

// "復元処理を実行しますか？": true for Y or y. N or n (and end of input)
// waits for one more key and gives false; anything else asks again.
bool AskRestoreQuestion();

// The stubs' own copies of the file routines: the same operations as the
// main program's, but no file's read-only mark is touched.
// The existence test: the file opens for reading.
bool StubExists(const char* path);
// The file's length (also of a read-only file), or kNoSize.
uint64_t StubSize(const char* path);
// Appends bytes [start, end) of source to output (created when absent); true
// only when every byte of the range reached output.
bool StubAppendRange(const char* source, uint64_t start, uint64_t end, const char* output);

#endif
