/*
 * Supports download tasks. It turns a failure code into its user message and keeps a status's
 * sizes in both 64-bit and low-32-bit form. It lets worker threads wait at a hold gate until they
 * are released or stopped, and it joins a folder and a file name into one path. A task's
 * destructor stops its download threads before its state goes away.
 */
#include "download/download-task.h"

#include "download/segmented-downloader.h"
#include "support/file-system.h"
#include "support/progress-math.h"

namespace tessaly {

// Each failure has one fixed message; None, and any value outside the cases, give an empty text.
Text DownloadFailureText(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::None:
      return "";
    case DownloadFailure::NoAnswer:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xBB\xD3\xD0\xBB"
             "\xD8\xB4\xF0";  // 下载失败：服务器没有回答
    case DownloadFailure::NoSize:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xBB\xD3\xD0\xB8"
             "\xF8\xB3\xF6\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1";  // 下载失败：服务器没有给出文件大小
    case DownloadFailure::SizeTimedOut:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xBB\xD3\xD0\xBC"
             "\xB0\xCA\xB1\xBB\xD8\xB4\xF0\xCE\xC4\xBC\xFE\xB4\xF3\xD0\xA1";  // 下载失败：服务器没有及时回答文件大小
    case DownloadFailure::NoFileName:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xB5\xC3\xB2\xBB\xB5\xBD\xCE\xC4\xBC\xFE\xC3"
             "\xFB";  // 下载失败：得不到文件名
    case DownloadFailure::WorkFile:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xCE\xDE\xB7\xA8\xBD\xA8\xC1\xA2\xC1\xD9\xCA"
             "\xB1\xCE\xC4\xBC\xFE";  // 下载失败：无法建立临时文件
    case DownloadFailure::LostRanges:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xD3\xD0\xB7\xD6\xB6\xCE\xC3\xBB\xD3\xD0\xCD"
             "\xEA\xD5\xFB\xCA\xD5\xB5\xBD";  // 下载失败：有分段没有完整收到
    case DownloadFailure::MoveFailed:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xCE\xDE\xB7\xA8\xB0\xD1\xCE\xC4\xBC\xFE\xD2"
             "\xC6\xB5\xBD\xC4\xBF\xB1\xEA\xCE\xBB\xD6\xC3";  // 下载失败：无法把文件移到目标位置
    case DownloadFailure::NoSpace:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2"
             "\xBB\xD7\xE3";  // 下载失败：磁盘空间不足
    case DownloadFailure::FileChanged:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xCE\xC4\xBC\xFE\xD4\xDA\xCF\xC2\xD4"
             "\xD8\xB9\xFD\xB3\xCC\xD6\xD0\xB1\xBB\xB8\xC4\xB6\xAF";  // 下载失败：文件在下载过程中被改动
    case DownloadFailure::WholeFileLost:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xC3\xBB\xD3\xD0\xCD\xEA\xD5\xFB\xCA\xD5"
             "\xB5\xBD\xCE\xC4\xBC\xFE";  // 下载失败：没有完整收到文件
    case DownloadFailure::Cancelled:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xCF\xC2\xD4\xD8\xD2\xD1\xC8\xA1\xCF\xFB";  // 下载失败：下载已取消
    case DownloadFailure::Aborted:
      return "\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA\xCF\xC2\xD4\xD8\xD2\xD1\xD6\xD0\xD6\xB9";  // 下载失败：下载已中止
  }
  return "";
}

void DownloadStatus::SetSizes(std::int64_t total, std::int64_t done) {
  totalSize64_ = total;
  bytesDone64_ = done;
  // The 32-bit fields keep only the low 32 bits, read as signed: 3,000,000,000 becomes
  // -1294967296. ProgressPercent uses the 64-bit copies, so this wrap never affects it.
  totalSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(total & 0xFFFFFFFF));
  bytesDone = static_cast<std::int32_t>(static_cast<std::uint32_t>(done & 0xFFFFFFFF));
}

std::int32_t DownloadStatus::ProgressPercent() const {
  return PercentOf(bytesDone64_, totalSize64_);
}

DownloadTaskState::~DownloadTaskState() { StopDownloadThreads(*this); }

bool WaitWhileHeld(DownloadTaskState& task) {
  // The flag is read first without the lock, so a task that is not held returns at once.
  if (task.holding.load()) {
    std::unique_lock lock(task.gateLock);
    // The predicate is rechecked under the lock after every wake, so a stop request also ends the
    // wait while the task is still held.
    task.gateChanged.wait(lock, [&] { return !task.holding.load() || task.stopRequested.load(); });
  }
  // True means go on; false means a stop was requested, whether or not the task was held.
  return !task.stopRequested.load();
}

Text JoinFolderAndName(const Text& folder, const Text& name) {
  // Byte-wise in one pass: a character-stepping replace could leave a "//"
  // that follows an invalid lead byte, and a loop until none is left would
  // never end.
  const char separator = kPathSeparator.front();
  const Text joined = folder + separator + name;
  Text single;
  single.reserve(joined.size());
  // A folder that begins with a pair names a network share or a long path on
  // Windows ("\\server\share", "\\?\C:"), so that pair stays.
  if (folder.size() >= 2 && folder[0] == separator && folder[1] == separator)
    single.assign(2, separator);
  // Starting after a kept leading pair keeps that pair from being collapsed. Example with a
  // backslash separator: folder 'C:\dl\' and name 'a.txt' join to 'C:\dl\\a.txt' and come out
  // 'C:\dl\a.txt'. A third leading separator, as in '\\\srv', still collapses into the pair.
  for (std::size_t i = single.size(); i < joined.size(); ++i) {
    const char c = joined[i];
    if (c == separator && !single.empty() && single.back() == separator) continue;
    single.push_back(c);
  }
  return single;
}

}  // namespace tessaly
