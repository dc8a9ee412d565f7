#include "web/web-failure.h"

#include <utility>

namespace tessaly {

namespace {

thread_local std::string lastFailure;

}  // namespace

std::string LastWebFailure() { return lastFailure; }

void SetLastWebFailure(std::string reason) { lastFailure = std::move(reason); }

}  // namespace tessaly
