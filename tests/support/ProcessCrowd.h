#pragma once

#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// Many sleeping processes at once, as a busy machine has them. They are
// forked by a small helper (this binary in a role of its own, freshly
// started, so that each fork is cheap), which kills and reaps them all when
// the crowd is dismissed.
class ProcessCrowd {
 public:
  explicit ProcessCrowd(int size);
  ProcessCrowd(const ProcessCrowd&) = delete;
  ProcessCrowd& operator=(const ProcessCrowd&) = delete;
  ProcessCrowd(ProcessCrowd&&) = delete;
  ProcessCrowd& operator=(ProcessCrowd&&) = delete;
  ~ProcessCrowd();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> helper_;
};
