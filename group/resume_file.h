// ResumeFile: base path + "_rec.POM", how far a restore that deletes its
// parts as it goes has come. The standard and the custom restore write and
// read it; the self-restoring join of a plain group writes it too, so that
// the custom restore finishes a run of either that was stopped.
#ifndef TVAK_GROUP_RESUME_FILE_H
#define TVAK_GROUP_RESUME_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "shell/fileutil.h"

extern const char kResumeFileSuffix[];  // "_rec.POM"
// "\n作業データファイル%sを保存できませんでした。": the resume file named
// could not be written.
extern const char kTextResumeNotSaved[];

struct ResumeFile {
  uint32_t totalCount;         // "Total Num": not used when read
  uint32_t completeCount;      // parts 0 .. completeCount-1 are appended
  char destination[kMaxPath];  // "Making Now Files"
  char lastLoaded[kMaxPath];   // "Complete Load Files": not used when read
  // "First File Data", a sixth line: what part 0 gave the destination when
  // it is not one unit (part 0 of a self-restoring group also carries the
  // stub and the header record). Without the line part 0 is one unit.
  bool hasFirstData;
  uint64_t firstData;
  // "Restored File", a line after those: the name the restored file takes
  // once whole, when "Making Now Files" is the run's working file
  // (group/restored_file.h). Empty: the destination is the file itself.
  char restored[kMaxPath];
};

// Base path + "_rec.POM"; false (out not to be used) when it does not fit.
bool ResumeFilePath(char* out, size_t size, const char* basePath);
// Creates (or replaces) the file as text: the five lines, then "First File
// Data" when hasFirstData and "Restored File" when restored is not empty. Written beside its place
// and renamed in, so that a kill or a full disk never leaves it torn. False when it could not be
// written in full (the earlier file is then left as it was).
bool WriteResumeFile(const char* path, const ResumeFile& resume);
// Reads the completed count, the destination and the sixth line when there
// is one. False when the file does not open, or a line is missing, carries
// another label, a count that is not a plain decimal number, or a path of
// kMaxPath bytes or more; or when "First File Data" carries anything but a
// plain decimal number. Lines of other labels after the five are passed over.
bool ReadResumeFile(const char* path, ResumeFile* resume);

#endif
