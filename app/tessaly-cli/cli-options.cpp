/*
 * Builds the usage text and turns the command line into CliOptions. ParseCliOptions first takes
 * --pdf out of the arguments by hand, then rewrites any option written with an empty value after
 * "=". It then hands what is left to CLI11 and finally checks each value and copies it into the
 * options; a false return can leave the options partly filled. ReadBatchFile appends the addresses
 * that a file or standard input lists.
 */
#include "cli-options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli-messages.h"
#include "platform/file-streams.h"
#include "platform/system-files.h"

namespace tessaly::cli {

// String-literal joining at compile time puts the build's version text between the name and the
// newline, so the macro must expand to a string literal.
const char* const kVersion = "tessaly-cli " TESSALY_VERSION "\n";

std::string UsageText() {
  // In parts, so that a new option changes one translation, not all of them.
  std::string text =
      _("Usage: tessaly-cli [options] ADDRESS...\n"
        "  or:  tessaly-cli [options] -a FILE\n"
        "Extracts the document at each ADDRESS, one after the other, as the window's\n"
        "Extract button would and writes the final text of each result box to\n"
        "standard output (or -o FILE): exactly that text, CR LF line ends as they\n"
        "are, no newline added. A document that could not be read writes nothing\n"
        "there; its reason goes to standard error. Spaces, tabs and line ends\n"
        "around an address are dropped.\n"
        "\n");
  // Each part is looked up in the catalogues as a whole, so its English must stay exactly what the
  // catalogues hold.
  text +=
      _("Options:\n"
        "  -t, --threads N        page workers (or download threads), 1 to 20; default 5\n"
        "      --keep-blank-lines\n"
        "                         keep blank lines (by default they are deleted)\n"
        "      --trim             remove the spaces at both ends of every line\n"
        "      --images           also save the page images as numbered PNG files in\n"
        "                         DIR/提取到的图片/<title>/\n"
        "      --pdf              also the page images as one PDF (implies --images):\n"
        "                         <title>.pdf beside their folder; --pdf=FILE, or\n"
        "                         --pdf FILE with a FILE ending in .pdf, names it\n"
        "      --download-archive FILE\n"
        "                         skip the documents whose ids FILE lists, and add\n"
        "                         the id of each document fetched completely\n"
        "  -o, --output FILE      write the text to FILE (- is standard output, the\n"
        "                         default), never over an existing file unless\n"
        "                         --force; with several addresses FILE must hold\n"
        "                         %(title)s, e.g. -o '%(title)s.txt'\n"
        "      --force            let -o replace an existing file\n"
        "  -d, --dir DIR          stands in for the program's folder: page images and\n"
        "                         downloaded text documents go below it; default: the\n"
        "                         current directory\n"
        "      --open             open the image folder or the downloaded file, as the\n"
        "                         window does (nothing is opened without it)\n"
        "      --encoding ENC     texts as utf-8 (default) or gbk\n"
        "  -q, --quiet            no progress on standard error\n"
        "      --proxy URL        send every request through this proxy instead of the\n"
        "                         one the proxy variables name; --proxy \"\" connects\n"
        "                         directly\n"
        "  -a, --batch-file FILE  also the addresses in FILE, one a line (after those\n"
        "                         given as arguments); blank lines and lines starting\n"
        "                         with # are skipped; - reads standard input\n"
        "      --save             write each text into DIR as <title>.txt instead of\n"
        "                         standard output, never over an existing file:\n"
        "                         <title> (2).txt, <title> (3).txt, ...; the docId or\n"
        "                         the date and time when the title cannot be a name\n"
        "  -j, --dump-json        one JSON object per document on standard output\n"
        "                         instead of its text, one line each (UTF-8): address,\n"
        "                         docId, title, type, pageCount, pageAddresses,\n"
        "                         imageAddresses, failedPages, pagesNotFetched,\n"
        "                         imageFolder, savedFile, textFile, error, status\n"
        "      --newline          progress as one line per change, also on a terminal\n"
        "  -v, --verbose          each request's method, address, status and time on\n"
        "                         standard error\n"
        "      --continue         keep a stopped job's finished pages (and a download's\n"
        "                         work file) and take up what an earlier run kept\n"
        "      --cookies FILE     send the matching cookies of a Netscape cookie file\n"
        "                         with the requests to the service\n"
        "      --cookie-jar FILE  write the run's cookies to FILE at the end (mode 0600)\n"
        "  -h, --help             this text\n"
        "  -V, --version          the version\n"
        "\n"
        "Short options may be bundled: -qt3 is -q -t 3.\n"
        "\n");
  text +=
      _("Progress (the status and counter texts as they change) and the message box\n"
        "text go to standard error: one line per change of the counter, carrying the\n"
        "status, when it is not a terminal; a single updating line with a bar, the\n"
        "count and the time taken when it is. Pages that could not be read are named\n"
        "there as \"第N页提取失败\", a run of three or more as \"第A-B页提取失败\" (also\n"
        "with --quiet); so are the pages of a document of more than 100000 pages past\n"
        "the 100000th, which are not fetched. With more than one document a\n"
        "closing line counts them: \"3 documents: 1 done, 1 failed, 1 partial\", and\n"
        "names the failed ones; every message about a document then starts with its\n"
        "place and address, \"[3/5] ADDRESS\". Control characters in what a server\n"
        "sends are shown escaped (\\e, \\x07, \\u2028).\n"
        "Ctrl+C (or SIGTERM) stops the job as the Stop button would; the text so far\n"
        "is still written, and no further document is begun.\n"
        "\n");
  text +=
      _("Environment:\n"
        "  TESSALY_CONNECT_TO    HOST1:PORT1:HOST2:PORT2[,...] sends requests for\n"
        "                        HOST1:PORT1 to HOST2:PORT2 (Host header and TLS name\n"
        "                        stay HOST1), e.g. to a local simulator\n"
        "  TESSALY_CA_BUNDLE     PEM file of extra certificate authorities to trust\n");
#ifdef _WIN32
  // The default opener and the temporary-folder variable differ by platform, so each platform
  // compiles in its own message here.
  text +=
      _("  TESSALY_OPEN_COMMAND  command that --open runs on folders and files (given\n"
        "                        the path as its one argument); default: the shell's\n"
        "                        own opener (ShellExecute)\n"
        "  TEMP                  where the job's private page-file folder is made\n"
        "                        (default %TEMP%)\n");
#else
  text +=
      _("  TESSALY_OPEN_COMMAND  command that --open runs on folders and files (given\n"
        "                        the path as its one argument); default xdg-open\n"
        "  TMPDIR                where the job's private page-file folder is made\n"
        "                        (default /tmp)\n");
#endif
  text +=
      _("  http_proxy, https_proxy, all_proxy (ALL_PROXY), no_proxy (NO_PROXY)\n"
        "                        the proxy for every request, as curl reads them\n"
        "                        (HTTP_PROXY in capitals is ignored); see --proxy\n"
        "  LC_ALL, LC_MESSAGES, LANG\n"
        "                        the first one set chooses the language of the\n"
        "                        messages: Chinese for zh*, English otherwise\n"
        "\n");
  text +=
      _("Exit status (of several documents, the highest; a stop ends the run):\n"
        "  0  done\n"
        "  1  提取失败: the document could not be read or is of no known type\n"
        "  2  bad usage, or an ADDRESS that is not a document address\n"
        "  3  the plain-text document could not be downloaded\n"
        "  4  done, but some pages could not be read (no answer within three attempts,\n"
        "     an HTTP error status, or content without the item list), or some pictures\n"
        "     could not be fetched, or the document has more than 100000 pages\n"
        "  5  output could not be written, standard output included (the path and\n"
        "     the reason are printed)\n"
        "  130  stopped by Ctrl+C\n"
        "  143  stopped by SIGTERM\n");
  return text;
}

namespace {

// Accepts only decimal digits that fill the whole text, from 1 to 20: "5x", "+5", " 5", "0" and
// "21" are refused, with the text quoted in the message.
bool ParseThreads(const std::string& text, int& threads, std::string& error) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      value < 1 || value > 20) {
    error = Fill(_("the thread count must be a whole number from 1 to 20, not \"{1}\""), {text});
    return false;
  }
  threads = value;
  return true;
}

