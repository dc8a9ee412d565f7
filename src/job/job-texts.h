// The texts of the job's results and the names of its folders, as GBK bytes.
#pragma once

#include <string_view>

namespace tessaly::texts {

// 提取出的文件
inline constexpr std::string_view kTextFileRoot =
    "\xCC\xE1\xC8\xA1\xB3\xF6\xB5\xC4\xCE\xC4\xBC\xFE";
// 提取到的图片
inline constexpr std::string_view kImageRoot = "\xCC\xE1\xC8\xA1\xB5\xBD\xB5\xC4\xCD\xBC\xC6\xAC";
inline constexpr std::string_view kFailed = "\xCC\xE1\xC8\xA1\xCA\xA7\xB0\xDC";  // 提取失败
// 无法保存：, and the reason in full-width brackets after the path.
inline constexpr std::string_view kCannotSave = "\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xA3\xBA";
inline constexpr std::string_view kReasonOpen = "\xA3\xA8";   // （
inline constexpr std::string_view kReasonClose = "\xA3\xA9";  // ）
// 无法保存：另有 N 个文件, after the first file that could not be written.
inline constexpr std::string_view kMoreNotSavedOpen = "\xC1\xED\xD3\xD0 ";
inline constexpr std::string_view kMoreNotSavedClose = " \xB8\xF6\xCE\xC4\xBC\xFE";
// PDF中未收入的图片：第3张、第7张, after the pictures when the PDF lacks some.
inline constexpr std::string_view kPdfLeftOut =
    "PDF\xD6\xD0\xCE\xB4\xCA\xD5\xC8\xEB\xB5\xC4\xCD\xBC\xC6\xAC\xA3\xBA";
inline constexpr std::string_view kPictureOpen = "\xB5\xDA";    // 第
inline constexpr std::string_view kPictureClose = "\xD5\xC5";   // 张
inline constexpr std::string_view kListSeparator = "\xA1\xA2";  // 、
// The slide instructions: 下载地址（请自行下载）：, 格式：, the placeholder query,
// 例如：, and the closing note (说明：复制到浏览器即可下载……工具都有).
inline constexpr std::string_view kSlideHeading =
    "\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7\xA3\xA8\xC7\xEB\xD7\xD4\xD0\xD0\xCF\xC2\xD4\xD8\xA3\xA9\xA3"
    "\xBA\r\n\r\n";
inline constexpr std::string_view kSlideFormat = "\xB8\xF1\xCA\xBD\xA3\xBA";
inline constexpr std::string_view kSlideFormatQuery =
    "&rn=\xC3\xBF\xD2\xB3\xCF\xD4\xCA\xBE\xCA\xFD\xC1\xBF&pn="
    "\xB4\xD3\xB5\xDA\xBC\xB8\xD2\xB3\xBF\xAA"
    "\xCA\xBC\xBB\xF1\xC8\xA1\r\n\r\n";
inline constexpr std::string_view kSlideExample = "\xC0\xFD\xC8\xE7\xA3\xBA";
inline constexpr std::string_view kSlideExampleQuery = "&rn=10&pn=153\r\n\r\n";
inline constexpr std::string_view kSlideNote =
    "\xCB\xB5\xC3\xF7\xA3\xBA\xB8\xB4\xD6\xC6\xB5\xBD\xE4\xAF\xC0\xC0\xC6\xF7\xBC\xB4\xBF\xC9\xCF"
    "\xC2\xD4"
    "\xD8\xA3\xAC\xCF\xC2\xD4\xD8\xB5\xBD\xB1\xBE\xB5\xD8\xB5\xC4\xCA\xC7."
    "swf\xCE\xC4\xBC\xFE\xA3\xAC\xCF"
    "\xEB\xD7\xAA\xBB\xBB\xB3\xC9pdf\xBB\xF2\xD5\xDFword\xB5\xC4\xA3\xAC\xB0\xD9\xB6\xC8\xD2\xBB"
    "\xCF\xC2"
    "\xA3\xAC\xB9\xA4\xBE\xDF\xB6\xBC\xD3\xD0";

}  // namespace tessaly::texts
