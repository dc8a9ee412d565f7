// The process around the headless command: its arguments, standard streams,
// terminal and stop requests (Ctrl+C, SIGTERM, a console closing).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The arguments after the program name, in the path encoding (UTF-8 on
// Windows, from the UTF-16 command line).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Standard streams pass bytes as they are (no CR LF translation on Windows);
// a closed pipe gives a write error instead of ending the process.
void PrepareStandardStreams();
bool IsTerminal(std::FILE* stream);
// Lets a terminal act on the escape sequences of the updating progress line
// (a Windows console's virtual-terminal processing); false when it cannot, and
// plain lines are written instead.
bool EnableTerminalControls(std::FILE* stream);
// True for a Windows console, which is written in UTF-16 whatever its code page.
bool IsUnicodeConsole(std::FILE* stream);
// Writes UTF-8 text (on a Unicode console) or the bytes as they are (anywhere
// else) and flushes; false with errno set when the write failed.
bool WriteStreamText(std::FILE* stream, std::string_view text);
// The terminal's width in columns; 80 when unknown.
int TerminalColumns(std::FILE* stream);

// Called before any other thread exists: from then on stop requests are held
// for WaitForStopRequest instead of ending the process.
void HoldStopRequests();
// Blocks until a stop request arrives: the exit status it calls for (130 for
// Ctrl+C, 143 for SIGTERM), or 0 if none can be waited for.
int WaitForStopRequest();

}  // namespace tessaly
