// The command line: the arguments, the help, and the jobs they name (see
// command_jobs.h); what the jobs share is written once here.
#include "app/command_line.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/command_jobs.h"
#include "codec/codec.h"
#include "group/checksum_file.h"
#include "group/group_info.h"
#include "group/sfx_header.h"
#include "restore/checksum_check.h"
#include "sfx/restore_common.h"
#include "sfx/sfx.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/messages.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_command.h"
#include "split/split_engine.h"

using namespace cli;

namespace {

// Turns the process's arguments into one job and an exit status. RunCommandLine sets up the
// platform and the messages, answers help and version itself, hands verify and repair their single
// argument, and sends split, restore and protect through ParseArguments, whose Arguments carry the
// options on. The jobs call back into the shared helpers for paths, folders and the codec.
// ParseArguments, PathArgument and LoadCodec have already told the user why when they return
// false; ParseSizeArgument only answers and leaves the telling to its caller.
const char kVersionText[] = N_("Tvak file splitter and restorer Ver 10.70\n");

// The percent signs stand single because this text goes to ConsoleWrite as it is and not through
// Tell's format. The medium sizes repeat kNamedSizes, so a change to one needs the same change in
// the other.
const char kHelpText[] = N_(
    "Usage:\n"
    "  Tvak                      works through the menu\n"
    "  Tvak split --size SIZE [--batch | --sfx | --compressed-sfx] [--for SYSTEM] [--force]\n"
    "             [--no-checksum] [--recovery N%|N] SOURCE BASE\n"
    "      Cuts SOURCE into BASE00000.STC, BASE00001.STC ... and BASE_sys.STS.\n"
    "      SIZE is a number alone or followed by one of K, M, G ( e.g. 1400K 100M 2G ),\n"
    "      or the name of a medium ( a little under its capacity, for its file system ):\n"
    "        fat32   4294967295 bytes ( 4 GiB - 1, the largest file FAT32 holds )\n"
    "        cd       734003200 bytes ( 700 MiB, CD-R 700MB )\n"
    "        dvd     4697620480 bytes ( 4480 MiB, DVD+-R 4.7GB )\n"
    "        dvd-dl  8535408640 bytes ( 8140 MiB, DVD+-R DL 8.5GB )\n"
    "        bd     24956108800 bytes ( 23800 MiB, BD-R 25GB )\n"
    "      A part holds at most 999999999999 bytes, a group at most 64000 parts.\n"
    "      --batch           also writes the batch file BASE.bat that rejoins the parts\n"
    "      --sfx             self-restoring ( running BASE00000.EXE restores the file )\n"
    "      --compressed-sfx  compressed, then self-restoring\n"
    "      --for SYSTEM      BASE00000.EXE of a self-restoring group runs on SYSTEM\n"
    "                        ( windows or linux; without it, the system Tvak runs on )\n"
    "      --force           replaces a group that is already at BASE\n"
    "      --no-checksum     writes no checksum file BASE.sha256\n"
    "      --recovery N%|N   also makes the recovery parts BASE.r00000.TVR ... ( as Tvak protect )\n"
    "  Tvak restore [--force] BASE DIR\n"
    "  Tvak restore [--force] PART0.EXE DIR\n"
    "      Rejoins the group's parts into DIR. A file of the same name in DIR is\n"
    "      replaced only with --force.\n"
    "  Tvak verify BASE\n"
    "  Tvak verify PART0.EXE\n"
    "      Checks that the group's parts are all there, of their sizes and checksums.\n"
    "      Writes nothing. Names each wrong part on a line of its own.\n"
    "      With recovery parts, also tells whether they can mend what is wrong.\n"
    "  Tvak protect --recovery N%|N BASE\n"
    "      Makes the group's recovery parts BASE.r00000.TVR ... and lists them in BASE.sha256.\n"
    "      N% is a share of the parts, N a count. With m recovery parts any m parts that\n"
    "      are lost or damaged can be mended.\n"
    "  Tvak repair BASE\n"
    "      Makes missing parts, parts of the wrong size and damaged parts anew from the\n"
    "      recovery parts. Writes nothing when it cannot mend them all.\n"
    "  Tvak --help | --version\n"
    "Exit status: 0 done, 1 failed, 2 wrong arguments\n"
    "Messages follow the locale's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).\n");

// ---- Messages ------------------------------------------------------------------
// Every message of the command line goes to standard error after "Tvak: ".

const char kTextUnknownOption[] =
    N_("there is no option %s. ( Tvak --help shows how to use Tvak )");
const char kTextNoCodec[] = N_("the codec library could not be loaded ( %s )");

// ---- Arguments -----------------------------------------------------------------

// Options and operands in any order after the job's name; "--" ends the
// options. False (told) on an option the job does not know.
bool ParseArguments(int argc, char** argv, bool splitJob, bool protectJob, Arguments* args) {
  const int operandsWanted = protectJob ? 1 : 2;
  bool optionsEnded = false;
  // argv[0] is the program and argv[1] the job, so the options begin at 2. What is kept in args
  // points into argv and is not copied.
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    // One dash does not make an option: -x is taken as an operand, and after a bare -- so is --x.
    if (!optionsEnded && arg[0] == '-' && arg[1] == '-') {
      if (arg[2] == '\0') {
        optionsEnded = true;
      } else if (splitJob && strcmp(arg, "--size") == 0 && i + 1 < argc) {
        // The value is the next argument whatever it looks like: --size --batch takes --batch as
        // the size. A --size with nothing after it fails the test on i + 1 and falls through to
        // the unknown option.
        args->size = argv[++i];
      } else if (splitJob && strncmp(arg, "--size=", 7) == 0) {
        args->size = arg + 7;
      } else if (splitJob && strcmp(arg, "--batch") == 0) {
        args->splitType = kSplitBatch;
        // Counts the modes given while splitType keeps only the last: --batch --sfx ends with
        // modes 2 and kSplitPlainSfx, so a clash can still be seen after the parse.
        args->modes++;
      } else if (splitJob && strcmp(arg, "--sfx") == 0) {
        args->splitType = kSplitPlainSfx;
        args->modes++;
      } else if (splitJob && strcmp(arg, "--compressed-sfx") == 0) {
        args->splitType = kSplitCompressedSfx;
        args->modes++;
      } else if ((splitJob || protectJob) && strcmp(arg, "--recovery") == 0 && i + 1 < argc) {
        args->recovery = argv[++i];
      } else if ((splitJob || protectJob) && strncmp(arg, "--recovery=", 11) == 0) {
        args->recovery = arg + 11;
      } else if (splitJob && strcmp(arg, "--for") == 0 && i + 1 < argc) {
        args->target = argv[++i];
      } else if (splitJob && strncmp(arg, "--for=", 6) == 0) {
        args->target = arg + 6;
      } else if (splitJob && strcmp(arg, "--no-checksum") == 0) {
        args->noChecksum = true;
      } else if (!protectJob && strcmp(arg, "--force") == 0) {
        args->force = true;
      } else {
        Tell(_(kTextUnknownOption), arg);
        return false;
      }
      continue;
    }
    // Tested before the store below, so a surplus operand is refused instead of running past the
    // two places of the array.
    if (args->operandCount == operandsWanted) {
      Tell("%s", _(kTextUsage));
      return false;
    }
    args->operands[args->operandCount++] = arg;
  }
  if (args->operandCount != operandsWanted) {
    Tell("%s", _(kTextUsage));
    return false;
  }
  return true;
}

}  // namespace

