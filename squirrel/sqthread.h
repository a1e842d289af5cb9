// Threads: the VM structure with its stack, call frames and exception
// traps, and generators (a saved frame).
#pragma once
#include "sqclass.h"

// ---- threads ----
struct SQCallInfo {
  const SQInstruction* ip;
  SQClosure* closure;     // null for a native function
  SQObject* literals;
  int32_t base;           // stack index of 'this'
  int32_t top;            // stack top while this frame runs (natives) / base+stacksize
  int32_t target;         // stack slot receiving the result, -1: none
  int32_t ntraps;         // traps pushed before this frame
  int32_t prevtop;        // stack top before the call
  uint8_t flags;
  SQGenerator* generator;
};
// CI_OWNSCLOSURE: a tail call in a root frame replaced its function; the frame
// holds a reference to the new one (the slot below the frame is the caller's).
enum : uint8_t {
  CI_ROOT = 1, CI_CONSTRUCTOR = 2, CI_GENERATOR = 4, CI_NATIVE = 8, CI_FOREACH = 16, CI_OWNSCLOSURE = 32
};

struct SQExceptionTrap {
  int32_t ncalls;      // depth of the frame owning the trap
  int32_t catchreg;    // absolute stack index receiving the error
  const SQInstruction* catch_ip;
};

struct SQGenerator : SQCollectable {
  enum State { SUSPENDED, RUNNING, DEAD };
  SQObject closure;
  SQVec<SQObject> stack;       // the saved frame
  SQVec<SQExceptionTrap> traps;
  const SQInstruction* ip;
  SQOuter* outers;             // outers open on the saved frame (stackidx relative)
  int32_t state;
  int32_t spare;
};

struct SQVM : SQCollectable {
  SQObject* stack;
  int32_t stacksize;
  int32_t top;
  int32_t base;
  int32_t ncalls;
  int32_t callcap;
  int32_t ntraps;
  int32_t trapcap;
  SQCallInfo* calls;
  SQExceptionTrap* traps;
  SQOuter* openouters;
  SQObject roottable;
  SQObject errorhandler;
  SQObject debughook;
  SQObject lasterror;
  SQObject retval;       // result of the last completed call
  SQDEBUGHOOK nativedebughook;
  SQUserPointer foreignptr;
  int32_t nested;        // nested runs of the interpreter loop (C recursion)
  int32_t state;         // SQ_VMSTATE_*
  int32_t suspend_target;
  int32_t suspend_root;  // frame whose return ends a suspended run
  bool error_notified;
  bool in_debughook;
  bool raiseerror;       // of the innermost call from the host or a native
  bool hooked;           // a debug hook is set
};
