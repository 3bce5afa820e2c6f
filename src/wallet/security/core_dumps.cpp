/*
 * Tries every step the platform has, even after one fails.
 */
#include "wallet/security/core_dumps.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace pellar::security {

bool disableCoreDumps() {
  bool applied = true;
#if defined(__linux__)
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) applied = false;
#endif
#if !defined(_WIN32)
  // The hard limit is 0 too, so an unprivileged process cannot raise it again.
  const struct rlimit none { 0, 0 };
  if (setrlimit(RLIMIT_CORE, &none) != 0) applied = false;
#endif
  return applied;
}

}  // namespace pellar::security
