// What a conversion run tells whoever watches it: its stage lines, its
// warnings, and how many bytes it has moved. The passes report here and
// print nothing themselves; the console shows it, the fuzz target does not.
#ifndef ZKRUPDATE_MIGRATION_RUN_OBSERVER_H_
#define ZKRUPDATE_MIGRATION_RUN_OBSERVER_H_

#include <cstdint>
#include <string>

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A stage of the run begins: "Reading main ZKR Header..." and the like.
  virtual void stage(const char* text) = 0;
  // Something the user should know that does not stop the run.
  virtual void warning(const std::string& message) = 0;

  // A pass that will move about `total` bytes into a work file begins;
  // bytesMoved adds to what it has moved, and endPass ends it. endPass may
  // come without a pass, and comes once more when the run returns.
  virtual void startPass(uint64_t total) = 0;
  virtual void bytesMoved(uint64_t count) = 0;
  virtual void endPass() = 0;
};

// Watches and shows nothing.
class QuietObserver : public RunObserver {
 public:
  void stage(const char*) override {}
  void warning(const std::string&) override {}
  void startPass(uint64_t) override {}
  void bytesMoved(uint64_t) override {}
  void endPass() override {}
};

#endif  // ZKRUPDATE_MIGRATION_RUN_OBSERVER_H_
