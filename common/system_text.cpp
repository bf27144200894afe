/*
 * Translates the system's failure descriptions by matching their text, not an error number. A
 * lookup asks strerror for the wording of one listed error after another until it equals the given
 * description. Both warning builders go through that lookup, and a description without a match
 * passes through unchanged.
 */
#include "common/system_text.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/ini_file.h"

namespace rp {
namespace {

// glibc's own Japanese texts, so that a desktop whose locale is not Japanese,
// or has no translations installed, still shows them.
struct SystemText {
  int error;
  const char* japanese;
};
constexpr SystemText kTexts[] = {
    {ENOENT, "そのようなファイルやディレクトリはありません"},
    {EACCES, "許可がありません"},
    {EPERM, "許可されていない操作です"},
    {ENOSPC, "デバイスに空き領域がありません"},
    {EROFS, "読み込み専用ファイルシステムです"},
    {EISDIR, "ディレクトリです"},
    {ENOTDIR, "ディレクトリではありません"},
    {EEXIST, "ファイルが存在します"},
    {EIO, "入力/出力エラーです"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    {ELOOP, "シンボリックリンクの階層が多すぎます"},
    {EMFILE, "ファイルを開きすぎです"},
    {ENFILE, "システム中のファイルを開きすぎです"},
    {ENOMEM, "メモリを確保できません"},
    {EBUSY, "デバイスもしくはリソースがビジー状態です"},
    {EINVAL, "無効な引数です"},
    {EXDEV, "無効なクロスデバイスリンクです"},
    {EFBIG, "ファイルが大きすぎます"},
    {EDQUOT, "ディスク使用量制限を超過しました"},
    {ETXTBSY, "テキストファイルがビジー状態です"},
    {ENXIO, "そのようなデバイスやアドレスはありません"},
    {ENODEV, "そのようなデバイスはありません"},
    {ENOTEMPTY, "ディレクトリは空ではありません"},
    {ESTALE, "古いファイルハンドルです"},
    {ETIMEDOUT, "接続がタイムアウトしました"},
    {EAGAIN, "リソースが一時的に利用できません"},
    {EINTR, "システムコール割り込み"},
    {EOVERFLOW, "定義されたデータ型に対して値が大きすぎます"},
    {ENOTSUP, "サポートされていない操作です"},
    {EHOSTUNREACH, "ホストへの経路がありません"},
    {ECONNREFUSED, "接続を拒否されました"},
    {ENOTCONN, "通信端点が接続されていません"},
    {EBADF, "不正なファイル記述子です"},
    {ECANCELED, "操作は中断されました"},
    {EPIPE, "パイプが切断されました"},
    {ENOSYS, "関数は実装されていません"},
    {EILSEQ, "無効または不完全なマルチバイトまたはワイド文字です"},
};

}  // namespace

std::string JapaneseSystemText(const std::string& description) {
  for (const SystemText& text : kTexts) {
    // Asked at run time because the wording follows the process's locale; comparing with fixed
    // English texts would miss under a translated one.
    if (description == std::strerror(text.error)) return text.japanese;
  }
  return description;
}

std::string SettingNotSavedWarning(const Failure& failure) {
  return std::string(kSettingNotSavedMessage) + "\n" + JapaneseSystemText(failure.description) + "\n" + failure.path;
}

std::string JapaneseWarning(const std::string& warning, const Failure& failure) {
  const std::string& description = failure.description;
  // An empty description would match the front of any warning, so it is ruled out first. A warning
  // shorter than the description compares as different and stays as it is.
  if (!failure || description.empty() || warning.compare(0, description.size(), description) != 0) return warning;
  // Only the front is replaced: in "No space left on device\n/mnt/usb/list.txt" the line break and
  // the path are kept.
  return JapaneseSystemText(description) + warning.substr(description.size());
}

}  // namespace rp
