/*
 * Reads the window program's command line in two passes: one over the raw argv for help or version
 * requests, and one over the remaining arguments that accepts at most one address, with "--"
 * ending the options.
 */
#include "ui/window-arguments.h"

#include <string_view>

#include "platform/codepage.h"

namespace tessaly {

EarlyRequest FindEarlyRequest(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Arguments after "--" are never read as requests, so a later "--help" is left to be taken as
    // an address.
    if (argument == "--") break;
    if (argument == "--help") return EarlyRequest::kHelp;
    if (argument == "--version") return EarlyRequest::kVersion;
  }
  return EarlyRequest::kNone;
}

bool ReadWindowAddress(const std::vector<std::string>& arguments, std::string& address,
                       std::string& error) {
  address.clear();
  bool haveAddress = false;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    // Only the first "--" ends the options; a second one is taken as an address.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is not an option, because options need more than one character.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      error = "unknown option " + argument;
      return false;
    }
    if (haveAddress) {
      error = "more than one address";
      return false;
    }
    Text gbk;
    // The GBK result is thrown away; `address` keeps the UTF-8 argument.
    if (!Utf8AddressToGbk(argument, gbk)) {
      error = "the address is not valid UTF-8 text";
      return false;
    }
    address = argument;
    haveAddress = true;
  }
  return true;
}

}  // namespace tessaly
