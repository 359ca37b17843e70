// Until the platform's process header has it beside the interrupt flag.
#ifndef ZKRUPDATE_MIGRATION_KEEP_GOING_H_
#define ZKRUPDATE_MIGRATION_KEEP_GOING_H_

#include "base/status.h"
#include "platform/interrupt.h"

// Fails once the user or the system has asked the run to stop. Looked at
// between records and between chunks of long copies, never during the swap.
inline Status keepGoing() {
  if (!interruptRequested()) return Status();
  return failure(Status::kStopped, "the run was stopped");
}

#endif  // ZKRUPDATE_MIGRATION_KEEP_GOING_H_
