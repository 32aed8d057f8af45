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
#include "shell/hash_lanes.h"
#include "shell/logs.h"
#include "shell/places.h"
#include "shell/platform/platform.h"
#include "shell/progress.h"
#include "split/split_command.h"
#include "split/split_engine.h"

using namespace cli;

namespace {

const char kVersionText[] = "Tvak ファイル分割＆復元 Ver 10.70\n";

const char kHelpText[] =
    "使い方:\n"
    "  Tvak                      メニューで操作します\n"
    "  Tvak split --size SIZE [--batch | --sfx | --compressed-sfx] [--for SYSTEM] [--force]\n"
    "             [--no-checksum] [--recovery N%|N] SOURCE BASE\n"
    "      SOURCEを分割して BASE00000.STC, BASE00001.STC ... と BASE_sys.STS を作ります。\n"
    "      SIZE は数字だけか、数字の後に K, M, G の1文字 ( 例: 1400K 100M 2G )、\n"
    "      または媒体の名前 ( ファイルシステムの分だけ容量より少し小さくします ):\n"
    "        fat32   4294967295 バイト ( 4 GiB - 1、FAT32の1ファイルの上限 )\n"
    "        cd       734003200 バイト ( 700 MiB、CD-R 700MB )\n"
    "        dvd     4697620480 バイト ( 4480 MiB、DVD±R 4.7GB )\n"
    "        dvd-dl  8535408640 バイト ( 8140 MiB、DVD±R DL 8.5GB )\n"
    "        bd     24956108800 バイト ( 23800 MiB、BD-R 25GB )\n"
    "      分割ファイルは999999999999バイトまで、64000個までです。\n"
    "      --batch           復元用のﾊﾞｯﾁﾌｧｲﾙ BASE.bat も作ります\n"
    "      --sfx             自己復元型 ( BASE00000.EXE を実行すると復元します )\n"
    "      --compressed-sfx  圧縮してから自己復元型にします\n"
    "      --for SYSTEM      自己復元型の BASE00000.EXE を SYSTEM ( windows か linux ) で\n"
    "                        実行できるようにします ( 省略時は今のシステム )\n"
    "      --force           BASEに既にあるグループを置き換えます\n"
    "      --no-checksum     チェックサムファイル BASE.sha256 を作りません\n"
    "      --recovery N%|N   回復用ファイル BASE.r00000.TVR ... も作ります ( Tvak protect と同じ )\n"
    "  Tvak restore [--force] BASE DIR\n"
    "  Tvak restore [--force] PART0.EXE DIR\n"
    "      分割ファイルをDIRに復元します。同じ名前のファイルがDIRにある時は\n"
    "      --force を付けた時だけ置き換えます。\n"
    "  Tvak verify BASE\n"
    "  Tvak verify PART0.EXE\n"
    "      グループの分割ファイルがそろっているか、大きさとチェックサムを確かめます。\n"
    "      何も書き込みません。正しくない分割ファイルを1行に1つ表示します。\n"
    "      回復用ファイルがあれば、それで修復できるかどうかも表示します。\n"
    "  Tvak protect --recovery N%|N BASE\n"
    "      グループに回復用ファイル BASE.r00000.TVR ... を作り、BASE.sha256 に載せます。\n"
    "      N% は分割ファイルの数に対する割合、N は個数です。回復用ファイルが m 個あれば、\n"
    "      どの m 個の分割ファイルがなくなっても壊れても修復できます。\n"
    "  Tvak repair BASE\n"
    "      なくなった分割ファイル、大きさの違う分割ファイル、壊れた分割ファイルを\n"
    "      回復用ファイルから作り直します。すべて直せない時は何も書き込みません。\n"
    "  Tvak --help | --version\n"
    "終了コード: 0 成功、1 失敗、2 引数の誤り\n";

// ---- Messages ------------------------------------------------------------------
// Every message of the command line goes to standard error after "Tvak: ".

const char kTextUsage[] = "引数が正しくありません。( Tvak --help で使い方を表示します )";
const char kTextUnknownOption[] =
    "%s というオプションはありません。( Tvak --help で使い方を表示します )";
const char kTextNoCodec[] = "関数アドレスのマッピングに失敗しました ( %s )";

// ---- Arguments -----------------------------------------------------------------

// Options and operands in any order after the job's name; "--" ends the
// options. False (told) on an option the job does not know.
bool ParseArguments(int argc, char** argv, bool splitJob, bool protectJob, Arguments* args) {
  const int operandsWanted = protectJob ? 1 : 2;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnded && arg[0] == '-' && arg[1] == '-') {
      if (arg[2] == '\0') {
        optionsEnded = true;
      } else if (splitJob && strcmp(arg, "--size") == 0 && i + 1 < argc) {
        args->size = argv[++i];
      } else if (splitJob && strncmp(arg, "--size=", 7) == 0) {
        args->size = arg + 7;
      } else if (splitJob && strcmp(arg, "--batch") == 0) {
        args->splitType = kSplitBatch;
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
        Tell(kTextUnknownOption, arg);
        return false;
      }
      continue;
    }
    if (args->operandCount == operandsWanted) {
      Tell(kTextUsage);
      return false;
    }
    args->operands[args->operandCount++] = arg;
  }
  if (args->operandCount != operandsWanted) {
    Tell(kTextUsage);
    return false;
  }
  return true;
}

}  // namespace