// The parser's own messages, in the words the command has always used.
bool PdfName(const std::string& arg) {
  // The caller passes names longer than four characters. Only ASCII letters in the last four are
  // lowered, so "Report.PDF" counts and "report.pdf.txt" does not.
  std::string end = arg.substr(arg.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".pdf";
}

std::string UsageMessage(const CLI::ParseError& failure) {
  const std::string what = failure.what();
  // CLI11's message is read as text. What comes before the first ": " is taken as the option's
  // name when the rest says both "required" and "missing". When a flag was given a value, the name
  // is what comes before the override phrase.
  const std::size_t colon = what.find(": ");
  if (colon != std::string::npos && what.find("required", colon) != std::string::npos &&
      what.find("missing", colon) != std::string::npos)
    return Fill(_("option {1} needs a value"), {what.substr(0, colon)});
  const std::size_t override = what.find(" was given a disallowed flag override");
  if (override != std::string::npos)
    return Fill(_("option --{1} takes no value"), {what.substr(0, override)});
  // Any other parser message is passed on untranslated.
  return what;
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options,
                     std::string& error) {
  CLI::App app{"", "tessaly-cli"};
  // Called with no names, this drops CLI11's own help flag, so -h and --help set the help field
  // like any other flag.
  app.set_help_flag();
  // Unknown options are reported below, as they always were.
  app.allow_extras();

  // Values land in these locals first and are checked after parsing; count() tells an option given
  // an empty value apart from one not given at all.
  std::string threads, encoding, outputDirectory, outputFile, proxy, batchFile, cookieFile,
      cookieJar;
  bool keepBlankLines = false, trim = false, images = false, open = false, noOpen = false,
       force = false, quiet = false;
  bool save = false, dumpJson = false, newline = false, verbose = false, help = false,
       version = false;
  CLI::Option* threadsOption = app.add_option("-t,--threads", threads);
  CLI::Option* encodingOption = app.add_option("--encoding", encoding);
  // --output-dir: the long name -d had when it was -o.
  CLI::Option* directoryOption = app.add_option("-d,--dir,--output-dir", outputDirectory);
  CLI::Option* outputOption = app.add_option("-o,--output", outputFile);
  CLI::Option* proxyOption = app.add_option("--proxy", proxy);
  CLI::Option* batchOption = app.add_option("-a,--batch-file", batchFile);
  CLI::Option* cookiesOption = app.add_option("--cookies", cookieFile);
  CLI::Option* jarOption = app.add_option("--cookie-jar", cookieJar);
  // When one of these options is repeated, its last value is kept: -t 3 -t 8 gives 8.
  for (CLI::Option* option : {threadsOption, encodingOption, directoryOption, outputOption,
                              proxyOption, batchOption, cookiesOption, jarOption})
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  const std::pair<const char*, bool*> flags[] = {
      {"--keep-blank-lines", &keepBlankLines},
      {"--trim", &trim},
      {"--images", &images},
      {"--open", &open},
      {"--no-open", &noOpen},
      {"--force", &force},
      {"-q,--quiet", &quiet},
      {"--save", &save},
      {"-j,--dump-json", &dumpJson},
      {"--newline", &newline},
      {"-v,--verbose", &verbose},
      {"--continue", &options.resume},
      {"-h,--help", &help},
      {"-V,--version", &version},
  };
  // disable_flag_override makes a value on a flag, such as --trim=false, a parse error rather than
  // a setting.
  for (const auto& [names, field] : flags) app.add_flag(names, *field)->disable_flag_override();
  std::vector<std::string> addresses;
  // These are the positional arguments the parser takes; any it leaves in remaining() are appended
  // after them below.
  app.add_option("addresses", addresses);
  std::string archiveFile;
  CLI::Option* archiveOption = app.add_option("--download-archive", archiveFile);
  archiveOption->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // --pdf takes its file only as --pdf=FILE, or as a next argument that ends
  // in .pdf: an address after a bare --pdf stays an address.
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Everything from the first "--" on, the marker included, goes to the parser untouched.
    if (arg == "--") {
      rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
      break;
    }
    if (arg == "--pdf" || arg.rfind("--pdf=", 0) == 0) {
      options.pdf = true;
      // --pdf=book.pdf gives book.pdf, and a bare --pdf gives an empty name.
      options.pdfFile = arg.size() > 6 ? arg.substr(6) : "";
      // The next argument is taken as the file only when it has more than four characters, does
      // not start with a dash and ends in .pdf in any case. So --pdf out.PDF names the file, while
      // --pdf followed by an address leaves the address alone.
      const bool fileFollows = arg == "--pdf" && i + 1 < arguments.size() &&
                               arguments[i + 1].size() > 4 && arguments[i + 1][0] != '-' &&
                               PdfName(arguments[i + 1]);
      if (fileFollows) options.pdfFile = arguments[++i];
      // --pdf= names an empty file and is refused; --pdf alone is not.
      if (arg == "--pdf=") {
        error = "the PDF file must not be empty";
        return false;
      }
      continue;
    }
    rest.push_back(arg);
  }

  // "--proxy=" names an empty value, which the parser would take as no value
  // and fill from the next argument.
  std::vector<std::string> reversed;
  // The loop walks rest from its end, so reversed holds the arguments last first, the order in
  // which CLI11's vector form of parse reads them.
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    const std::string& arg = *it;
    // The range runs up to and including this argument, so the test is true only when no "--"
    // stands at or before it; arguments after the marker are left as they are.
    const bool beforeEnd = std::find(rest.begin(), it.base(), "--") == it.base();
    // Matches an argument of at least four characters whose only "=" is its last character, such
    // as --proxy=.
    if (beforeEnd && arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      CLI::Option* option = app.get_option_no_throw(arg.substr(0, arg.size() - 1));
      // Only options that take a value are rewritten; a flag written this way stays whole, and the
      // parser refuses it.
      if (option && option->get_expected_min() > 0) {
        // The value is pushed first because the list is reversed: in reading order this becomes
        // --proxy followed by an empty argument, which is an explicit empty value.
        reversed.push_back("");
        reversed.push_back(arg.substr(0, arg.size() - 1));
        continue;
      }
    }
    reversed.push_back(arg);
  }
  // parse throws CLI::ParseError on bad usage, and UsageMessage puts it into the command's own
  // words.
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& failure) {
    error = UsageMessage(failure);
    return false;
  }
  // These are the arguments the parser did not place. A leftover "--" is dropped, anything longer
  // than one character that starts with a dash is an unknown option, and the rest become
  // addresses, a lone "-" included.
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    if (extra.size() > 1 && extra[0] == '-') {
      error = Fill(_("unknown option {1}"), {extra});
      return false;
    }
    addresses.push_back(extra);
  }

  // The thread count is checked only when -t was given; otherwise options.threads keeps whatever
  // it already held.
  if (threadsOption->count() > 0 && !ParseThreads(threads, options.threads, error)) return false;
  if (encodingOption->count() > 0) {
    // Only these exact spellings are accepted, so "Utf-8" and "Gbk" are refused.
    if (encoding == "utf-8" || encoding == "utf8" || encoding == "UTF-8") {
      options.encoding = Encoding::kUtf8;
    } else if (encoding == "gbk" || encoding == "GBK") {
      options.encoding = Encoding::kGbk;
    } else {
      error = Fill(_("the encoding must be utf-8 or gbk, not \"{1}\""), {encoding});
      return false;
    }
  }
  if (directoryOption->count() > 0) {
    if (outputDirectory.empty()) {
      error = _("the output folder must not be empty");
      return false;
    }
    options.outputDirectory = outputDirectory;
  }
  if (outputOption->count() > 0) {
    if (outputFile.empty()) {
      error = _("the output file must not be empty (- is standard output)");
      return false;
    }
    // -o - is allowed alongside --save and --dump-json, but any other -o FILE is refused with
    // them.
    if (outputFile != "-" && (save || dumpJson)) {
      error = _("-o FILE cannot be used with --save or --dump-json");
      return false;
    }
    options.outputFile = outputFile;
  }
  if (proxyOption->count() > 0) {
    for (char c : proxy) {
      // An empty proxy passes, which the usage text describes as connecting directly. Any space,
      // control byte or DEL in the value is refused, such as a trailing newline left by pasting.
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
        error = _("the proxy must be an address such as http://host:port, or \"\" for none");
        return false;
      }
    }
    options.proxy = proxy;
  }
  if (batchOption->count() > 0) {
    if (batchFile.empty()) {
      error = _("the batch file must not be empty");
      return false;
    }
    options.batchFile = batchFile;
  }
  // Either cookie option given with an empty name fails with one shared message. An option not
  // given leaves an empty string, which InstallCookies and SaveCookieJar treat as not given.
  if ((cookiesOption->count() > 0 && cookieFile.empty()) ||
      (jarOption->count() > 0 && cookieJar.empty())) {
    error = _("the cookie file must not be empty");
    return false;
  }
  options.cookieFile = cookieFile;
  options.cookieJar = cookieJar;
  options.keepBlankLines = keepBlankLines;
  options.trimLines = trim;
  // --pdf turns image extraction on even without --images.
  options.extractImages = images || options.pdf;
  if (archiveOption->count() > 0) {
    if (archiveFile.empty()) {
      error = _("the archive file must not be empty");
      return false;
    }
    options.archiveFile = archiveFile;
  }
  // --no-open is what nothing says now; kept for scripts that say it.
  options.open = open && !noOpen;
  options.force = force;
  options.quiet = quiet;
  options.save = save;
  options.dumpJson = dumpJson;
  options.newline = newline;
  options.verbose = verbose;
  options.help = help;
  options.version = version;
  // addresses holds the positional arguments followed by the leftovers the parser did not place.
  options.addresses = std::move(addresses);
  return true;
}

