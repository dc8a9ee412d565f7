// The one document service of a test program, started on first use.
#pragma once

#include <gtest/gtest.h>

#include "doc-service.h"

namespace tessaly::testing {

inline sim::DocService& Service() {
  static sim::DocService service;
  // The CA file is written on first use, so before any test moves TMPDIR.
  static const bool started = service.Start() && !service.CaBundlePath().empty();
  if (!started) ADD_FAILURE() << "document service did not start";
  return service;
}

}  // namespace tessaly::testing
