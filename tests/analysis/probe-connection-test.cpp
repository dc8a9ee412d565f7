// The probe keeps its connection from one batch page to the next.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis/document-probe.h"
#include "doc-service.h"
#include "shared-service.h"
#include "web/web-settings.h"

namespace tessaly {
namespace {

using sim::DocService;

using testing::Service;

// Reloading the web settings after the environment is exported lets the probe run with the values
// just exported. Clearing requests after the document is added leaves only the probe's own
// requests to count.
TEST(ProbeConnection, BatchPagesFollowOneAnotherOnOneConnection) {
  Service().ExportEnvironment();
  ReloadWebSettingsForTesting();
  Service().AddDocument(sim::GeneratedDocument("keptbatch", 230));
  Service().ClearRequests();
  const DocumentInfo info = DocumentProbe(DocService::ViewAddress("keptbatch"), ProbeOptions{});
  EXPECT_EQ(info.kind, ProbeKind::PagedDocument);
  EXPECT_EQ(info.pageAddresses.size(), 230u);
  std::size_t batches = 0;
  std::set<std::size_t> batchConnections;
  // Only plain, non-TLS requests for the view page count as batch pages. The 230 pages come in 4
  // of them, and all 4 must carry one connection number.
  for (const auto& request : Service().Requests()) {
    if (request.Path() != "/view/keptbatch.html" || request.tls) continue;
    ++batches;
    batchConnections.insert(request.connection);
  }
  EXPECT_EQ(batches, 4u);
  EXPECT_EQ(batchConnections.size(), 1u);
}

}  // namespace
}  // namespace tessaly