bool ReadBatchFile(const std::string& path, std::vector<std::string>& addresses,
                   std::string& error) {
  const bool standardInput = path == "-";
  // Opened by the platform: wide on Windows, where fopen would read the UTF-8
  // name in the code page; a pipe such as <(...) works too.
  std::FILE* in = standardInput ? stdin : sys::OpenForReading(path);
  if (!in) {
    error = Fill(_("cannot read the batch file {1}: {2}"), {path, std::strerror(errno)});
    return false;
  }
  // The whole stream is read into memory in 64 KiB reads before it is split into lines; standard
  // input is read but never closed.
  std::string contents;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) contents.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  // errno is saved before fclose, which may change it, so the message names the read's own error.
  const int readError = errno;
  if (!standardInput) std::fclose(in);
  if (failed) {
    error = Fill(_("cannot read the batch file {1}: {2}"), {path, std::strerror(readError)});
    return false;
  }
  // A byte-order mark a text editor may have put first.
  if (contents.rfind("\xEF\xBB\xBF", 0) == 0) contents.erase(0, 3);
  // Lines are split on LF only; a CR left over from CR LF is trimmed along with the other
  // whitespace.
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r\f\v") - first + 1);
    // The # test comes after trimming, so an indented "  # note" is skipped too, while a # later
    // in a line is kept.
    if (line[0] == '#') continue;
    // The vector is appended to and never cleared, so addresses already in it stay ahead of these.
    addresses.emplace_back(line);
  }
  return true;
}

}  // namespace tessaly::cli
