// tessaly-docservice: the document-service simulator on loopback, for the
// demo and manual runs.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "doc-service.h"
#include "file-server.h"
#include "test-certificates.h"

namespace {

// The text after the last slash, used to name the served text file under /sim/files/.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kUsage =
    "Usage: tessaly-docservice [options]\n"
    "Serves the bundled sample document and generated documents on 127.0.0.1.\n"
    "\n"
    "  --http-port N     port for http; 0 (the default) picks a free one\n"
    "  --https-port N    port for https; 0 (the default) picks a free one\n"
    "  --ca-out FILE     write the certificate authority (PEM) that verifies https\n"
    "  --ready-file FILE write \"HTTP_PORT HTTPS_PORT\" there once listening\n"
    "  --sample FILE     the sample document (default: sim/data/sample-essay.txt)\n"
    "  --text-address A  also serve a plain-text document \"txtsample\" whose file\n"
    "                    lies at address A\n"
    "  --text-file FILE  the same, with FILE served here over http (ranges too)\n"
    "  --request-log FILE  at the end, one line per request received: its number,\n"
    "                    method, target and the Cookie header (\"-\" when none)\n"
    "  --help            this text\n"
    "\n"
    "Documents: /view/<id>.html for the sample's id, and gen<N> for a generated\n"
    "document of N pages (0..20000). Reach them as the real host with\n"
    "TESSALY_CONNECT_TO (printed at start) and TESSALY_CA_BUNDLE=<the --ca-out file>.\n"
    "Stops on SIGTERM or SIGINT.\n";

// Rejects empty text, trailing characters, negative numbers and values over 65535. strtol skips
// leading spaces, so " 80" is accepted.
bool ParsePort(const std::string& text, int& port) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// Prints the message and the usage to stderr; exit status 2 marks a command-line error.
int Usage(const std::string& message) {
  std::cerr << "tessaly-docservice: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int httpPort = 0, httpsPort = 0;
  std::string caOut, readyFile, textAddress, textFile, requestLog;
  std::string samplePath = tessaly::sim::DefaultSamplePath();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as the option's value; returns false when the option comes last.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--http-port" || arg == "--https-port") {
      // Both port options share one parser, which writes into the variable the option names.
      if (!value(text) || !ParsePort(text, arg == "--http-port" ? httpPort : httpsPort)) {
        return Usage(arg + " needs a port number from 0 to 65535");
      }
    } else if (arg == "--ca-out") {
      if (!value(caOut)) return Usage("--ca-out needs a file");
    } else if (arg == "--request-log") {
      if (!value(requestLog)) return Usage("--request-log needs a file");
    } else if (arg == "--ready-file") {
      if (!value(readyFile)) return Usage("--ready-file needs a file");
    } else if (arg == "--sample") {
      if (!value(samplePath)) return Usage("--sample needs a file");
    } else if (arg == "--text-address") {
      if (!value(textAddress)) return Usage("--text-address needs an address");
    } else if (arg == "--text-file") {
      if (!value(textFile)) return Usage("--text-file needs a file");
    } else {
      return Usage("unknown option " + arg);
    }
  }
  // Only 0 passes here, so any nonzero port, although ParsePort accepts it, ends the run with
  // status 2.
  if (httpPort != 0 || httpsPort != 0) {
    // The test server binds free ports only.
    return Usage("fixed ports are not supported; use 0 and read the ports from --ready-file");
  }

  // Signals are taken by sigwait below, not by whichever thread they hit.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before the service starts, so threads started later inherit the mask and SIGTERM or
  // SIGINT stays pending for sigwait.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a client that has hung up then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  tessaly::sim::DocService service;
  tessaly::sim::SimDocument sample;
  // The sample is required: a missing or pageless file ends the run with status 1 before anything
  // listens.
  if (!tessaly::sim::LoadSampleDocument(samplePath, sample)) {
    std::cerr << "tessaly-docservice: cannot read the sample document " << samplePath << "\n";
    return 1;
  }
  const std::string sampleId = sample.id;
  service.AddDocument(std::move(sample));
  tessaly::sim::ServedFile served;
  if (!textFile.empty()) {
    // Checked only after the sample loads, so a bad sample is reported first.
    if (!textAddress.empty()) return Usage("--text-address and --text-file exclude each other");
    std::ifstream in(textFile, std::ios::binary);
    if (!in) {
      std::cerr << "tessaly-docservice: cannot read " << textFile << "\n";
      return 1;
    }
    // Reads the whole file as raw bytes.
    served.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // As a stock web server names its files' versions: ranges of it are checked.
    served.lastModified = true;
  }
  if (!service.Start()) {
    std::cerr << "tessaly-docservice: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Served here only once listening, which gives the file its address.
  tessaly::sim::FileServer files(service.Server());
  // The served text file gets its http address from the test server, and that address replaces
  // --text-address.
  if (!textFile.empty())
    textAddress = files.Serve("/sim/files/" + BaseName(textFile), std::move(served));
  // The text document has no pages of its own, only the address of its file and the txt type.
  if (!textAddress.empty()) {
    tessaly::sim::SimDocument text;
    text.id = "txtsample";
    text.title = "sample";
    text.docType = "txt";
    text.textDocumentAddress = textAddress;
    service.AddDocument(std::move(text));
  }
  if (!caOut.empty()) {
    std::ofstream out(caOut, std::ios::binary | std::ios::trunc);
    // The PEM comes from the shared test certificates, so a client given this file can verify the
    // https port.
    out << tessaly::sim::SharedTestCertificates().caCertPem;
    if (!out.flush()) {
      std::cerr << "tessaly-docservice: cannot write " << caOut << "\n";
      return 1;
    }
  }
  if (!readyFile.empty()) {
    // Written under another name and renamed, so a reader never sees half of it.
    const std::string partial = readyFile + ".part";
    {
      std::ofstream out(partial, std::ios::trunc);
      out << service.HttpPort() << " " << service.HttpsPort() << "\n";
    }
    // rename replaces the ready file in one step; if it fails, the .part file is left behind.
    if (std::rename(partial.c_str(), readyFile.c_str()) != 0) {
      std::cerr << "tessaly-docservice: cannot write " << readyFile << "\n";
      return 1;
    }
  }
  // The ports, the connect-to value and the sample's view address go to stdout, flushed so a
  // reader on a pipe sees them at once.
  std::cout << "http " << service.HttpPort() << " https " << service.HttpsPort() << "\n"
            << "TESSALY_CONNECT_TO=" << service.ConnectTo() << "\n"
            << "sample: " << tessaly::sim::DocService::ViewAddress(sampleId) << "\n"
            << std::flush;

  int received = 0;
  // Blocks until SIGTERM or SIGINT arrives; the signal number received is not used.
  sigwait(&signals, &received);
  // The service is stopped first; only then are the recorded requests read for the log.
  service.Stop();
  if (!requestLog.empty()) {
    std::ofstream log(requestLog, std::ios::binary | std::ios::trunc);
    // One line per request, in recorded order. An absent Cookie prints "-", while an empty Cookie
    // prints nothing after the label.
    for (const tessaly::sim::RecordedRequest& request : service.Requests()) {
      const std::string cookie = request.Header("Cookie");
      log << request.sequence << " " << request.method << " " << request.target
          << " cookie: " << (request.HasHeader("Cookie") ? cookie : "-") << "\n";
    }
    // A failed write makes the exit status 1 even though the service ran.
    if (!log.flush()) {
      std::cerr << "tessaly-docservice: cannot write " << requestLog << "\n";
      return 1;
    }
  }
  return 0;
}
