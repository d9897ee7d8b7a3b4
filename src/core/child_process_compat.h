#pragma once
// Child processes under a user-mode emulator. Qt starts every child with a
// clone that also asks for a process file descriptor (CLONE_PIDFD) once the
// kernel says it has them, and waits on that descriptor. Debian 12's
// qemu-i386, which runs the 32-bit program on machines whose kernel cannot,
// refuses that flag, so no child would ever start there; and Qt's other way
// (fork and a SIGCHLD handler) is unsafe under it, whose threads share one
// table of thread-storage segments that a handler's return reloads. In
// 32-bit builds the program's own clone takes the call: where the flag is
// refused it clones without it and opens the descriptor with pidfd_open, so
// that Qt's way works unchanged. Where the flag works (every native run)
// the call goes through as it came.
namespace kv {

// Looks up the C library's functions before any thread starts; call once at
// the start of main. A no-op in 64-bit builds.
void PrepareChildProcesses();
// True once a child has been started with its descriptor opened apart (only
// ever in a 32-bit build under an emulator).
bool ChildDescriptorsOpenedApart();

}  // namespace kv
