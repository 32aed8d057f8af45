// Belquorimante: the compressed stub at the front of part 0 of every
// compressed self-restoring group, followed in its file by the codec
// library's image. Run as the group's .EXE, it checks its own file, shows
// who made the group and rejoins it with RestoreCompressedSfx.
#include <stdio.h>

#include "group/sfx_header.h"
#include "sfx/sfx.h"
#include "sfx/stub_dialog.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

int main() {
  PlatformInit();
  PrintStubBanner(
      "//                      Belquorimante   Ver 8.00                              //");

  // A file too short for stub and header ends here, without a certificate.
  char ownFile[kMaxPath] = "";
  PlatformOwnProgramFile(ownFile, sizeof ownFile);
  if (!SelfCheck(ownFile, kCompressedStubSize + kSfxHeaderSize)) return 0;

  // The distributor certificate: No ends the program at once. Written out
  // here rather than through AskCreatorTrusted: the call would not fit the
  // 32-bit Windows program's slot.
  char creator[kCreatorNameSize];
  ReadCreatorName(ownFile, kCompressedStubSize + kHeaderUserName, creator);
  char text[512];
  if (creator[0])
    snprintf(
        text, sizeof text,
        "このデータは、[%s]が作成し、配布しています\n"
        "この署名を信頼する場合は<はい>を選択してください\n"
        "<いいえ>を選択するとこのプログラムを終了します\n"
        "なお、このファイルの詳細についてはファイル作成元あるいはファイル配布元に問い合わせてください。",
        creator);
  else
    snprintf(text, sizeof text,
             "このデータには、配布元証明がありません\n"
             "このファイルの内容は配布元で保証されていません。\n"
             "実行する場合は<はい>を選択してください。\n"
             "終了する場合は<いいえ>を選択してください。\n"
             "このファイルを展開し、実行しますか？");
  if (!ShowMessageBox(text, "BelquorimanteVer8.00", kBoxYesNo)) PlatformExit(1);

  if (AskRestoreQuestion()) {
    ResetWorkState();
    RestoreCompressedSfx(ownFile, kStubCompressedSfxHost);
  }
  // Data left that is not the whole file is no success.
  return g_sfxIncomplete ? 2 : 0;
}
