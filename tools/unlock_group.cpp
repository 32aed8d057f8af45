// UnLock Divider (menu item 8): the ".SPF" parts back to plain ".STC" parts.
// The cipher is a one-byte XOR, so this is the Lock Divider's transform again.
#include "tools/group_cipher.h"
#include "tools/tools.h"

namespace {

const char* const kUnlockRows[] = {
    "                            <information>                                       ",
    "     すでに分割されているファイルグループに対して復号化処理をします。           ",
    " この操作を行う前に必ず全ての分割データを同一フォルダ内に入れておいてください   ",
};

const CipherDialogue kUnlockDialogue = {
    "\n\nUnLock Divider  Ver 1.29 By Draskol\n\n\n",
    kUnlockRows,
    sizeof kUnlockRows / sizeof kUnlockRows[0],
    "復号化後のファイルの保存先を指定してください\nUnLockPath--->",
    "復号化準備中...",
    "暗号化時に設定したキーを入力して下さい\nProtectKey--->",
    "decode--",
    "SPF",
    "STC",
    true,
    true,
};

}  // namespace

void UnlockGroup() { RunGroupCipher(kUnlockDialogue); }
