// The one procedure behind the Lock and UnLock Divider commands: the same
// dialogue and the same XOR transform, with the texts and extensions of each
// direction in one small record.
#ifndef TVAK_TOOLS_GROUP_CIPHER_H
#define TVAK_TOOLS_GROUP_CIPHER_H

struct CipherDialogue {
  const char* banner;
  const char* const* rows;  // information rows of 80 bytes
  int rowCount;
  const char* destinationPrompt;
  const char* preparing;
  const char* keyPrompt;
  const char* stepLabel;        // printed before each output name
  const char* sourceExtension;  // of the parts read (also the missing-part prompt's)
  const char* outputExtension;  // of the parts written
  bool doneAfterLastPart;       // "...Done!" before the delete question
  // Each part written is compared with the line the checksum file of the
  // parts read has for its name (decryption: the split's line of the plain
  // part, carried along by the encryption).
  bool comparesListedLines;
};

void RunGroupCipher(const CipherDialogue& dialogue);

#endif
