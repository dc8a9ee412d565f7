// What a job leaves while it runs (its private page folder, a download's work
// file), registered while it exists, so that a program ending abruptly (the
// window closed during a job, Ctrl+C) can remove it first.
#pragma once

#include "support/text.h"

namespace tessaly {

void RegisterLeftover(const Text& path);
void ForgetLeftover(const Text& path);
// Removes every registered file, and every registered folder with the files
// in it; safe from any thread.
void RemoveLeftovers();

}  // namespace tessaly
