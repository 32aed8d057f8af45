// Lock Divider (menu item 7): writes an XOR-ed ".SPF" copy of every part.
#include "tools/group_cipher.h"
#include "tools/tools.h"

namespace {

// RunGroupCipher writes these rows with no line break between them, so keep each padded to 80
// bytes.
const char* const kLockRows[] = {
    "                            <information>                                       ",
    "     すでに分割されているファイルグループに対して暗号化処理をします。           ",
    "    SFX(自己復元プログラム)モードで作成されているファイルグループに対しては     ",
    "    暗号化処理は適用できません                                                  ",
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ",
};

// Filled by position, so the order must follow CipherDialogue's fields. The last false skips
// comparing digests with listed lines, which describe the plain parts, not the XOR-ed output.
const CipherDialogue kLockDialogue = {
    "\n\n Lock Divider  Ver 1.29 By Draskol\n\n\n",
    kLockRows,
    sizeof kLockRows / sizeof kLockRows[0],
    "暗号化後のファイルの保存先を指定してください\nLockPath--->",
    "暗号化準備中...",
    "暗号キーを入力して下さい( 1 ～ 2147483647 )\nProtectKey--->",
    "encode--",
    "STC",
    "SPF",
    false,
    false,
};

}  // namespace

void LockGroup() { RunGroupCipher(kLockDialogue); }