namespace cli {

const char kTextUsage[] = N_("wrong arguments. ( Tvak --help shows how to use Tvak )");
const char kTextTooLong[] = N_("%s is too long: a path has at most 255 bytes.");
const char kTextNotFound[] = N_("%s: not found.");

void Tell(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Cuts a longer text at 1023 bytes. A text that is not itself a format must come as the argument
  // of "%s", or a percent sign in it would be read as a conversion.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ConsoleWriteError("Tvak: ");
  ConsoleWriteError(text);
  ConsoleWriteError("\n");
}

// An argument as a design path of at most 255 bytes, the limit of a typed
// path. False (told) when it is longer.
bool PathArgument(const char* argument, char out[kMaxAnswer]) {
  char path[kMaxPath * 4];
  PlatformArgumentToDesign(argument, path, sizeof path);
  // The limit is on the converted text, which must fit kMaxAnswer with its final zero. The
  // argument's own length is tested too, so one too long for the conversion buffer is refused
  // whatever the conversion made of it.
  if (strlen(path) >= kMaxAnswer || strlen(argument) + 1 >= sizeof path) {
    Tell(_(kTextTooLong), argument);
    return false;
  }
  CopyText(out, kMaxAnswer, path);
  return true;
}

// ---- What the jobs share -----------------------------------------------------------

bool IsFile(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size);
}

