// Code generation for the compiler: the description of an expression that
// is not yet in a register (Exp), the state of the function being compiled
// (FuncState), and CodeGen, which emits instructions, keeps literals, hands
// out registers, places expressions into registers, builds jumps and tracks
// scopes and local variables. The parser (sqcompiler.cpp) decides what to
// emit; this file decides how.
//
// Included only by sqcompiler.cpp.
#pragma once
#include "sqlexer.h"
#include "sqopcodes.h"
#include "sqvm.h"
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace sqcodegen {

struct CompileFailure {};

enum ExpKind {
  E_VOID, E_NULL, E_TRUE, E_FALSE, E_INT, E_FLOAT, E_STR,
  E_REG,     // value in register r (a temporary when r >= nactive)
  E_OUTER,   // outer variable r
  E_FIELD,   // r[r2]
  E_FIELDK,  // r[literal lit]
  E_THISK,   // this[literal lit] with root fallback (an unresolved identifier)
  E_CMP,     // comparison op between registers r and r2, not yet materialised
  E_CONST,   // some other constant object (an enum table) in literal lit
};

struct Exp {
  ExpKind k = E_VOID;
  int r = -1, r2 = -1, lit = -1;
  SQInteger i = 0;
  SQFloat f = 0;
  int op = 0;
  int movepc = -1;   // a postfix ++/-- left a copy of the old value that may be dropped
  bool base = false; // an access through 'base': calls pass the current 'this'
  bool kr = false;    // E_CMP: r2 is a literal index, not a register
};

struct LocalVar {
  SQString* name;
  int reg;
  uint32_t startpc;
};

struct Breakable {
  bool is_switch;
  int nactive;
  int traps;
  std::vector<int> breaks;
  std::vector<int> continues;
};

struct Scope {
  int nactive;
  bool captured;
};

struct LitKey {
  uint32_t type;
  uint64_t raw;
  bool operator==(const LitKey& o) const { return type == o.type && raw == o.raw; }
};
struct LitKeyHash {
  size_t operator()(const LitKey& k) const { return (size_t)(k.raw * 31 + k.type); }
};

struct FuncState {
  FuncState* parent = nullptr;
  std::vector<SQInstruction> code;
  std::vector<SQObject> literals;
  std::unordered_map<LitKey, int, LitKeyHash> litmap;
  std::vector<SQFunctionProto*> functions;
  std::vector<SQOuterInfo> outers;
  std::vector<SQLocalVarInfo> localinfos;
  std::vector<SQLineInfo> lines;
  std::vector<LocalVar> actives;
  std::vector<Scope> scopes;
  std::vector<Breakable> breakables;
  int freereg = 0;
  int maxstack = 1;
  int last_target = -1;  // highest pc a jump goes to
  int traps = 0;
  int ndefaults = 0;
  bool varparams = false;
  bool generator = false;
  int nparams = 0;
  SQObject name = mk_null();

  ~FuncState() {
    for (SQObject& o : literals) obj_release(o);
    for (SQFunctionProto* p : functions) rc_release(p);
    for (SQOuterInfo& o : outers)
      if (o.name) rc_release(o.name);
    for (SQLocalVarInfo& l : localinfos)
      if (l.name) rc_release(l.name);
    for (LocalVar& l : actives)
      if (l.name) rc_release(l.name);
    obj_release(name);
  }
  int nactive() const { return (int)actives.size(); }
};

struct CodeGen {
  SQVM* v;
  SQSharedState* ss;
  FuncState* fs = nullptr;
  SQCompileError& err;
  int last_line = 1;                  // line of the last consumed token
  const int* err_line = nullptr;      // where errors are reported (the current token)
  const int* err_col = nullptr;
  std::vector<SQObject> pool;  // strings and objects kept alive until compilation ends

  CodeGen(SQVM* vm, SQCompileError& e) : v(vm), ss(vm->ss), err(e) {}
  ~CodeGen() {
    for (SQObject& o : pool) obj_release(o);
  }
  CodeGen(const CodeGen&) = delete;
  CodeGen& operator=(const CodeGen&) = delete;

  SQString* intern(const char* s, SQInteger len) {
    SQString* str = str_new(ss, s, len);
    rc_addref(str);
    pool.push_back(mk_str(str));
    return str;
  }
  void keep(const SQObject& o) {
    obj_addref(o);
    pool.push_back(o);
  }
  [[noreturn]] void error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err.desc, sizeof(err.desc), fmt, ap);
    va_end(ap);
    err.line = err_line ? *err_line : 0;
    err.column = err_col ? *err_col : 0;
    throw CompileFailure();
  }

  // ---- code emission ----
  int emit(int op, int a = 0, int b = 0, int c = 0, int32_t d = 0) {
    SQInstruction i;
    i.op = (uint8_t)op;
    i.a = (uint8_t)a;
    i.b = (uint8_t)b;
    i.c = (uint8_t)c;
    i.d = d;
    int pc = (int)fs->code.size();
    if (fs->lines.empty() || fs->lines.back().line != last_line) {
      SQLineInfo li = {(uint32_t)pc, last_line};
      fs->lines.push_back(li);
    }
    fs->code.push_back(i);
    return pc;
  }
  int pc() const { return (int)fs->code.size(); }
  void patch(int at, int target) {
    if (at < 0) return;
    fs->code[at].d = target - (at + 1);
    if (target > fs->last_target) fs->last_target = target;
  }
  void patch_here(int at) { patch(at, pc()); }
  void patch_list(std::vector<int>& l, int target) {
    for (int j : l) patch(j, target);
  }

  int literal(const SQObject& o) {
    LitKey k = {(uint32_t)o._type, o._unVal.raw};
    auto it = fs->litmap.find(k);
    if (it != fs->litmap.end()) return it->second;
    int idx = (int)fs->literals.size();
    if (idx > 0x7FFFFFF) error("too many literals");
    obj_addref(o);
    fs->literals.push_back(o);
    fs->litmap.emplace(k, idx);
    return idx;
  }
  int str_literal(SQString* s) { return literal(mk_str(s)); }
  int str_literal(const std::string& s) { return str_literal(intern(s.data(), (SQInteger)s.size())); }

  // ---- registers ----
  int reserve(int n = 1) {
    int r = fs->freereg;
    fs->freereg += n;
    if (fs->freereg > SQ_MAX_REGS) error("too many local variables or temporaries");
    if (fs->freereg > fs->maxstack) fs->maxstack = fs->freereg;
    return r;
  }
  void set_freereg(int r) {
    fs->freereg = r;
    if (r > fs->maxstack) fs->maxstack = r;
  }
  void free_reg(int r) {
    if (r >= fs->nactive() && r == fs->freereg - 1) fs->freereg--;
  }
  void free_exp(const Exp& e) {
    switch (e.k) {
      case E_REG: free_reg(e.r); break;
      case E_CMP:
        if (e.kr) {
          free_reg(e.r);
          break;
        }
        [[fallthrough]];
      case E_FIELD:
        if (e.r2 > e.r) {
          free_reg(e.r2);
          free_reg(e.r);
        } else {
          free_reg(e.r);
          free_reg(e.r2);
        }
        break;
      case E_FIELDK: free_reg(e.r); break;
      default: break;
    }
  }

  bool is_const(const Exp& e) const { return e.k >= E_NULL && e.k <= E_STR; }
  bool is_numconst(const Exp& e) const { return e.k == E_INT || e.k == E_FLOAT; }

  // Emits e into register dst.
  void to_reg(Exp& e, int dst) {
    switch (e.k) {
      case E_VOID:
      case E_NULL: emit(OP_LOADNULL, dst, 1); break;
      case E_TRUE: emit(OP_LOADBOOL, dst, 1); break;
      case E_FALSE: emit(OP_LOADBOOL, dst, 0); break;
      case E_INT: emit(OP_LOADINT, dst, 0, 0, e.i); break;
      case E_FLOAT: {
        int32_t bits;
        memcpy(&bits, &e.f, 4);
        emit(OP_LOADFLOAT, dst, 0, 0, bits);
        break;
      }
      case E_STR:
      case E_CONST: emit(OP_LOADK, dst, 0, 0, e.lit); break;
      case E_REG:
        if (e.r != dst) emit(OP_MOVE, dst, e.r);
        break;
      case E_OUTER: emit(OP_GETOUTER, dst, e.r); break;
      case E_FIELD: emit(OP_GET, dst, e.r, e.r2); break;
      case E_FIELDK: emit(OP_GETK, dst, e.r, 0, e.lit); break;
      case E_THISK: emit(OP_GETTHISK, dst, 0, 0, e.lit); break;
      case E_CMP:
        if (e.kr) {
          // the literal goes to a scratch register above everything live
          int t = fs->freereg > (dst > e.r ? dst : e.r) ? fs->freereg : (dst > e.r ? dst : e.r) + 1;
          if (t + 1 > fs->maxstack) fs->maxstack = t + 1;
          if (t >= SQ_MAX_REGS) error("too many local variables or temporaries");
          emit(OP_LOADK, t, 0, 0, e.r2);
          emit(e.op, dst, e.r, t);
        } else {
          emit(e.op, dst, e.r, e.r2);
        }
        break;
    }
    e.k = E_REG;
    e.r = dst;
    e.base = false;
  }
  // Places e in a fresh temporary on top (reusing its own if it is there).
  int to_next(Exp& e) {
    free_exp(e);
    int dst = reserve();
    to_reg(e, dst);
    return dst;
  }
  int to_any(Exp& e) {
    if (e.k == E_REG) return e.r;
    return to_next(e);
  }
  // Evaluates e into dst, which is the first register the expression used;
  // everything above it is released.
  void to_fixed(Exp& e, int dst) {
    free_exp(e);
    to_reg(e, dst);
    set_freereg(dst + 1);
  }
  // Makes sure a pending access is read before other code runs.
  void discharge(Exp& e) {
    if (e.k == E_OUTER || e.k == E_FIELD || e.k == E_FIELDK || e.k == E_THISK || e.k == E_CMP) to_next(e);
  }

  // Emits a jump taken when e is false; returns its pc or -1 when e is always true.
  int jump_if_false(Exp& e) {
    switch (e.k) {
      case E_CMP: {
        free_exp(e);
        if (e.kr) return emit(OP_JNEQK + (e.op - OP_EQ), e.r, e.r2 & 255, e.r2 >> 8);
        return emit(OP_JNEQ + (e.op - OP_EQ), e.r, e.r2);
      }
      case E_NULL:
      case E_FALSE: return emit(OP_JMP);
      case E_TRUE: return -1;
      case E_INT: return e.i ? -1 : emit(OP_JMP);
      case E_FLOAT: return e.f != 0 ? -1 : emit(OP_JMP);
      case E_STR: return -1;
      default: {
        int r = to_any(e);
        free_exp(e);
        return emit(OP_JZ, r);
      }
    }
  }

  // Emits a jump taken when e is true; returns its pc or -1 when e is always false.
  int jump_if_true(Exp& e) {
    switch (e.k) {
      case E_CMP: {
        free_exp(e);
        if (e.kr) return emit(OP_JEQK + (e.op - OP_EQ), e.r, e.r2 & 255, e.r2 >> 8);
        return emit(OP_JEQ + (e.op - OP_EQ), e.r, e.r2);
      }
      case E_NULL:
      case E_FALSE: return -1;
      case E_TRUE: return emit(OP_JMP);
      case E_INT: return e.i ? emit(OP_JMP) : -1;
      case E_FLOAT: return e.f != 0 ? emit(OP_JMP) : -1;
      case E_STR: return emit(OP_JMP);
      default: {
        int r = to_any(e);
        free_exp(e);
        return emit(OP_JNZ, r);
      }
    }
  }

  // Code cut out to be placed later (loop conditions and increments go after the body).
  struct CodeSegment {
    std::vector<SQInstruction> code;
    std::vector<SQLineInfo> lines;
  };
  CodeSegment cut_code(int start) {
    CodeSegment seg;
    seg.code.assign(fs->code.begin() + start, fs->code.end());
    while (!fs->lines.empty() && (int)fs->lines.back().pc >= start) {
      seg.lines.insert(seg.lines.begin(), fs->lines.back());
      fs->lines.pop_back();
    }
    for (SQLineInfo& li : seg.lines) li.pc -= (uint32_t)start;
    fs->code.resize(start);
    return seg;
  }
  void paste_code(const CodeSegment& seg) {
    uint32_t at = (uint32_t)pc();
    for (SQLineInfo li : seg.lines) {
      li.pc += at;
      if (fs->lines.empty() || fs->lines.back().line != li.line) fs->lines.push_back(li);
    }
    for (const SQInstruction& i : seg.code) fs->code.push_back(i);
  }

  // ---- scopes and variables ----
  void open_scope() { fs->scopes.push_back(Scope{fs->nactive(), false}); }
  void close_scope() {
    Scope s = fs->scopes.back();
    fs->scopes.pop_back();
    if (s.captured) emit(OP_CLOSE, s.nactive);
    remove_locals(s.nactive);
    set_freereg(fs->nactive());
  }
  void remove_locals(int n) {
    while (fs->nactive() > n) {
      LocalVar lv = fs->actives.back();
      fs->actives.pop_back();
      SQLocalVarInfo info = {lv.name, lv.startpc, (uint32_t)pc(), (uint32_t)lv.reg};
      fs->localinfos.push_back(info);  // takes the reference of lv.name
    }
  }
  int add_local(SQString* name) {
    int reg = fs->nactive();
    if (reg >= SQ_MAX_REGS) error("too many local variables");
    rc_addref(name);
    fs->actives.push_back(LocalVar{name, reg, (uint32_t)pc()});
    if (fs->freereg < reg + 1) set_freereg(reg + 1);
    return reg;
  }
  int add_local(const char* name) { return add_local(intern(name, -1)); }

  static int find_local(FuncState* f, SQString* name) {
    for (int i = f->nactive() - 1; i >= 0; i--)
      if (f->actives[i].name == name) return i;
    return -1;
  }
  static void mark_captured(FuncState* f, int reg) {
    for (int i = (int)f->scopes.size() - 1; i >= 0; i--) {
      if (f->scopes[i].nactive <= reg) {
        f->scopes[i].captured = true;
        return;
      }
    }
  }
  // Index of the outer variable 'name' in f, creating it through the enclosing functions.
  int find_outer(FuncState* f, SQString* name) {
    for (size_t i = 0; i < f->outers.size(); i++)
      if (f->outers[i].name == name) return (int)i;
    FuncState* p = f->parent;
    if (!p) return -1;
    int idx;
    uint8_t from_local;
    int l = find_local(p, name);
    if (l >= 0) {
      mark_captured(p, l);
      idx = p->actives[l].reg;
      from_local = 1;
    } else {
      idx = find_outer(p, name);
      if (idx < 0) return -1;
      from_local = 0;
    }
    if (f->outers.size() >= 255) error("too many outer variables");
    rc_addref(name);
    SQOuterInfo oi = {from_local, (uint8_t)idx, 0, name};
    f->outers.push_back(oi);
    return (int)f->outers.size() - 1;
  }


  // The literal index of a constant operand usable by the K forms, or -1.
  int const_operand(const Exp& e, int limit) {
    int lit;
    if (e.k == E_INT) lit = literal(mk_int(e.i));
    else if (e.k == E_FLOAT) lit = literal(mk_float(e.f));
    else if (e.k == E_STR) lit = e.lit;
    else return -1;
    return lit < limit ? lit : -1;
  }

  static bool is_comparison(int op) { return op >= OP_EQ && op <= OP_GE; }
  static bool has_k_form(int op) {
    return op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_MOD;
  }
  static int k_form(int op) {
    return op == OP_ADD   ? OP_ADDK
           : op == OP_SUB ? OP_SUBK
           : op == OP_MUL ? OP_MULK
           : op == OP_DIV ? OP_DIVK
                          : OP_MODK;
  }

  // The right operand of a binary operator as its instruction takes it: a
  // small integer inline (+ and -), a float's bits inline (+ - * /), a
  // literal index (the K forms and the comparisons with a literal), or a
  // register.
  enum OperandKind { OPERAND_REG, OPERAND_IMM, OPERAND_LIT, OPERAND_FLOAT };
  struct Operand {
    OperandKind kind;
    int32_t value;
  };
  Operand right_operand(int op, Exp& e) {
    if ((op == OP_ADD || op == OP_SUB) && e.k == E_INT && e.i > -0x40000000 && e.i < 0x40000000)
      return {OPERAND_IMM, (int32_t)e.i};
    if ((op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV) && e.k == E_FLOAT) {
      int32_t bits;
      memcpy(&bits, &e.f, 4);
      return {OPERAND_FLOAT, bits};
    }
    if (is_comparison(op) || has_k_form(op)) {
      // a comparison keeps its literal in 16 bits (b | c << 8)
      int k = const_operand(e, is_comparison(op) ? 0x10000 : 0x7FFFFFFF);
      if (k >= 0) return {OPERAND_LIT, k};
    }
    return {OPERAND_REG, to_any(e)};
  }

  // dst = a op o, for an operator that is not a comparison. The immediate
  // form adds the signed delta in d; c = 1 remembers a subtraction, so
  // values that are not numbers get '-' and _sub with the constant, exactly
  // as the register form would.
  void emit_binary(int op, int dst, int a, const Operand& o) {
    if (o.kind == OPERAND_IMM)
      emit(OP_ADDI, dst, a, op == OP_SUB ? 1 : 0, op == OP_ADD ? o.value : -o.value);
    else if (o.kind == OPERAND_LIT)
      emit(k_form(op), dst, a, 0, o.value);
    else if (o.kind == OPERAND_FLOAT)
      emit(op == OP_ADD ? OP_ADDF : op == OP_SUB ? OP_SUBF : op == OP_MUL ? OP_MULF : OP_DIVF, dst, a, 0, o.value);
    else
      emit(op, dst, a, o.value);
  }

  // dst = a op rhs (compound assignment): rhs is released afterwards.
  void emit_arith(int op, int dst, int a, Exp& rhs) {
    emit_binary(op, dst, a, right_operand(op, rhs));
    free_exp(rhs);
  }

  // Releases the temporaries of two operands, the higher register first.
  void free_pair(const Exp& a, const Exp& b) {
    if (b.r > a.r) {
      free_exp(b);
      free_exp(a);
    } else {
      free_exp(a);
      free_exp(b);
    }
  }

  static Exp reg_exp(int r) {
    Exp e;
    e.k = E_REG;
    e.r = r;
    return e;
  }

  // local = expression: when the value was just computed into a temporary by
  // the last instruction, that instruction writes the local instead.
  bool retarget(Exp& e, int dst) {
    if (e.k != E_REG || e.r < fs->nactive() || e.r != fs->freereg - 1 || pc() == 0) return false;
    if (fs->last_target >= pc()) return false;
    SQInstruction& last = fs->code.back();
    if (last.a != e.r) return false;
    switch (last.op) {
      case OP_LOADK: case OP_LOADINT: case OP_LOADFLOAT: case OP_LOADBOOL: case OP_LOADROOT: case OP_MOVE:
      case OP_GETOUTER: case OP_GET: case OP_GETK: case OP_GETTHISK: case OP_ADD: case OP_SUB: case OP_MUL:
      case OP_DIV: case OP_MOD: case OP_ADDI: case OP_ADDK: case OP_SUBK: case OP_MULK: case OP_DIVK:
      case OP_MODK: case OP_ADDF: case OP_SUBF: case OP_MULF: case OP_DIVF: case OP_BAND: case OP_BOR:
      case OP_BXOR: case OP_SHL: case OP_SHR: case OP_USHR:
      case OP_NEG: case OP_NOT: case OP_BNOT: case OP_EQ: case OP_NE: case OP_LT: case OP_LE: case OP_GT:
      case OP_GE: case OP_CMP3: case OP_CALL: case OP_CLOSURE: case OP_DELETE: case OP_TYPEOF:
      case OP_CLONE: case OP_INSTANCEOF: case OP_IN:
        break;
      case OP_LOADNULL:
        if (last.b != 1) return false;
        break;
      default: return false;
    }
    last.a = (uint8_t)dst;
    free_reg(e.r);
    e.r = dst;
    return true;
  }

  // Writes register r to the place lhs names: an outer or a slot.
  void emit_store(const Exp& lhs, int r) {
    if (lhs.k == E_OUTER)
      emit(OP_SETOUTER, lhs.r, r);
    else if (lhs.k == E_FIELD)
      emit(OP_SET, lhs.r, lhs.r2, r);
    else if (lhs.k == E_FIELDK)
      emit(OP_SETK, lhs.r, 0, r, lhs.lit);
    else
      emit(OP_SETTHISK, 0, 0, r, lhs.lit);
  }

  // Register holding the value of l that the result of && / || may overwrite.
  int value_reg(Exp& l) {
    if (l.k == E_REG && l.r >= fs->nactive() && l.r == fs->freereg - 1) return l.r;
    free_exp(l);
    int dst = reserve();
    to_reg(l, dst);
    return dst;
  }

  bool fold(int op, const Exp& a, const Exp& b, Exp& out) {
    if (!is_numconst(a) || !is_numconst(b)) return false;
    if (a.k == E_INT && b.k == E_INT) {
      uint32_t x = (uint32_t)a.i, y = (uint32_t)b.i;
      out.k = E_INT;
      switch (op) {
        case OP_ADD: out.i = (SQInteger)(x + y); return true;
        case OP_SUB: out.i = (SQInteger)(x - y); return true;
        case OP_MUL: out.i = (SQInteger)(x * y); return true;
        case OP_BAND: out.i = (SQInteger)(x & y); return true;
        case OP_BOR: out.i = (SQInteger)(x | y); return true;
        case OP_BXOR: out.i = (SQInteger)(x ^ y); return true;
        case OP_SHL: out.i = (SQInteger)(x << (y & 31)); return true;
        default: return false;
      }
    }
    if (op != OP_ADD && op != OP_SUB && op != OP_MUL) return false;
    SQFloat x = a.k == E_INT ? (SQFloat)a.i : a.f, y = b.k == E_INT ? (SQFloat)b.i : b.f;
    out.k = E_FLOAT;
    out.f = op == OP_ADD ? x + y : op == OP_SUB ? x - y : x * y;
    return true;
  }
};

}  // namespace sqcodegen
