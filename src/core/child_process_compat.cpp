#include "core/child_process_compat.h"

#if defined(__i386__)

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace {

using SyscallFn = long (*)(long, ...);
using CloneFn = int (*)(int (*)(void*), void*, int, void*, ...);

SyscallFn realSyscall() {
  static const SyscallFn fn = reinterpret_cast<SyscallFn>(::dlsym(RTLD_NEXT, "syscall"));
  return fn;
}

CloneFn realClone() {
  static const CloneFn fn = reinterpret_cast<CloneFn>(::dlsym(RTLD_NEXT, "clone"));
  return fn;
}

// Set once the flag has been refused: later clones leave it out at once.
std::atomic<bool> g_pidfdApart{false};

// The parent's half of a clone made without CLONE_PIDFD: the descriptor
// opened for the new child and stored where the caller asked. The child
// cannot have been reaped meanwhile (no handler reaps here; waiting is
// done through the descriptor). Where it cannot be opened the child is
// ended and the clone fails, as a clone that could not start would.
long openDescriptorFor(long pid, int* where) {
  if (pid <= 0) return pid;
  const long fd = realSyscall()(SYS_pidfd_open, pid, 0L);
  if (fd >= 0) {
    *where = static_cast<int>(fd);
    return pid;
  }
  const int saved = errno;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = saved;
  return -1;
}

}  // namespace

// Qt's forkfd clones through both of these C library functions; the
// program's own definitions stand before the C library's for every library
// the program loads.
extern "C" long syscall(long number, ...) noexcept {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& v : a) v = va_arg(ap, long);
  va_end(ap);
  // i386's clone: flags, stack, parent's id pointer (where CLONE_PIDFD puts
  // the descriptor), thread area, child's id pointer.
  if (number == SYS_clone && (a[0] & CLONE_PIDFD) != 0 && a[2] != 0) {
    if (!g_pidfdApart.load(std::memory_order_relaxed)) {
      const long r = realSyscall()(number, a[0], a[1], a[2], a[3], a[4]);
      if (r >= 0 || errno != EINVAL) return r;
      g_pidfdApart.store(true, std::memory_order_relaxed);
    }
    const long pid = realSyscall()(number, a[0] & ~CLONE_PIDFD, a[1], 0L, a[3], a[4]);
    return pid == 0 ? 0 : openDescriptorFor(pid, reinterpret_cast<int*>(a[2]));
  }
  return realSyscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
  va_list ap;
  va_start(ap, arg);
  pid_t* parentTid = va_arg(ap, pid_t*);
  void* tls = va_arg(ap, void*);
  pid_t* childTid = va_arg(ap, pid_t*);
  va_end(ap);
  if ((flags & CLONE_PIDFD) != 0 && parentTid != nullptr) {
    if (!g_pidfdApart.load(std::memory_order_relaxed)) {
      const int r = realClone()(fn, stack, flags, arg, parentTid, tls, childTid);
      if (r >= 0 || errno != EINVAL) return r;
      g_pidfdApart.store(true, std::memory_order_relaxed);
    }
    // The emulator runs a vfork as a fork: the child calls fn on its own
    // copy of the stack given.
    const int pid = realClone()(fn, stack, flags & ~CLONE_PIDFD, arg, nullptr, tls, childTid);
    return static_cast<int>(openDescriptorFor(pid, reinterpret_cast<int*>(parentTid)));
  }
  return realClone()(fn, stack, flags, arg, parentTid, tls, childTid);
}

namespace kv {

void PrepareChildProcesses() {
  realSyscall();
  realClone();
}

bool ChildDescriptorsOpenedApart() { return g_pidfdApart.load(std::memory_order_relaxed); }

}  // namespace kv

#else

namespace kv {

void PrepareChildProcesses() {}

bool ChildDescriptorsOpenedApart() { return false; }

}  // namespace kv

#endif