// An empty file gives 0 as well; IsFile tells the two apart.
uint64_t LengthOf(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size) ? size : 0;
}

// Expects a NewFolders with count 0: tree is written afresh, and ends noted for an earlier path
// would cut the new one in the wrong places.
void MakeFoldersFor(const char* path, NewFolders* made) {
  char drive[kMaxPath], directory[kMaxPath];
  SplitPath(path, drive, directory, nullptr, nullptr);
  // An absolute path or one with a drive grows from the root; a relative one
  // from the working directory, as MakeDirectoryTree grows them.
  char* tree = made->tree;
  CopyText(tree, kMaxPath, drive);
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (drive[0] || separator(directory[0])) AppendText(tree, kMaxPath, "/");
  // Each turn appends one folder name and a slash to tree and creates it. A Shift-JIS character is
  // stepped over whole, because its second byte can have the value of a backslash.
  for (const char* p = directory; *p;) {
    while (separator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !separator(*p)) p += IsSjisLeadByte((unsigned char)*p) && p[1] ? 2 : 1;
    size_t used = strlen(tree), length = (size_t)(p - start);
    // Room for the name, its slash and the final zero. On a path too long the walk stops; the
    // folders made so far stay noted and can still be removed.
    if (used + length + 1 >= kMaxPath) return;
    memcpy(tree + used, start, length);
    tree[used + length] = '/';
    tree[used + length + 1] = '\0';
    // The end is noted just past the slash: for a/b/ with both folders made the ends are 2 and 4.
    // Each folder takes at least two bytes of tree, so kMaxPath / 2 places are enough. A creation
    // that fails is passed over and the next level is still tried.
    if (PlatformCreateDirectory(tree)) made->ends[made->count++] = used + length + 1;
  }
}

void RemoveNewFolders(NewFolders* made) {
  // Cutting tree at the ends from last to first gives a/b/ and then a/. This leaves tree
  // shortened, so count goes to 0 and a second call does nothing.
  for (int i = made->count - 1; i >= 0; --i) {
    made->tree[made->ends[i]] = '\0';
    PlatformRemoveEmptyDirectory(made->tree);
  }
  made->count = 0;
}

bool LoadCodec(const char* exportName, Codec* codec) {
  char path[kMaxPath];
  FindCodecLibrary(path, sizeof path);
  // Stored before the export is looked up, so the Codec's destructor unloads the library even when
  // the export is missing.
  codec->library = PlatformLoadLibrary(path);
  if (codec->library)
    codec->function =
        reinterpret_cast<CodecFileFunction>(PlatformLibrarySymbol(codec->library, exportName));
  if (!codec->function) Tell(_(kTextNoCodec), path);
  return codec->function != nullptr;
}

}  // namespace cli

const NamedSize kNamedSizes[] = {
    // The largest file FAT32 holds: 4 GiB - 1.
    {"fat32", 4294967295ull},
    // CD-R 700 MB (737280000 bytes): 700 MiB.
    {"cd", 734003200ull},
    // DVD+R 4.7 GB (4700372992 bytes, DVD-R a little more): 4480 MiB.
    {"dvd", 4697620480ull},
    // DVD-R DL 8.5 GB (8543666176 bytes, DVD+R DL a little more): 8140 MiB.
    {"dvd-dl", 8535408640ull},
    // BD-R 25 GB (25025314816 bytes): 23800 MiB.
    {"bd", 24956108800ull},
};
const int kNamedSizeCount = (int)(sizeof kNamedSizes / sizeof kNamedSizes[0]);

