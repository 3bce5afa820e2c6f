#pragma once

// Programs that open account keys keep them out of core dumps: a dump taken while a key is
// in memory (during a long send, say) would hold it in plain.

namespace pellar::security {

// Turns core dumps off for this process: on Linux it is no longer dumpable (which also keeps
// other processes of the user from reading its memory) and its core file limit is 0;
// elsewhere on POSIX the limit is 0. Windows writes no core files of a process by itself.
// True when every step applied. Call it at start, before any secret is read.
bool disableCoreDumps();

}  // namespace pellar::security
