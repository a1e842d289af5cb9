// Function prototypes, closures, native closures.
#include "sqobject.h"
#include "sqopcodes.h"
#include <algorithm>
#include <cstdlib>
#include <vector>

// ---- functions ----
SQFunctionProto* proto_new(SQSharedState* ss) {
  SQFunctionProto* p = (SQFunctionProto*)sq_alloc_obj(sizeof(SQFunctionProto));
  rc_init(p, ss, K_FUNCPROTO);
  return p;
}

// One past the highest register an instruction may write (or read: an
// over-estimate only makes a return release more registers than needed).
static uint32_t registers_touched(const SQFunctionProto* p, const SQInstruction& i) {
  uint32_t top = (uint32_t)i.a + 1;
  // the jumps against a number keep their offset in b and c
  if (i.op >= OP_JNLTI && i.op <= OP_JGEF) return top;
  if (i.b + 1u > top) top = i.b + 1u;
  if (i.c + 1u > top) top = i.c + 1u;
  switch (i.op) {
    case OP_LOADNULL:
    case OP_CONCAT: top = std::max(top, (uint32_t)i.a + i.b); break;
    case OP_PREPCALL:
    case OP_PREPCALLK:
    case OP_PREPCALLTHISK: top = std::max(top, (uint32_t)i.a + 2); break;
    case OP_PREFOREACH:
    case OP_FOREACH: top = std::max(top, (uint32_t)i.a + 4); break;
    case OP_NEWSLOTA: top = std::max(top, (uint32_t)i.c + 2); break;
    case OP_CALL:
    case OP_TAILCALL:
      // a is 255 for a call whose result is dropped; a _call metamethod
      // moves the arguments up one register
      top = std::max(i.a == SQ_NO_REG ? 0u : i.a + 1u, (uint32_t)i.b + i.c + 2);
      break;
    case OP_CLASS:
      top = (uint32_t)i.a + 1;
      if (i.b != SQ_NO_REG) top = std::max(top, i.b + 1u);
      if (i.c != SQ_NO_REG) top = std::max(top, i.c + 1u);
      break;
    case OP_CLOSURE:
      // the new closure writes the locals it captures while they are open
      if (i.d >= 0 && (uint32_t)i.d < p->nfunctions) {
        const SQFunctionProto* f = p->functions[i.d];
        top = std::max(top, (uint32_t)i.b + f->ndefaults);
        for (uint32_t k = 0; k < f->nouters; k++)
          if (f->outers[k].from_local) top = std::max(top, f->outers[k].index + 1u);
      }
      break;
    default: break;
  }
  return top;
}

// Whether an instruction may jump, and then its target.
static bool jump_target(const SQInstruction& i, uint32_t pc, int64_t& target) {
  switch (i.op) {
    case OP_JMP: case OP_JZ: case OP_JNZ:
    case OP_JNEQ: case OP_JNNE: case OP_JNLT: case OP_JNLE: case OP_JNGT: case OP_JNGE:
    case OP_JNEQK: case OP_JNNEK: case OP_JNLTK: case OP_JNLEK: case OP_JNGTK: case OP_JNGEK:
    case OP_JEQ: case OP_JNE: case OP_JLT: case OP_JLE: case OP_JGT: case OP_JGE:
    case OP_JEQK: case OP_JNEK: case OP_JLTK: case OP_JLEK: case OP_JGTK: case OP_JGEK:
    case OP_PUSHTRAP: case OP_PREFOREACH: case OP_FOREACH:
      target = (int64_t)pc + 1 + i.d;
      return true;
    case OP_JNLTI: case OP_JNLEI: case OP_JNGTI: case OP_JNGEI: case OP_JLTI: case OP_JLEI: case OP_JGTI:
    case OP_JGEI: case OP_JNLTF: case OP_JNLEF: case OP_JNGTF: case OP_JNGEF: case OP_JLTF: case OP_JLEF:
    case OP_JGTF: case OP_JGEF:
      target = (int64_t)pc + 1 + (int16_t)(i.b | i.c << 8);
      return true;
    default: return false;
  }
}