// ASCII letters compared without regard to case.
static bool SameWord(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
    if (x != y) return false;
  }
  // True only when both words ended together: dvd against dvd-dl stops with a dash left over and
  // is no match.
  return *a == *b;
}

// Both results count only when it returns true: 10KB sets scale before the B makes it fail.
bool ParseSizeArgument(const char* text, uint64_t* count, int* scale) {
  for (int i = 0; i < kNamedSizeCount; ++i) {
    if (SameWord(text, kNamedSizes[i].name)) {
      *count = kNamedSizes[i].bytes;
      *scale = kScaleBytes;
      return true;
    }
  }
  // A count of more digits than any part needs is held at the largest,
  // which the split refuses as too large.
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Eighteen digits still fit: the largest value below the bound, 99999999999999999, grows to
    // 999999999999999999 at most. The next digit finds that past the bound and puts kNoSize in
    // place of an overflow.
    value = value < 100000000000000000ull ? value * 10 + (uint64_t)(*p - '0') : kNoSize;
  }
  if (p == text) return false;
  *scale = kScaleBytes;
  if (*p == 'K' || *p == 'k') *scale = kScaleKilo;
  if (*p == 'M' || *p == 'm') *scale = kScaleMega;
  if (*p == 'G' || *p == 'g') *scale = kScaleGiga;
  // Steps over the one unit letter. 1400K ends here with count 1400 and kScaleKilo; 1.44M stops at
  // the point and 10KB at the B, and both fail on what is left.
  if (*scale != kScaleBytes) ++p;
  if (*p) return false;
  *count = value;
  return true;
}

// "--help" (or "-h") among the arguments, before a "--".
static bool AsksForHelp(int argc, char** argv) {
  // Starts at the job's place and runs before any option is parsed, so Tvak split --help works
  // without the operands.
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// Needs argc of at least 2, since argv[1] is read as the job without a test.
int RunCommandLine(int argc, char** argv) {
  PlatformUseScreen(false);
  PlatformInit();
  PlatformConvertPipes();
  StartMessages();
  KeepNoReports();
  const char* job = argv[1];
  if (AsksForHelp(argc, argv)) {
    ConsoleWrite(_(kHelpText));
    return kStatusDone;
  }
  if (strcmp(job, "--version") == 0) {
    ConsoleWrite(_(kVersionText));
    return kStatusDone;
  }
  if (strcmp(job, "verify") == 0 || strcmp(job, "repair") == 0) {
    // Neither needs the stubs.
    if (argc == 3 && argv[2][0] == '-' && argv[2][1] == '-') {
      // Here -- does not end the options: these jobs take exactly one argument, so a name that
      // begins with two dashes has to be given with a folder, as ./--name.
      Tell(_(kTextUnknownOption), argv[2]);
      return kStatusUsage;
    }
    if (argc != 3) {
      Tell("%s", _(kTextUsage));
      return kStatusUsage;
    }
    return strcmp(job, "verify") == 0 ? VerifyJob(argv[2]) : RepairJob(argv[2]);
  }
  bool splitJob = strcmp(job, "split") == 0;
  bool protectJob = strcmp(job, "protect") == 0;
  if (!splitJob && !protectJob && strcmp(job, "restore") != 0) {
    if (job[0] == '-')
      Tell(_(kTextUnknownOption), job);
    else
      Tell("%s", _(kTextUsage));
    return kStatusUsage;
  }
  Arguments args;
  if (!ParseArguments(argc, argv, splitJob, protectJob, &args)) return kStatusUsage;
  if (protectJob) return ProtectJob(args);

  // A stub is looked for by the split that copies one, not here: a plain
  // job needs none.
  ResetWorkState();
  TakeCommandStartTime();
  return splitJob ? SplitJob(args) : RestoreJob(args);
}
