// The locks between runs (see run_lock.h).
#include "group/run_lock.h"

#include "group/group_info.h"
#include "shell/console.h"
#include "shell/fileutil.h"

namespace {

const char kTextGroupInUse[] =
    "\n%sは、別の処理が使用中です。\nその処理が終わってから、もう一度実行して下さい。";
const char kTextOutputInUse[] =
    "\n%sには、別の処理が書き込んでいます。\nその処理が終わってから、もう一度実行して下さい。";

}  // namespace

RunLocks::RunLocks() {
  group_.handle = -1;
  output_.handle = -1;
}

RunLocks::~RunLocks() {
  PlatformUnlock(&output_);
  PlatformUnlock(&group_);
}

bool RunLocks::ClaimGroup(const char* basePath) {
  PlatformUnlock(&group_);
  // The information file's name, whether the group has one or not: every
  // restore of the group forms it from the base alike.
  char name[kMaxGroupPath];
  GroupInfoPath(name, sizeof name, basePath);
  bool busy = false;
  if (PlatformLockName(&group_, name, false, &busy) || !busy) return true;
  ConsolePrintf(kTextGroupInUse, basePath);
  return false;
}

bool RunLocks::ClaimOutput(const char* path, bool wait) {
  PlatformUnlock(&output_);
  bool busy = false;
  if (PlatformLockName(&output_, path, wait, &busy) || !busy) return true;
  ConsolePrintf(kTextOutputInUse, path);
  return false;
}
