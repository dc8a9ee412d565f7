// The command line of tessaly-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaly::cli {

enum class Encoding { kUtf8, kGbk };

struct CliOptions {
  std::vector<std::string> addresses;    // as given (the locale's UTF-8), in order
  std::optional<std::string> batchFile;  // "-": standard input
  int threads = 5;
  bool keepBlankLines = false;
  bool trimLines = false;
  bool extractImages = false;
  // --pdf: the pictures as one PDF as well, at pdfFile when given.
  bool pdf = false;
  std::string pdfFile;
  // --download-archive FILE: documents fetched before are skipped.
  std::string archiveFile;
  std::string outputDirectory;   // -d: empty: the current directory
  std::string outputFile = "-";  // -o: "-" standard output; may hold %(title)s
  bool force = false;            // -o may replace a file
  bool open = false;
  Encoding encoding = Encoding::kUtf8;
  bool quiet = false;
  // Replaces the proxy variables; "" is a direct connection.
  std::optional<std::string> proxy;
  bool save = false;
  bool dumpJson = false;
  bool newline = false;
  bool verbose = false;
  // --continue: keep what a later run needs and take up what an earlier one kept.
  bool resume = false;
  // Netscape cookie files: read (--cookies) and written at the end (--cookie-jar).
  std::string cookieFile;
  std::string cookieJar;
  bool help = false;
  bool version = false;
};

// False with `error` set on bad usage. Addresses may come from the batch file
// alone, so none at all is not an error here.
bool ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options,
                     std::string& error);

// Appends the addresses of a batch file ("-" for standard input): one a line,
// surrounding white space and a CR before the LF dropped, blank lines and
// lines starting with "#" skipped. False with `error` set when it cannot be read.
bool ReadBatchFile(const std::string& path, std::vector<std::string>& addresses,
                   std::string& error);

// --help, in the user's language.
std::string UsageText();
extern const char* const kVersion;

}  // namespace tessaly::cli
