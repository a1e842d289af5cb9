// Functions: compiled prototypes, script closures, native closures and the
// outers (captured variables) they share.
#pragma once
#include "sqstring.h"

// ---- functions ----
struct SQInstruction {
  uint8_t op;
  uint8_t a;
  uint8_t b;
  uint8_t c;
  int32_t d;
};

struct SQOuterInfo {
  uint8_t from_local;  // 1: a register of the enclosing function, 0: one of its outers
  uint8_t index;
  uint16_t spare;
  SQString* name;
};
struct SQLocalVarInfo {
  SQString* name;
  uint32_t start_pc;
  uint32_t end_pc;
  uint32_t reg;
};
struct SQLineInfo {
  uint32_t pc;
  int32_t line;
};

struct SQFunctionProto : SQRefCounted {
  SQInstruction* code;
  SQObject* literals;
  SQFunctionProto** functions;
  SQOuterInfo* outers;
  SQLocalVarInfo* locals;
  SQLineInfo* lines;
  uint32_t ncode, nliterals, nfunctions, nouters, nlocals, nlines;
  uint32_t nparams;     // including 'this'
  uint32_t ndefaults;   // the last ndefaults parameters have default values
  uint32_t stacksize;
  int32_t fastargs;     // nparams when calls need no argument adjustment, else -1
  bool varparams;
  bool generator;
  bool debuginfo;       // compiled with debug information: the debug hook gets line events
  SQString* name;
  SQString* source;
};
SQFunctionProto* proto_new(SQSharedState* ss);
// Sets the c operand of every RETURN to the number of registers, from
// register 0, that may hold a value when it runs: the return releases only
// those. Run on every prototype once its code and nested functions are set.
void proto_bound_returns(SQFunctionProto* p);
// The instruction that the one at pc, read as its plain form plain_op,
// becomes together with the ones after it: the step of a counting loop (an
// increment followed by the loop's jump back) or an update of a member of
// 'this' (a get, one arithmetic instruction, a set of the same member). -1
// when they form none. The instructions after it stay in place: they run
// on their own when jumped to, and the fused one falls back to its plain
// form for anything but numbers.
int fused_opcode(const SQFunctionProto* p, uint32_t pc, int plain_op);
// Gives every instruction that starts such a group its fused opcode.
void proto_fuse(SQFunctionProto* p);

struct SQOuter : SQCollectable {
  SQObject* valptr;  // into a stack while open, to 'value' once closed
  SQObject value;
  SQOuter* next;     // open list, highest stack index first
  int32_t stackidx;
};

struct SQClosure : SQCollectable {
  SQFunctionProto* proto;
  SQObject env;        // a weak reference bound with bindenv, or null
  SQClass* base;       // base class of the class the method was added to
  SQObject* defaults;  // proto->ndefaults values
  SQOuter* outers[1];
};
SQClosure* closure_new(SQSharedState* ss, SQFunctionProto* p);

struct SQNativeClosure : SQCollectable {
  SQFUNCTION fn;
  SQInteger nparamscheck;
  SQInteger* typecheck;  // masks of accepted types per parameter
  uint32_t ntypecheck;
  uint32_t nouters;
  SQString* name;
  SQObject env;
  SQObject outers[1];
};
SQNativeClosure* nclosure_new(SQSharedState* ss, SQFUNCTION fn, uint32_t nouters);
void proto_destroy(SQFunctionProto* p);  // releases what the prototype holds and frees it
