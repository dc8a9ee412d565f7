// HTTP/1.1 as the test server reads and writes it: request heads taken apart,
// reply heads put together, header names compared without letter case.
#pragma once

#include <string>
#include <string_view>

#include "test-server.h"

namespace tessaly::sim {

std::string Lower(std::string_view text);
std::string_view Trim(std::string_view text);
const char* ReasonPhrase(int status);

// The request line and header lines of a head (without its blank line), and
// the method, target and version read from the request line.
void ParseRequestHead(std::string_view head, RecordedRequest& request);

// The status line and headers of `reply`, blank line included. `hasLength`
// tells whether the head announces the body's length.
std::string ReplyHead(const ScriptedReply& reply, bool& hasLength);

}  // namespace tessaly::sim
