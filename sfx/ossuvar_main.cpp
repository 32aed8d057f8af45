// Ossuvar: the plain stub at the front of part 0 of every plain
// self-restoring group. Run as the group's .EXE, it checks its own file,
// shows who made the group and rejoins it with RestorePlainSfx.
#include "group/sfx_header.h"
#include "sfx/sfx.h"
#include "sfx/stub_dialog.h"
#include "shell/console.h"
#include "shell/fileutil.h"
#include "shell/platform/platform.h"

int main() {
  PlatformInit();
  PrintStubBanner(
      "//                            Ossuvar   Ver 6.00                              //");

  char ownFile[kMaxPath] = "";
  PlatformOwnProgramFile(ownFile, sizeof ownFile);
  bool offered = SelfCheck(ownFile, kPlainStubSize + kSfxHeaderSize);

  // The distributor certificate: No ends the program at once.
  char creator[kCreatorNameSize];
  ReadCreatorName(ownFile, kPlainStubSize + kHeaderUserName, creator);
  if (!AskCreatorTrusted(
          creator,
          "このデータは、[%s]が作成しました。\nこの情報を信頼する場合は<はい>を選択してください\n"
          "<いいえ>を選択するとこのプログラムを終了します",
          "このデータには、配布元証明がありません\nこのデータを展開しますか？",
          "Tvak-6.00SFX配布元証明"))
    PlatformExit(1);

  if (!offered) return 0;
  if (AskRestoreQuestion()) {
    ResetWorkState();
    RestorePlainSfx(ownFile, kStubSfxHost);
  }
  // Data left that is not the whole file is no success.
  return g_sfxIncomplete ? 2 : 0;
}
