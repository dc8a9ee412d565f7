// The window's captions and status texts, as GBK bytes.
#pragma once

#include <string_view>

namespace tessaly::texts {

inline constexpr std::string_view kExtract = "\xCC\xE1\xC8\xA1";  // 提取
inline constexpr std::string_view kStop = "\xCD\xA3\xD6\xB9";     // 停止
inline constexpr std::string_view kExtracting =
    "\xD5\xFD\xD4\xDA\xCC\xE1\xC8\xA1...";                                      // 正在提取...
inline constexpr std::string_view kConverting = "\xD7\xAA\xBB\xBB\xD6\xD0...";  // 转换中...
inline constexpr std::string_view kConverted = "\xD7\xAA\xBB\xBB\xCD\xEA\xB3\xC9";  // 转换完成
inline constexpr std::string_view kStopping = "\xD5\xFD\xD4\xDA\xCD\xA3\xD6\xB9...";  // 正在停止...
// 正在提取图片...
inline constexpr std::string_view kSavingImages =
    "\xD5\xFD\xD4\xDA\xCC\xE1\xC8\xA1\xCD\xBC\xC6\xAC...";
inline constexpr std::string_view kDone = "\xD2\xD1\xCC\xE1\xC8\xA1\xA3\xBA";        // 已提取：
inline constexpr std::string_view kPageCounterMiddle = "\xD2\xB3/\xB9\xB2";          // 页/共
inline constexpr std::string_view kPageCounterClose = "\xD2\xB3\xA3\xA9";            // 页）
inline constexpr std::string_view kOpening = "\xD5\xFD\xD4\xDA\xB4\xF2\xBF\xAA...";  // 正在打开...
inline constexpr std::string_view kCounterOpen = "\xA3\xA8\xB5\xDA";                 // （第
inline constexpr std::string_view kImageCounterMiddle = "\xD5\xC5/\xB9\xB2";         // 张/共
inline constexpr std::string_view kImageCounterClose = "\xD5\xC5\xA3\xA9";           // 张）
inline constexpr std::string_view kNoticeTitle =
    "\xCE\xC2\xDC\xB0\xCC\xE1\xCA\xBE\xA3\xBA";  // 温馨提示：

// What the window adds to the job's own texts, so that its user learns how a
// job ended and where its files went. UTF-8 here: the presenter converts them.
inline constexpr std::string_view kStoppedUtf8 = "已停止";
inline constexpr std::string_view kPicturesSavedInUtf8 = "图片已保存到：";
inline constexpr std::string_view kFileSavedAsUtf8 = "文件已保存为：";
// After the folder, when the pictures were also made one PDF beside it.
inline constexpr std::string_view kPdfBesideUtf8 = "；PDF：";
inline constexpr std::string_view kReasonLineUtf8 = "原因：";

}  // namespace tessaly::texts
