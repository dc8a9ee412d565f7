// The process around the headless command: its arguments, standard streams,
// terminal and stop requests (Ctrl+C, SIGTERM, a console closing).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tessaly {

// The arguments after the program name, in the path encoding (UTF-8 on
// Windows, from the UTF-16 command line).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Standard streams pass bytes as they are (no CR LF translation on Windows);
// a closed pipe gives a write error instead of ending the process.
void PrepareStandardStreams();
bool IsTerminal(std::FILE* stream);
// The terminal's width in columns; 80 when unknown.
int TerminalColumns(std::FILE* stream);

// Called before any other thread exists: from then on stop requests are held
// for WaitForStopRequest instead of ending the process.
void HoldStopRequests();
// Blocks until a stop request arrives: the exit status it calls for (130 for
// Ctrl+C, 143 for SIGTERM), or 0 if none can be waited for.
int WaitForStopRequest();

}  // namespace tessaly
