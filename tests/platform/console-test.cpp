// The command's standard streams: bytes as they are to a file, and on Windows
// Unicode to a console whatever its code page.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace tessaly {
namespace {

TEST(Console, AFileGetsTheBytesAsTheyAre) {
  const auto path = std::filesystem::temp_directory_path() / "tessaly-console-test.txt";
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(IsUnicodeConsole(file));
  // UTF-8 and GBK bytes alike: nothing is converted on the way.
  const std::string bytes = "\xE6\x8F\x90\xE5\x8F\x96 \xCC\xE1\xC8\xA1\r\n";
  EXPECT_TRUE(WriteStreamText(file, bytes));
  std::fclose(file);
  std::ifstream in(path, std::ios::binary);
  const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(read, bytes);
  in.close();
  std::filesystem::remove(path);
}

#ifndef _WIN32
TEST(Console, AFullDiskIsAWriteError) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  errno = 0;
  EXPECT_FALSE(WriteStreamText(full, std::string(100000, 'x')));
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(full);
}
#else
// Written through the console as UTF-16 and read back from its screen: the
// characters, not what the code page would make of UTF-8 bytes.
TEST(Console, AConsoleShowsChineseWhateverItsCodePage) {
  // Access denied: the process has a console already (Wine's, without a window).
  if (GetConsoleWindow() == nullptr && !AllocConsole() && GetLastError() != ERROR_ACCESS_DENIED) {
    GTEST_SKIP() << "no console can be made here (error " << GetLastError() << ")";
  }
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "no console screen to write to here (error " << GetLastError() << ")";
  }
  std::FILE* console = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(screen), 0), "w");
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(IsUnicodeConsole(console));
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(console)));
  SetConsoleOutputCP(1252);  // a code page without these characters
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(handle, &before));
  EXPECT_TRUE(WriteStreamText(console, "\xE6\x8F\x90\xE5\x8F\x96 ok"));  // 提取 ok
  wchar_t shown[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(handle, shown, 8, before.dwCursorPosition, &read));
  // A wide character may take two cells of the screen buffer: the order is
  // what counts.
  const std::wstring text(shown, read);
  const std::size_t first = text.find(L'\x63D0'), second = text.find(L'\x53D6');
  ASSERT_NE(first, std::wstring::npos) << "read " << read << " cells";
  ASSERT_NE(second, std::wstring::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(text.find(L"ok", second), std::wstring::npos);
  std::fclose(console);
}
#endif

}  // namespace
}  // namespace tessaly