void proto_bound_returns(SQFunctionProto* p) {
  uint32_t n = p->ncode;
  if (n == 0) return;
  // touched[pc]: registers touched by instructions 0..pc; back[x]: the
  // furthest instruction that jumps back to x or before
  std::vector<uint32_t> touched(n), back(n, 0);
  uint32_t most = 0;
  for (uint32_t pc = 0; pc < n; pc++) {
    most = std::max(most, registers_touched(p, p->code[pc]));
    touched[pc] = most;
    int64_t t;
    if (jump_target(p->code[pc], pc, t) && t >= 0 && t <= (int64_t)pc) back[t] = std::max(back[t], pc);
  }
  for (uint32_t x = 1; x < n; x++) back[x] = std::max(back[x], back[x - 1]);
  uint32_t params = p->nparams + (p->varparams ? 1 : 0);
  for (uint32_t pc = 0; pc < n; pc++) {
    if (p->code[pc].op != OP_RETURN) continue;
    // before reaching pc the code may run anything up to the end of every
    // loop that starts at or before what it may run
    uint32_t reach = pc;
    while (back[reach] > reach) reach = back[reach];
    uint32_t bound = std::max(std::max(touched[reach], params), 1u);
    p->code[pc].c = (uint8_t)std::min(bound, p->stacksize);
  }
}

int fused_opcode(const SQFunctionProto* p, uint32_t pc, int plain_op) {
  const SQInstruction& i = p->code[pc];
  if (plain_op == OP_ADDI && pc + 1 < p->ncode) {
    const SQInstruction& jump = p->code[pc + 1];
    if (i.a != i.b || jump.a != i.a) return -1;
    if (jump.op == OP_JLT) return OP_ADDIJLT;
    if (jump.op == OP_JLTI) return OP_ADDIJLTI;
    return -1;
  }
  if (plain_op == OP_GETTHISK && pc + 2 < p->ncode) {
    const SQInstruction& change = p->code[pc + 1];
    const SQInstruction& set = p->code[pc + 2];
    // the operand register must not be the one the member is read into
    // ('x += x'), which the fused form does not fill before reading it
    bool by_register = (change.op == OP_ADD || change.op == OP_SUB || change.op == OP_MUL) && change.c != i.a;
    if (!by_register && change.op != OP_ADDI) return -1;
    if (change.a != i.a || change.b != i.a) return -1;
    if (set.op != OP_SETTHISK || set.c != i.a || set.d != i.d) return -1;
    return OP_UPDATETHISK;
  }
  return -1;
}

void proto_fuse(SQFunctionProto* p) {
  for (uint32_t pc = 0; pc < p->ncode; pc++) {
    int fused = fused_opcode(p, pc, p->code[pc].op);
    if (fused >= 0) p->code[pc].op = (uint8_t)fused;
  }
}

void proto_destroy(SQFunctionProto* p) {
  for (uint32_t i = 0; i < p->nliterals; i++) obj_release(p->literals[i]);
  for (uint32_t i = 0; i < p->nfunctions; i++) rc_release(p->functions[i]);
  for (uint32_t i = 0; i < p->nouters; i++)
    if (p->outers[i].name) rc_release(p->outers[i].name);
  for (uint32_t i = 0; i < p->nlocals; i++)
    if (p->locals[i].name) rc_release(p->locals[i].name);
  if (p->name) rc_release(p->name);
  if (p->source) rc_release(p->source);
  free(p->code);
  free(p->literals);
  free(p->functions);
  free(p->outers);
  free(p->locals);
  free(p->lines);
  free(p);
}

SQClosure* closure_new(SQSharedState* ss, SQFunctionProto* p) {
  size_t n = p->nouters ? p->nouters : 1;
  SQClosure* c = (SQClosure*)sq_alloc_obj(sizeof(SQClosure) + sizeof(SQOuter*) * (n - 1));
  gc_link(ss, c, K_CLOSURE);
  c->proto = p;
  rc_addref(p);
  c->env = mk_null();
  if (p->ndefaults) {
    c->defaults = (SQObject*)sq_alloc_obj(sizeof(SQObject) * p->ndefaults);
    for (uint32_t i = 0; i < p->ndefaults; i++) c->defaults[i] = mk_null();
  }
  return c;
}

SQNativeClosure* nclosure_new(SQSharedState* ss, SQFUNCTION fn, uint32_t nouters) {
  size_t n = nouters ? nouters : 1;
  SQNativeClosure* c =
      (SQNativeClosure*)sq_alloc_obj(sizeof(SQNativeClosure) + sizeof(SQObject) * (n - 1));
  gc_link(ss, c, K_NATIVECLOSURE);
  c->fn = fn;
  c->nouters = nouters;
  c->env = mk_null();
  for (uint32_t i = 0; i < n; i++) c->outers[i] = mk_null();
  return c;
}