namespace cli {

const char kTextTooLong[] = "%s は長すぎます。パスは255バイトまでです。";
const char kTextNotFound[] = "%s が見つかりません。";

void Tell(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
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
  if (strlen(path) >= kMaxAnswer || strlen(argument) + 1 >= sizeof path) {
    Tell(kTextTooLong, argument);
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

uint64_t LengthOf(const char* path) {
  uint64_t size = 0;
  return PlatformFileLength(path, &size) ? size : 0;
}

bool LoadCodec(const char* exportName, Codec* codec) {
  char path[kMaxPath];
  FindCodecLibrary(path, sizeof path);
  codec->library = PlatformLoadLibrary(path);
  if (codec->library)
    codec->function =
        reinterpret_cast<CodecFileFunction>(PlatformLibrarySymbol(codec->library, exportName));
  if (!codec->function) Tell(kTextNoCodec, path);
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
  return *a == *b;
}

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
    value = value < 100000000000000000ull ? value * 10 + (uint64_t)(*p - '0') : kNoSize;
  }
  if (p == text) return false;
  *scale = kScaleBytes;
  if (*p == 'K' || *p == 'k') *scale = kScaleKilo;
  if (*p == 'M' || *p == 'm') *scale = kScaleMega;
  if (*p == 'G' || *p == 'g') *scale = kScaleGiga;
  if (*scale != kScaleBytes) ++p;
  if (*p) return false;
  *count = value;
  return true;
}

int RunCommandLine(int argc, char** argv) {
  PlatformUseScreen();
  PlatformInit();
  const char* job = argv[1];
  if (strcmp(job, "--help") == 0 || strcmp(job, "-h") == 0) {
    ConsoleWrite(kHelpText);
    return kStatusDone;
  }
  if (strcmp(job, "--version") == 0) {
    ConsoleWrite(kVersionText);
    return kStatusDone;
  }
  if (strcmp(job, "verify") == 0 || strcmp(job, "repair") == 0) {
    // Neither needs the stubs.
    if (argc == 3 && argv[2][0] == '-' && argv[2][1] == '-') {
      Tell(kTextUnknownOption, argv[2]);
      return kStatusUsage;
    }
    if (argc != 3) {
      Tell(kTextUsage);
      return kStatusUsage;
    }
    return strcmp(job, "verify") == 0 ? VerifyJob(argv[2]) : RepairJob(argv[2]);
  }
  bool splitJob = strcmp(job, "split") == 0;
  bool protectJob = strcmp(job, "protect") == 0;
  if (!splitJob && !protectJob && strcmp(job, "restore") != 0) {
    Tell(job[0] == '-' ? kTextUnknownOption : kTextUsage, job);
    return kStatusUsage;
  }
  Arguments args;
  if (!ParseArguments(argc, argv, splitJob, protectJob, &args)) return kStatusUsage;
  if (protectJob) return ProtectJob(args);

  // The start-up refusal of the menu holds for every job.
  char stub[kMaxPath];
  if (!FindShippedFile(kPlainStubFile, stub, sizeof stub)) {
    ConsoleWriteError(
        "            デフォルトのSFXシステムが指定の位置に存在しません               \n");
    return kStatusFailed;
  }
  ResetWorkState();
  TakeCommandStartTime();
  return splitJob ? SplitJob(args) : RestoreJob(args);
}
