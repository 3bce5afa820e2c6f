// The one source of the targets that only make a precompiled header for test programs
// (CMake wants a target to compile something).
