// Tvak's start-up and main menu.
#include "app/menu.h"

#include <stdio.h>

#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include "shell/places.h"
#include "shell/platform/platform.h"

// The commands, each in its own subsystem.
#include "group/sfx_header.h"
#include "restore/restore.h"
#include "sfx/sfx.h"
#include "split/split_command.h"
#include "tools/tools.h"

// Each answer to the menu picks a function by its first character, and RunCommand runs it after
// clearing the shared work state, so that a job does not start from what the last one left.
// Deleting the logs is done in the loop itself, without that reset.
static const char kMenu[] =
    "\n動作選択\n\n\n1:分割\n2:標準復元\n3:カスタム復元\n4:SFXを復元\n5:ﾊﾞｯﾁﾌｧｲﾙ作成\n6:SFX変換\n7:"
    "分割ﾌｧｲﾙの暗号化\n8:分割ﾌｧｲﾙを復号化\n9:ログの消去\nA:終了\nSELECT:>";

static void PrintBanner() {
  char row[4][96];
  char rule[80] = "";
  char blanks[80] = "";
  for (int i = 0; i < 38; i++) AppendText(rule, sizeof rule, "─");
  for (int i = 0; i < 76; i++) AppendText(blanks, sizeof blanks, " ");
  snprintf(row[0], sizeof row[0], "┌%s┐", rule);
  // The empty string padded to 43 fills the row: nine double-width characters (18 columns) and 15
  // single ones make 33, and 33 + 43 = 76, the width of 38 double-width dashes.
  snprintf(row[1], sizeof row[1], "│ファイル分割＆復元 Ver 10.70 Free%43s│", "");
  snprintf(row[2], sizeof row[2], "│%s│", blanks);
  snprintf(row[3], sizeof row[3], "└%s┘", rule);
  for (int i = 0; i < 4; i++) ConsoleWrite(row[i]);
  ConsoleWrite("\n");
}

static void RunCommand(void (*command)()) {
  ResetWorkState();
  TakeCommandStartTime();
  if (command) command();
}

int RunTvak() {
  PlatformUseScreen();
  PlatformInit();

  char stubPath[kMaxPath];
  FindShippedFile(kPlainStubFile, stubPath, sizeof stubPath);
  PlatformFile* stub = FileOpen(stubPath, "rb");
  if (!stub) {
    ConsoleWrite("            デフォルトのSFXシステムが指定の位置に存在しません               ");
    ShowMessageBox("     ", "     ", kBoxOkWarning);
    // This must not return: stub is null here and is closed just below.
    PlatformExit(1);
  }
  FileClose(stub);

  WriteStartLines();
  ResetWorkState();
  char reportLog[kMaxPath];
  ReportLogPath(reportLog, sizeof reportLog);
  PrintBanner();

  for (;;) {
    ConsoleWrite(kMenu);
    char answer[kMaxAnswer] = "";
    // End of input at the menu ends the program, as "A" does.
    if (!ReadConsoleLine(answer, sizeof answer)) return 0;
    void (*command)() = nullptr;
    // Only the first character counts, so "12" runs the split; an empty line matches no case and
    // shows the menu again.
    switch (answer[0]) {
      case '1':
        command = SplitFile;
        break;
      case '2':
        command = RestoreGroup;
        break;
      case '3':
        command = ResumeRestore;
        break;
      case '4':
        command = RestoreSfx;
        break;
      case '5':
        command = BuildBatchFile;
        break;
      case '6':
        command = ConvertToSfx;
        break;
      case '7':
        command = LockGroup;
        break;
      case '8':
        command = UnlockGroup;
        break;
      case '9':
        PlatformDeleteFile(reportLog);
        PlatformDeleteFile(kAutoLogName);
        ConsoleWrite("\n消去しました。\n");
        // Goes straight back to the menu, past the RunCommand test.
        continue;
      case 'A':
      case 'a':
        return 0;
      default:
        break;
    }
    // The range must match the cases that set command; a new digit needs both.
    if (answer[0] >= '1' && answer[0] <= '8') RunCommand(command);
  }
}
