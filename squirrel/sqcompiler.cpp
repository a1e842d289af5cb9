// Single-pass compiler: a recursive descent parser (this file) driving the
// code generator (sqcodegen.h) as it reads. Expressions are described by an
// Exp until they must be placed in a register, so constants, locals and
// indexed accesses produce no copies. Locals live in registers
// 0..nactive-1 (register 0 is 'this'); temporaries are allocated above them
// in stack order and released at statement end. Binary operators are parsed
// by one precedence-climbing function over a table of operators.
#include "sqcompiler.h"
#include "sqcodegen.h"
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace sqcodegen;

// Compiles Squirrel source text into function prototypes in a single pass. sq_compile_source
// builds a Compiler, and its compile_main reads statements into an implicit main function until
// the end of input. Each nested function literal pushes a child FuncState, which finish turns into
// an SQFunctionProto appended to the parent's function list. Expression parsers return Exp
// descriptions that callers place in registers only when needed, and each statement ends by
// resetting the free register to the top of the locals. Any CompileFailure, including lexer
// errors, unwinds to sq_compile_source, which returns null with the error record filled; kMaxDepth
// bounds the recursion counted by DepthGuard.
constexpr int kMaxDepth = 400;  // nesting of expressions, statements and functions

// Once a function's jumps are final: an ordering jump against a number
// literal (a loop bound, 'n < 2') takes the number into d and its jump
// offset into b | c when the offset fits in 16 bits, so running it reads no
// literal and tests only the register's type.
void inline_compared_numbers(SQFunctionProto* p) {
  // Rewrites instructions in place after code generation, so it relies on every jump offset in d
  // already being final.
  for (uint32_t pc = 0; pc < p->ncode; pc++) {
    SQInstruction& i = p->code[pc];
    int form;  // position among JNLT JNLE JNGT JNGE JLT JLE JGT JGE
    // The rewritten opcode is the base opcode plus form, so the four negated and four plain
    // ordering forms must stay consecutive and in the same order in both the K family and the I/F
    // families; for example OP_JLEK gives form 5.
    if (i.op >= OP_JNLTK && i.op <= OP_JNGEK) form = i.op - OP_JNLTK;
    else if (i.op >= OP_JLTK && i.op <= OP_JGEK) form = 4 + (i.op - OP_JLTK);
    else continue;
    // The K forms keep a 16-bit literal index split across b (low byte) and c (high byte).
    const SQObject& k = p->literals[i.b | i.c << 8];
    // Only number literals qualify, and only offsets that survive the move into 16 bits; anything
    // else keeps its literal form.
    if ((k._type != OT_INTEGER && k._type != OT_FLOAT) || i.d < INT16_MIN || i.d > INT16_MAX) continue;
    int32_t value;
    // A float keeps its four bytes copied bit for bit into d, so the F forms must read d back as
    // that same float bit pattern.
    if (k._type == OT_INTEGER) value = k._unVal.nInteger;
    else memcpy(&value, &k._unVal.fFloat, 4);
    // The offset is stored as its 16-bit two's complement pattern, e.g. -3 becomes 65533, giving b
    // = 253 and c = 255.
    uint16_t offset = (uint16_t)(int16_t)i.d;
    i.op = (uint8_t)((k._type == OT_INTEGER ? OP_JNLTI : OP_JNLTF) + form);
    i.b = (uint8_t)(offset & 255);
    i.c = (uint8_t)(offset >> 8);
    i.d = value;
  }
}

// The parser: reads tokens and drives the code generator.
struct Compiler : CodeGen {
  // The lexer's token position is what error reports point at, through err_line and err_col set in
  // the constructor.
  SQLexer lex;
  // Used for __FILE__ literals and as each prototype's source name.
  std::string sourcename;
  // Current nesting level, kept balanced by DepthGuard even when an error unwinds.
  int depth = 0;

  // Error positions are read through pointers to the lexer's token line and column, so they always
  // report where the current token starts.
  Compiler(SQVM* vm, SQCompileError& e) : CodeGen(vm, e) {
    err_line = &lex.tok_line;
    err_col = &lex.tok_col;
  }

  // ---- errors and tokens ----
  void next() {
    // Saves the line of the token being left before the lexer advances to the next one.
    last_line = lex.tok_line;
    lex.lex();
    // A lexical error is copied into err with the lexer's own position rather than the token
    // start, then the compilation is abandoned.
    if (!lex.error.empty()) {
      snprintf(err.desc, sizeof(err.desc), "%s", lex.error.c_str());
      err.line = lex.line;
      err.column = lex.col;
      throw CompileFailure();
    }
  }
  int tok() const { return lex.token; }
  // Consumes the token only when it matches; identifiers get a fixed message instead of token
  // text.
  void expect(int t) {
    if (lex.token != t) {
      char b1[4];
      if (t == TK_IDENTIFIER) error("expected 'IDENTIFIER'");
      error("expected '%s'", SQLexer::token_text(t, b1));
    }
    next();
  }
  SQString* expect_ident() {
    // 'constructor' is accepted as a name so it can be used for members and declarations.
    if (tok() != TK_IDENTIFIER && tok() != TK_CONSTRUCTOR) error("expected 'IDENTIFIER'");
    // The spelling is interned before next() replaces the lexer's string value.
    SQString* s = intern(lex.sval.data(), (SQInteger)lex.sval.size());
    next();
    return s;
  }
  // A line break before the current token also ends a statement, which is what lets semicolons be
  // omitted.
  bool end_of_statement() const {
    return lex.newline_before || tok() == TK_EOF || tok() == '}' || tok() == ';';
  }
  // After a statement: a ';' is eaten; otherwise a line break, '}' or the
  // end must follow, unless the statement itself ended with '}' or ';'
  // ("local t = {} print(t)" and "function f(x) return x; f(1)" are fine).
  void optional_semicolon() {
    if (tok() == ';') {
      next();
      return;
    }
    // prev_token is the token just consumed, so a closing brace or semicolon ending the statement
    // itself is enough.
    if (lex.prev_token == '}' || lex.prev_token == ';') return;
    if (!end_of_statement()) error("end of statement expected (; or lf)");
  }
  // Every expression(), unary(), statement() and function_literal() enters one level; each level
  // of parentheses passes through expression and unary, so about 199 nested parentheses reach the
  // 400 limit.
  struct DepthGuard {
    Compiler& c;
    explicit DepthGuard(Compiler& cc) : c(cc) {
      if (++c.depth > kMaxDepth) c.error("nesting too deep");
    }
    // Runs during unwinding too, so depth returns to its earlier value after an error.
    ~DepthGuard() { c.depth--; }
  };

  // Constants exist only while the const table is a table; out receives a copy of the stored
  // value.
  bool lookup_const(SQString* name, SQObject& out) {
    SQObject* slot = nullptr;
    if (v->ss->consttable._type == OT_TABLE) slot = table_findstr(v->ss->consttable._unVal.pTable, name);
    if (!slot) return false;
    out = *slot;
    return true;
  }
  // Integers, floats, bools and null become immediate kinds that can be folded; strings become
  // E_STR so they can start a concatenation chain or serve as a literal key; any other value, such
  // as an enum table, becomes a plain literal.
  Exp const_exp(const SQObject& o) {
    Exp e;
    switch (o._type) {
      case OT_INTEGER: e.k = E_INT; e.i = o._unVal.nInteger; break;
      case OT_FLOAT: e.k = E_FLOAT; e.f = o._unVal.fFloat; break;
      case OT_BOOL: e.k = o._unVal.nInteger ? E_TRUE : E_FALSE; break;
      case OT_NULL: e.k = E_NULL; break;
      case OT_STRING: e.k = E_STR; e.lit = literal(o); break;
      default: e.k = E_CONST; e.lit = literal(o); break;
    }
    return e;
  }

  // Order of lookup: local, then outer, then compile-time constant, then a slot of 'this' looked
  // up at run time. A local therefore hides a constant of the same name, and a name found nowhere
  // compiles as this.name.
  Exp resolve(SQString* name) {
    Exp e;
    int l = find_local(fs, name);
    if (l >= 0) {
      e.k = E_REG;
      e.r = fs->actives[l].reg;
      return e;
    }
    int o = find_outer(fs, name);
    if (o >= 0) {
      e.k = E_OUTER;
      e.r = o;
      return e;
    }
    SQObject c;
    if (lookup_const(name, c)) {
      // Only a constant table followed by '.' is treated as an enum; Color.Red becomes the
      // member's value, and an unknown member is rejected while compiling.
      if (c._type == OT_TABLE && tok() == '.') {
        // enum member: folded at compile time
        next();
        SQString* m = expect_ident();
        SQObject* slot = table_findstr(c._unVal.pTable, m);
        if (!slot) error("invalid enum member '%s'", m->val);
        return const_exp(*slot);
      }
      return const_exp(c);
    }
    e.k = E_THISK;
    e.lit = str_literal(name);
    return e;
  }

  // ---- expressions ----
  Exp expression() {
    // The target is parsed as a full ternary first; since assignment parses its right side through
    // expression again, a = b = c groups as a = (b = c).
    DepthGuard g(*this);
    Exp e = ternary();
    int t = tok();
    if (t == '=' || t == TK_NEWSLOT || t == TK_PLUSEQ || t == TK_MINUSEQ || t == TK_MULEQ ||
        t == TK_DIVEQ || t == TK_MODEQ) {
      next();
      return assignment(e, t);
    }
    return e;
  }

  // A comma-separated list of expressions, the value of the last one.
  Exp comma_expression() {
    // Each earlier expression is evaluated only for its effects and its registers are released, so
    // "a(), b()" leaves only b's value.
    Exp e = expression();
    while (tok() == ',') {
      next();
      discharge(e);
      free_exp(e);
      e = expression();
    }
    return e;
  }

  // Returns -1 for '=' and '<-', which assignment reads as a plain store.
  static int arith_op(int t) {
    switch (t) {
      case TK_PLUSEQ: return OP_ADD;
      case TK_MINUSEQ: return OP_SUB;
      case TK_MULEQ: return OP_MUL;
      case TK_DIVEQ: return OP_DIV;
      case TK_MODEQ: return OP_MOD;
    }
    return -1;
  }




  // The object and key registers of a slot access (obj[key], obj.name or an
  // unresolved name in 'this'); a literal key is loaded into a temporary.
  void slot_operands(const Exp& e, int& obj, int& key) {
    // An E_THISK target uses register 0 ('this') as the object; an E_FIELD key is already in r2,
    // while E_FIELDK and E_THISK keys come from their literal into a fresh temporary.
    obj = e.k == E_THISK ? 0 : e.r;
    if (e.k == E_FIELD) {
      key = e.r2;
      return;
    }
    key = reserve();
    emit(OP_LOADK, key, 0, 0, e.lit);
  }
  // The three kinds that name a slot of some object, as opposed to a local, an outer or a computed
  // value.
  static bool is_slot(const Exp& e) { return e.k == E_FIELD || e.k == E_FIELDK || e.k == E_THISK; }

  // lhs <- expression, for '=', '<-' and the compound forms: the target is
  // parsed already; the right side is parsed here, then the code is emitted
  // for the target's kind.
  Exp assignment(Exp lhs, int t) {
    // Register 0 is 'this', the first local.
    if (lhs.k == E_REG && lhs.r < fs->nactive() && lhs.r == 0) error("cannot assign to 'this'");
    if (t == TK_NEWSLOT) {
      // '<-' creates a new slot, so it only applies to object slots.
      if (lhs.k == E_REG || lhs.k == E_OUTER) error("can't 'create' a local slot");
      if (!is_slot(lhs)) error("can't assign expression");
      int obj, key;
      slot_operands(lhs, obj, key);
      Exp rhs = expression();
      int r = to_any(rhs);
      emit(OP_NEWSLOT, obj, key, r);
      return reg_exp(r);
    }
    // A register at or above nactive is a temporary holding a computed value, not a local, so it
    // cannot be a target; every other target must be an outer or a slot.
    if (lhs.k == E_REG ? lhs.r >= fs->nactive() : lhs.k != E_OUTER && !is_slot(lhs))
      error("can't assign expression");
    int op = arith_op(t);
    if (lhs.k == E_REG) {
      // a local: the right side is computed straight into it where it can be
      Exp rhs = expression();
      if (op >= 0) {
        // Compound forms compute straight into the local, e.g. x += 2 adds into x's own register.
        emit_arith(op, lhs.r, lhs.r, rhs);
      } else if (!retarget(rhs, lhs.r)) {
        free_exp(rhs);
        to_reg(rhs, lhs.r);
      }
      // The assignment's value is the local register itself, so no copy is made.
      return lhs;
    }
    // an outer or a slot: the value is built in a register, then stored. For
    // a compound form a slot is read before the right side runs, an outer
    // after it.
    int r;
    if (op < 0) {
      Exp rhs = expression();
      r = to_any(rhs);
    } else if (lhs.k == E_OUTER) {
      Exp rhs = expression();
      r = reserve();
      emit(OP_GETOUTER, r, lhs.r);
      emit_arith(op, r, r, rhs);
    } else {
      r = reserve();
      Exp cur = lhs;
      // The slot's current value is loaded into r before the right side is parsed, so t.x += f()
      // reads x before calling f.
      to_reg(cur, r);
      Exp rhs = expression();
      emit_arith(op, r, r, rhs);
    }
    // emit_store writes r back to the outer or slot, and r is also the value of the whole
    // assignment.
    emit_store(lhs, r);
    return reg_exp(r);
  }

  Exp ternary() {
    // The condition is parsed with limit 0 so every binary operator binds inside it; both branches
    // use expression, so a ? b : c ? d : e groups to the right.
    Exp c = subexpr(0);
    if (tok() != '?') return c;
    next();
    // Jumps to the ':' branch when the condition is false; the true branch then jumps over it to
    // jend.
    int jf = jump_if_false(c);
    // Both branches are forced into this one register, so the result is in dst whichever branch
    // ran.
    int dst = reserve();
    Exp a = expression();
    to_fixed(a, dst);
    int jend = emit(OP_JMP);
    patch_here(jf);
    expect(':');
    Exp b = expression();
    to_fixed(b, dst);
    patch_here(jend);
    return reg_exp(dst);
  }

  // ---- binary operators: one precedence-climbing parser over a table ----
  // Higher binds tighter; every operator is left-associative.
  enum BinaryKind { BIN_PLAIN, BIN_OR, BIN_AND };
  // One row of the operator table: op is used only for BIN_PLAIN rows, while kind selects the
  // short-circuit handling of || and &&.
  struct BinaryOp {
    int token;
    int op;        // the instruction of a plain operator
    int priority;
    BinaryKind kind;
  };
  static const BinaryOp* binary_op(int token) {
    // 'in' and 'instanceof' share priority 2 with &&, and == binds tighter than &, so a & b == c
    // groups as a & (b == c).
    static const BinaryOp table[] = {
        {TK_OR, 0, 1, BIN_OR},
        {TK_AND, 0, 2, BIN_AND},
        {TK_IN, OP_IN, 2, BIN_PLAIN},
        {TK_INSTANCEOF, OP_INSTANCEOF, 2, BIN_PLAIN},
        {'|', OP_BOR, 3, BIN_PLAIN},
        {'^', OP_BXOR, 4, BIN_PLAIN},
        {'&', OP_BAND, 5, BIN_PLAIN},
        {TK_EQ, OP_EQ, 6, BIN_PLAIN},
        {TK_NE, OP_NE, 6, BIN_PLAIN},
        {TK_CMP3, OP_CMP3, 6, BIN_PLAIN},
        {'<', OP_LT, 7, BIN_PLAIN},
        {'>', OP_GT, 7, BIN_PLAIN},
        {TK_LE, OP_LE, 7, BIN_PLAIN},
        {TK_GE, OP_GE, 7, BIN_PLAIN},
        {TK_SHIFTL, OP_SHL, 8, BIN_PLAIN},
        {TK_SHIFTR, OP_SHR, 8, BIN_PLAIN},
        {TK_USHIFTR, OP_USHR, 8, BIN_PLAIN},
        {'+', OP_ADD, 9, BIN_PLAIN},
        {'-', OP_SUB, 9, BIN_PLAIN},
        {'*', OP_MUL, 10, BIN_PLAIN},
        {'/', OP_DIV, 10, BIN_PLAIN},
        {'%', OP_MOD, 10, BIN_PLAIN},
    };
    // A linear search over the 22 rows; tokens not in the table end the binary operator loop.
    for (const BinaryOp& b : table)
      if (b.token == token) return &b;
    return nullptr;
  }
  // Must equal the priority of the '+' row: concat_chain parses each operand with this limit, so
  // only tighter operators such as '*' bind inside an operand.
  static constexpr int kAdditivePriority = 9;

  // An operand followed by the binary operators binding tighter than 'limit'.
  Exp subexpr(int limit) {
    // The loop continues only while the operator binds tighter than limit, and the right operand
    // is parsed with the operator's own priority. For a - b - c, the right side of the first '-'
    // stops at the second '-' (9 is not above 9), so the loop then applies it to (a - b), giving
    // left associativity.
    Exp l = unary();
    for (;;) {
      const BinaryOp* b = binary_op(tok());
      if (!b || b->priority <= limit) return l;
      next();
      if (b->kind == BIN_OR || b->kind == BIN_AND) {
        // a || b, a && b: the result is the last operand evaluated
        int dst = value_reg(l);
        int j = emit(b->kind == BIN_OR ? OP_JNZ : OP_JZ, dst);
        Exp r = subexpr(b->priority);
        // The right side lands in the same register, so the result is whichever operand was
        // evaluated last.
        to_fixed(r, dst);
        patch_here(j);
        l.k = E_REG;
        l.r = dst;
      } else if (b->op == OP_ADD && l.k == E_STR) {
        l = concat_chain(l);
      } else {
        l = binary(l, b->op, b->priority);
      }
    }
  }
  // "literal" + a + b ...: every '+' of the chain joins text, so the operands
  // are gathered in consecutive registers and joined by one instruction.
  Exp concat_chain(Exp first) {
    // Operands are placed in consecutive registers starting at the current free register.
    int base = fs->freereg;
    to_fixed(first, base);
    int n = 1;
    for (;;) {
      Exp e = subexpr(kAdditivePriority);
      to_fixed(e, base + n);
      n++;
      // Stops when the next operator is not '+', leaving it to subexpr: for "a" + b - c the chain
      // ends after b and the '-' applies to the joined result. After 100 operands a remaining '+'
      // is also handed back as an ordinary add.
      if (tok() != '+' || n >= 100) break;
      next();
    }
    emit(OP_CONCAT, base, n);
    // Frees the operand registers while keeping the joined result in base.
    set_freereg(base + 1);
    return reg_exp(base);
  }


  // l op (the operand and operators binding tighter than 'priority'): the
  // right operand is parsed, constants are folded, and the instruction form
  // is chosen once for every operator (see right_operand).
  Exp binary(Exp l, int op, int priority) {
    // A constant left side stays unplaced so fold can see both operands; any other left side goes
    // into a register before the right side is parsed, so its value is taken first.
    bool lconst = is_const(l);
    if (!lconst) to_any(l);
    Exp r = subexpr(priority);
    Exp folded;
    // When fold combines the two sides, its result replaces the operation and no instruction is
    // emitted.
    if (fold(op, l, r, folded)) return folded;
    if (lconst) to_any(l);
    Operand o = right_operand(op, r);
    // A comparison returns a pending E_CMP: r is the left register, r2 is the right operand's
    // value or literal index, and kr records which one it is.
    if (is_comparison(op)) {
      // left pending: a condition jumps on it, a value materialises it
      Exp res;
      res.k = E_CMP;
      res.op = op;
      res.r = l.r;
      res.r2 = o.value;
      res.kr = o.kind == OPERAND_LIT;
      return res;
    }
    // Operand registers are released before dst is reserved, so the result may land in a register
    // the operands used.
    free_pair(l, r);
    int dst = reserve();
    emit_binary(op, dst, l.r, o);
    return reg_exp(dst);
  }

  // Each prefix operator recurses into unary, so operators stack ("- -x", "!~x"), and all of them
  // bind tighter than any binary operator.
  Exp unary() {
    DepthGuard g(*this);
    int t = tok();
    switch (t) {
      case '-': {
        next();
        Exp e = unary();
        if (e.k == E_INT) {
          // Negating an integer literal is done in 32-bit unsigned arithmetic, so it wraps modulo
          // 2^32 instead of overflowing signed arithmetic.
          e.i = (SQInteger)(0u - (uint32_t)e.i);
          return e;
        }
        if (e.k == E_FLOAT) {
          e.f = -e.f;
          return e;
        }
        return unop(e, OP_NEG);
      }
      case '!': {
        next();
        Exp e = unary();
        return unop(e, OP_NOT);
      }
      case '~': {
        next();
        Exp e = unary();
        if (e.k == E_INT) {
          // '~' folds integer literals only; '!' never folds.
          e.i = ~e.i;
          return e;
        }
        return unop(e, OP_BNOT);
      }
      case TK_TYPEOF: {
        next();
        Exp e = unary();
        return unop(e, OP_TYPEOF);
      }
      case TK_CLONE: {
        next();
        Exp e = unary();
        return unop(e, OP_CLONE);
      }
      case TK_RESUME: {
        next();
        Exp e = unary();
        return unop(e, OP_RESUME);
      }
      case TK_DELETE: {
        next();
        Exp e = unary();
        return delete_exp(e);
      }
      case TK_PLUSPLUS:
      case TK_MINUSMINUS: {
        next();
        Exp e = unary();
        return increment(e, t == TK_PLUSPLUS ? 1 : -1, false);
      }
    }
    return postfix();
  }
  Exp unop(Exp& e, int op) {
    // The operand is released before dst is reserved, so the result may reuse the operand's
    // register.
    int r = to_any(e);
    free_exp(e);
    int dst = reserve();
    emit(op, dst, r);
    return reg_exp(dst);
  }
  Exp delete_exp(Exp& e) {
    // Deleting only applies to slots; locals and outers are rejected with their own message.
    if (e.k == E_REG || e.k == E_OUTER) error("cannot delete a local");
    if (!is_slot(e)) error("can't delete an expression");
    int obj, key;
    slot_operands(e, obj, key);
    // Temporaries are released highest first, matching the stack order in which they were
    // reserved.
    if (key > obj) {
      free_reg(key);
      free_reg(obj);
    } else {
      free_reg(obj);
      free_reg(key);
    }
    int dst = reserve();
    emit(OP_DELETE, dst, obj, key);
    return reg_exp(dst);
  }
  // ++e / --e (postfix: the old value is the result).
  Exp increment(Exp& e, int delta, bool post) {
    // The step is an immediate operand of +1 or -1, so no literal is needed.
    Operand step = {OPERAND_IMM, delta};
    if (e.k == E_REG) {
      // Only a local other than 'this' can be incremented in place.
      if (e.r >= fs->nactive() || e.r == 0) error("can't '++' or '--' an expression");
      if (!post) {
        emit_binary(OP_ADD, e.r, e.r, step);
        return e;
      }
      Exp res = reg_exp(reserve());
      // movepc records the copy of the old value so that a statement discarding the result can
      // remove it.
      res.movepc = emit(OP_MOVE, res.r, e.r);
      emit_binary(OP_ADD, e.r, e.r, step);
      return res;
    }
    if (e.k != E_OUTER && !is_slot(e)) error("can't '++' or '--' an expression");
    // an outer or a slot: read into t, add into t (or a second temporary
    // for the postfix form, so t keeps the old value), store
    int t = reserve();
    Exp cur = e;
    to_reg(cur, t);
    // For the prefix form sum is t itself, so the stored new value is also the result.
    int sum = post ? reserve() : t;
    emit_binary(OP_ADD, sum, t, step);
    emit_store(e, sum);
    return reg_exp(t);
  }

  // Literals and names produce descriptions only; just '::', 'base' and class bodies emit code
  // here.
  Exp primary() {
    Exp e;
    switch (tok()) {
      case TK_INTEGER:
        e.k = E_INT;
        e.i = lex.ival;
        next();
        return e;
      case TK_FLOAT:
        e.k = E_FLOAT;
        e.f = lex.fval;
        next();
        return e;
      case TK_STRING_LITERAL:
        e.k = E_STR;
        e.lit = str_literal(lex.sval);
        next();
        return e;
      case TK_NULL: next(); e.k = E_NULL; return e;
      case TK_TRUE: next(); e.k = E_TRUE; return e;
      case TK_FALSE: next(); e.k = E_FALSE; return e;
      case TK___LINE__:
        e.k = E_INT;
        // __LINE__ is the line where that token starts.
        e.i = lex.tok_line;
        next();
        return e;
      case TK___FILE__:
        e.k = E_STR;
        e.lit = str_literal(sourcename);
        next();
        return e;
      case TK_THIS:
        next();
        // 'this' needs no code: it is always register 0.
        e.k = E_REG;
        e.r = 0;
        return e;
      case TK_IDENTIFIER: {
        SQString* name = intern(lex.sval.data(), (SQInteger)lex.sval.size());
        next();
        e = resolve(name);
        return e;
      }
      case TK_CONSTRUCTOR: {
        // 'constructor' used as a name (this.constructor, a call in a method)
        e.k = E_THISK;
        e.lit = str_literal(std::string("constructor"));
        next();
        return e;
      }
      case TK_DOUBLE_COLON: {
        next();
        // '::name' loads the root table into a temporary and describes name as a slot of it.
        int r = reserve();
        emit(OP_LOADROOT, r);
        SQString* name = expect_ident();
        e.k = E_FIELDK;
        e.r = r;
        e.lit = str_literal(name);
        return e;
      }
      case TK_BASE: {
        next();
        int r = reserve();
        emit(OP_GETBASE, r);
        e.k = E_REG;
        e.r = r;
        // base marks the value so that base.f() is not compiled as a method call on the base
        // object; call() then passes the current 'this' as receiver.
        e.base = true;
        return e;
      }
      case '(': {
        next();
        // Parentheses add no code; the inner description is returned as is.
        e = comma_expression();
        expect(')');
        return e;
      }
      case '[': return array_literal();
      case '{': return table_literal();
      case TK_FUNCTION: {
        next();
        // mk_null() leaves the function unnamed; the true flag passed for '@' makes the body a
        // single expression.
        return function_literal(mk_null(), false);
      }
      case '@': {
        next();
        return function_literal(mk_null(), true);
      }
      case TK_CLASS: {
        next();
        int dst = class_body_expr();
        e.k = E_REG;
        e.r = dst;
        return e;
      }
      default: {
        char b[4];
        if (tok() == TK_EOF) error("unexpected end of script");
        error("expression expected, found '%s'", SQLexer::token_text(tok(), b));
      }
    }
  }

  Exp postfix() {
    Exp e = primary();
    for (;;) {
      switch (tok()) {
        case '.': {
          next();
          // The object of any access must be in a register; base is carried over so base.f() keeps
          // its mark.
          discharge_for_index(e);
          bool wasbase = e.base;
          SQString* name = expect_ident();
          int lit = str_literal(name);
          int obj = e.r;
          e = Exp();
          e.k = E_FIELDK;
          e.r = obj;
          e.lit = lit;
          e.base = wasbase;
          break;
        }
        case '[': {
          // Also keeps a line starting with '[' from indexing the previous line's value.
          if (lex.newline_before) return e;  // an array literal on the next line starts a statement
          next();
          discharge_for_index(e);
          int obj = e.r;
          Exp k = comma_expression();
          expect(']');
          e = Exp();
          // A string or integer key stays a literal (an integer is turned into one here); any
          // other key is computed into a register, giving E_FIELD.
          if (k.k == E_STR || k.k == E_INT) {
            if (k.k == E_INT) k.lit = literal(mk_int(k.i));
            e.k = E_FIELDK;
            e.r = obj;
            e.lit = k.lit;
          } else {
            int kr = to_any(k);
            e.k = E_FIELD;
            e.r = obj;
            e.r2 = kr;
          }
          break;
        }
        case '(': {
          next();
          e = call(e);
          break;
        }
        case TK_PLUSPLUS:
        case TK_MINUSMINUS: {
          // A '++' on a new line starts the next statement as a prefix increment.
          if (lex.newline_before) return e;
          int delta = tok() == TK_PLUSPLUS ? 1 : -1;
          next();
          // A postfix increment ends the chain, so x++.y is not parsed as a member access.
          e = increment(e, delta, true);
          return e;
        }
        default: return e;
      }
    }
  }
  // The object of an indexing must be in a register.
  void discharge_for_index(Exp& e) {
    if (e.k != E_REG) {
      bool b = e.base;
      // to_next overwrites e with its new register description, so the base mark is saved and
      // restored around it.
      to_next(e);
      e.base = b;
    }
  }

  // Layout of a call: f holds the function, f + 1 the receiver, and the arguments start at f + 2;
  // nargs counts the receiver too, so f(a, b) calls with 3.
  Exp call(Exp& fn) {
    int f;
    if (fn.k == E_FIELDK && !fn.base) {
      // The object's register is released first, so f can start there; PREPCALLK reads the object
      // and writes the function and receiver pair.
      free_reg(fn.r);
      f = reserve(2);
      emit(OP_PREPCALLK, f, fn.r, 0, fn.lit);
    } else if (fn.k == E_FIELD && !fn.base) {
      if (fn.r2 > fn.r) {
        free_reg(fn.r2);
        free_reg(fn.r);
      } else {
        free_reg(fn.r);
        free_reg(fn.r2);
      }
      f = reserve(2);
      emit(OP_PREPCALL, f, fn.r, fn.r2);
    } else if (fn.k == E_THISK) {
      f = reserve(2);
      emit(OP_PREPCALLTHISK, f, 0, 0, fn.lit);
    } else {
      f = to_next(fn);
      int t = reserve();
      emit(OP_MOVE, t, 0);
    }
    int nargs = 1;
    while (tok() != ')') {
      Exp a = expression();
      to_fixed(a, f + 1 + nargs);
      nargs++;
      // Arguments plus receiver may not exceed 200, so at most 199 arguments are accepted.
      if (nargs > 200) error("too many arguments");
      // commas between arguments are optional: f(1 2) passes two
      if (tok() == ',') {
        next();
        // A trailing comma before ')' is rejected.
        if (tok() == ')') error("expression expected, found ')'");
      }
    }
    next();
    emit(OP_CALL, f, f, nargs);
    // Only the call's result in f stays reserved.
    set_freereg(f + 1);
    return reg_exp(f);
  }

  Exp array_literal() {
    next();  // [
    int dst = reserve();
    // d starts at 0 and is set to the element count once the list is read.
    int at = emit(OP_NEWARRAY, dst, 0, 0, 0);
    int n = 0;
    while (tok() != ']') {
      Exp e = expression();
      int r = to_any(e);
      emit(OP_APPEND, dst, r);
      // Each element's temporaries are dropped after its append, keeping dst the only reserved
      // register.
      set_freereg(dst + 1);
      n++;
      // Commas are optional, so [1 2 3] has three elements.
      if (tok() == ',') next();
    }
    next();
    fs->code[at].d = n;
    return reg_exp(dst);
  }

  Exp table_literal() {
    next();  // {
    int dst = reserve();
    int at = emit(OP_NEWTABLE, dst, 0, 0, 0);
    int n = 0;
    while (tok() != '}') {
      // Each entry's key gets a register just above dst, which set_freereg releases after the slot
      // is made.
      int key = reserve();
      if (tok() == TK_FUNCTION) {
        next();
        SQString* name = expect_ident();
        emit(OP_LOADK, key, 0, 0, str_literal(name));
        Exp f = function_literal(mk_str(name), false);
        int r = to_any(f);
        emit(OP_NEWSLOT, dst, key, r);
      } else {
        if (tok() == '[') {
          next();
          Exp k = comma_expression();
          expect(']');
          to_fixed(k, key);
          expect('=');
        } else if (tok() == TK_STRING_LITERAL) {
          emit(OP_LOADK, key, 0, 0, str_literal(lex.sval));
          next();
          expect(':');
        } else {
          SQString* name = expect_ident();
          emit(OP_LOADK, key, 0, 0, str_literal(name));
          expect('=');
        }
        Exp val = expression();
        int r = to_any(val);
        emit(OP_NEWSLOT, dst, key, r);
      }
      set_freereg(dst + 1);
      n++;
      if (tok() == ',') next();
    }
    next();
    fs->code[at].d = n;
    return reg_exp(dst);
  }

  // Parses a parameter list and body; leaves the closure in a register.
  Exp function_literal(SQObject name, bool lambda) {
    DepthGuard g(*this);
    expect('(');
    // The child FuncState lives on this stack frame and is the current function until the closure
    // is emitted.
    FuncState* parent = fs;
    FuncState child;
    child.parent = parent;
    obj_set(child.name, name);
    fs = &child;
    // 'this' is added first, so it occupies register 0 of the new function.
    add_local("this");
    int firstdefault = -1;
    for (;;) {
      if (tok() == ')') break;
      if (tok() == TK_VARPARAMS) {
        next();
        child.varparams = true;
        // '...' must be the last parameter.
        if (tok() != ')') expect(')');
        break;
      }
      SQString* pname = expect_ident();
      add_local(pname);
      if (tok() == '=') {
        next();
        // default values are evaluated by the enclosing function
        fs = parent;
        int reg = reserve();
        if (firstdefault < 0) firstdefault = reg;
        Exp d = expression();
        to_fixed(d, reg);
        fs = &child;
        child.ndefaults++;
      } else if (child.ndefaults > 0) {
        // Once one parameter has a default, every later parameter needs one.
        error("expected '='");
      }
      if (tok() == ',') {
        next();
      } else if (tok() != ')') {
        expect(')');
      }
    }
    next();  // )
    // nparams counts 'this', so function(a, b) has 3.
    child.nparams = child.nactive();
    if (child.varparams) add_local("vargv");
    // Temporaries start right above the parameters (and vargv when present).
    child.freereg = child.nactive();
    if (child.freereg > child.maxstack) child.maxstack = child.freereg;
    if (lambda) {
      Exp body = expression();
      int r = to_any(body);
      emit(OP_RETURN, r, 1);
    } else {
      // the body is any statement, usually a block: function f(x) return x * 2;
      if (tok() == '{') {
        statement_block_body();
      } else {
        open_scope();
        statement();
        close_scope();
      }
      // A final return without a value is always appended, even after an explicit return.
      emit(OP_RETURN, 0, 0);
    }
    SQFunctionProto* p = finish(child);
    fs = parent;
    int idx = (int)fs->functions.size();
    fs->functions.push_back(p);
    // Releases the default-value registers before reserving the result, so the closure may be
    // written over the first default's register.
    if (firstdefault >= 0) set_freereg(firstdefault);
    int dst = reserve();
    // b is the first default's register (0 when there are none) and d indexes the parent's
    // function list.
    emit(OP_CLOSURE, dst, firstdefault >= 0 ? firstdefault : 0, 0, idx);
    return reg_exp(dst);
  }

  // The body of a function: '{' statements '}'.
  void statement_block_body() {
    // A missing '{' is reported through expect.
    if (tok() != '{') expect('{');
    next();
    open_scope();
    while (tok() != '}') {
      // Reaching the end of input inside the block reports the missing '}'.
      if (tok() == TK_EOF) expect('}');
      statement();
    }
    next();
    close_scope();
  }

  SQFunctionProto* finish(FuncState& f) {
    // Ends every remaining local of the function before its tables are copied.
    remove_locals(0);
    SQFunctionProto* p = proto_new(ss);
    rc_addref(p);
    // Copies each vector into a new array bitwise, allocating room for one element when the vector
    // is empty, then clears the vector.
    auto copy = [](auto& vec, auto*& dst, uint32_t& n) {
      n = (uint32_t)vec.size();
      using T = std::remove_reference_t<decltype(vec[0])>;
      dst = (T*)sq_alloc_obj(sizeof(T) * (n ? n : 1));
      if (n) memcpy((void*)dst, vec.data(), sizeof(T) * n);
      vec.clear();
    };
    copy(f.code, p->code, p->ncode);
    copy(f.literals, p->literals, p->nliterals);
    copy(f.functions, p->functions, p->nfunctions);
    copy(f.outers, p->outers, p->nouters);
    copy(f.localinfos, p->locals, p->nlocals);
    copy(f.lines, p->lines, p->nlines);
    p->nparams = (uint32_t)f.nparams;
    p->ndefaults = (uint32_t)f.ndefaults;
    p->varparams = f.varparams;
    p->generator = f.generator;
    p->debuginfo = ss->debuginfo;
    // fastargs is -1 for functions with varparams or generators, and the parameter count
    // otherwise.
    p->fastargs = p->varparams || p->generator ? -1 : (int32_t)p->nparams;
    p->stacksize = (uint32_t)f.maxstack;
    // Runs before the other prototype passes, once the code is complete.
    inline_compared_numbers(p);
    proto_fuse(p);
    proto_bound_returns(p);
    if (f.name._type == OT_STRING) {
      // The prototype takes its own references to its name and source string.
      p->name = f.name._unVal.pString;
      rc_addref(p->name);
    }
    p->source = intern(sourcename.data(), (SQInteger)sourcename.size());
    rc_addref(p->source);
    return p;
  }

  // class [extends base] [</ attributes />] { members }: leaves the class in a register.
  int class_body_expr() {
    // Without 'extends' or attributes, OP_CLASS receives SQ_NO_REG for that operand.
    int base = SQ_NO_REG, attrs = SQ_NO_REG;
    int first = fs->freereg;
    if (tok() == TK_EXTENDS) {
      next();
      base = fs->freereg;
      Exp b = expression();
      to_fixed(b, base);
    }
    if (tok() == TK_ATTR_OPEN) {
      next();
      attrs = reserve();
      attribute_table(attrs);
    }
    // The base and attribute temporaries are released before dst is reserved, so the class may be
    // written over the registers OP_CLASS reads.
    set_freereg(first);
    int dst = reserve();
    emit(OP_CLASS, dst, base, attrs);
    expect('{');
    while (tok() != '}') {
      int mattrs = -1;
      // Each member's key and value registers sit above dst and are released at the member's end.
      int key = reserve();
      int val = reserve();
      if (tok() == TK_ATTR_OPEN) {
        next();
        mattrs = reserve();
        attribute_table(mattrs);
      }
      bool isstatic = false;
      if (tok() == TK_STATIC) {
        isstatic = true;
        next();
      }
      if (tok() == TK_FUNCTION || tok() == TK_CONSTRUCTOR) {
        bool ctor = tok() == TK_CONSTRUCTOR;
        next();
        SQString* name = ctor ? intern("constructor", -1) : expect_ident();
        emit(OP_LOADK, key, 0, 0, str_literal(name));
        // Saving and restoring freereg drops whatever the function literal left reserved, such as
        // default values.
        int save = fs->freereg;
        Exp f = function_literal(mk_str(name), false);
        to_fixed(f, val);
        set_freereg(save);
      } else {
        if (tok() == '[') {
          next();
          Exp k = comma_expression();
          expect(']');
          int save = fs->freereg;
          to_fixed(k, key);
          set_freereg(save);
        } else {
          SQString* name = expect_ident();
          emit(OP_LOADK, key, 0, 0, str_literal(name));
        }
        expect('=');
        int save = fs->freereg;
        Exp e = expression();
        to_fixed(e, val);
        set_freereg(save);
      }
      // The flags are bit 1 for static and bit 2 for attributes, so a static member with
      // attributes gets 3.
      emit(OP_NEWSLOTA, dst, key, val, (isstatic ? 1 : 0) | (mattrs >= 0 ? 2 : 0));
      set_freereg(dst + 1);
      // A ';' or ',' between members is optional.
      if (tok() == ';' || tok() == ',') next();
    }
    next();
    return dst;
  }
  // </ key = value, ... /> into register dst.
  void attribute_table(int dst) {
    emit(OP_NEWTABLE, dst, 0, 0, 0);
    while (tok() != TK_ATTR_CLOSE) {
      int key = reserve();
      SQString* name = expect_ident();
      emit(OP_LOADK, key, 0, 0, str_literal(name));
      int val = reserve();
      // An attribute without '=' gets null as its value.
      if (tok() == '=') {
        next();
        Exp e = expression();
        to_fixed(e, val);
      } else {
        emit(OP_LOADNULL, val, 1);
      }
      emit(OP_NEWSLOT, dst, key, val);
      set_freereg(dst + 1);
      if (tok() == ',') next();
      // Reaching the end of input reports the missing '/>'.
      if (tok() == TK_EOF) expect(TK_ATTR_CLOSE);
    }
    next();
  }

  // ---- statements ----
  void statement() {
    DepthGuard g(*this);
    switch (tok()) {
      // An empty statement emits nothing.
      case ';': next(); break;
      case '{': {
        next();
        open_scope();
        while (tok() != '}') {
          if (tok() == TK_EOF) expect('}');
          statement();
        }
        next();
        close_scope();
        break;
      }
      case TK_IF: if_statement(); break;
      case TK_WHILE: while_statement(); break;
      case TK_DO: do_statement(); break;
      case TK_FOR: for_statement(); break;
      case TK_FOREACH: foreach_statement(); break;
      case TK_SWITCH: switch_statement(); break;
      case TK_LOCAL: local_statement(); break;
      case TK_RETURN:
      case TK_YIELD: return_statement(); break;
      case TK_BREAK: {
        next();
        // 'break' targets the innermost loop or switch.
        Breakable* b = fs->breakables.empty() ? nullptr : &fs->breakables.back();
        if (!b) error("'break' has to be in a loop block");
        leave_to(*b);
        b->breaks.push_back(emit(OP_JMP));
        optional_semicolon();
        break;
      }
      case TK_CONTINUE: {
        next();
        Breakable* b = nullptr;
        // 'continue' skips enclosing switches and targets the innermost loop.
        for (int i = (int)fs->breakables.size() - 1; i >= 0; i--) {
          if (!fs->breakables[i].is_switch) {
            b = &fs->breakables[i];
            break;
          }
        }
        if (!b) error("'continue' has to be in a loop block");
        leave_to(*b);
        b->continues.push_back(emit(OP_JMP));
        optional_semicolon();
        break;
      }
      case TK_FUNCTION: function_statement(); break;
      case TK_CLASS: class_statement(); break;
      case TK_ENUM: enum_statement(); break;
      case TK_CONST: const_statement(); break;
      case TK_TRY: try_statement(); break;
      case TK_THROW: {
        next();
        Exp e = comma_expression();
        int r = to_any(e);
        emit(OP_THROW, r);
        optional_semicolon();
        break;
      }
      default: {
        int start = pc();
        Exp e = comma_expression();
        // a lone postfix ++/-- needs no copy of the old value
        if (e.movepc >= 0 && e.movepc == pc() - 2 && e.movepc >= start) {
          fs->code.erase(fs->code.begin() + e.movepc);
          for (SQLineInfo& li : fs->lines)
            if ((int)li.pc > e.movepc) li.pc--;
        } else {
          // Any other expression statement is evaluated for its effects.
          discharge(e);
        }
        optional_semicolon();
        break;
      }
    }
    set_freereg(fs->nactive());
  }

  // Before jumping out of a loop or switch: drop traps and close captured locals.
  void leave_to(const Breakable& b) {
    // Pops the traps opened inside the loop and closes locals declared since loop entry, so
    // captured ones get their own copies.
    if (fs->traps > b.traps) emit(OP_POPTRAP, 0, fs->traps - b.traps);
    if (fs->nactive() > b.nactive) emit(OP_CLOSE, b.nactive);
  }

  // A sub-statement gets its own scope (so 'if (x) local y = 1;' is contained).
  void scoped_statement() {
    open_scope();
    statement();
    close_scope();
  }

  Exp condition() {
    expect('(');
    // The condition may be a comma expression; its last value decides.
    Exp c = comma_expression();
    expect(')');
    return c;
  }

  void if_statement() {
    next();
    Exp c = condition();
    int jf = jump_if_false(c);
    // Condition temporaries are released before the branch, since the jump already holds its
    // operands.
    set_freereg(fs->nactive());
    scoped_statement();
    if (tok() == TK_ELSE) {
      next();
      // The then-branch jumps over the else-branch; the false jump lands on the else-branch.
      int jend = emit(OP_JMP);
      patch_here(jf);
      scoped_statement();
      patch_here(jend);
    } else {
      patch_here(jf);
    }
  }

  // Records how many locals and traps exist at entry; leave_to compares these on break and
  // continue.
  void begin_loop(bool is_switch) {
    Breakable b;
    b.is_switch = is_switch;
    b.nactive = fs->nactive();
    b.traps = fs->traps;
    fs->breakables.push_back(std::move(b));
  }
  void end_loop(int continue_target, int break_target) {
    Breakable b = std::move(fs->breakables.back());
    fs->breakables.pop_back();
    // Breaks land on break_target, normally the first instruction after the loop.
    patch_list(b.breaks, break_target);
    if (b.is_switch) {
      // 'continue' inside a switch belongs to the enclosing loop
      if (!b.continues.empty()) {
        for (int i = (int)fs->breakables.size() - 1; i >= 0; i--) {
          if (!fs->breakables[i].is_switch) {
            for (int j : b.continues) fs->breakables[i].continues.push_back(j);
            break;
          }
        }
      }
    } else {
      // Continues land on continue_target, the start of the loop's test or step.
      patch_list(b.continues, continue_target);
    }
  }

  // Loops test their condition at the bottom: entry jumps to the test, which
  // jumps back to the body while the condition holds.
  void while_statement() {
    next();
    // The condition is compiled once here, cut out and pasted after the body, giving: jump to
    // test; body; test; jump back to body while true.
    int entry = emit(OP_JMP);
    int cond_start = pc();
    Exp c = condition();
    CodeSegment cond = cut_code(cond_start);
    set_freereg(fs->nactive());
    int body = pc();
    begin_loop(false);
    scoped_statement();
    // 'continue' lands on the pasted test.
    int cont = pc();
    patch(entry, cont);
    paste_code(cond);
    patch(jump_if_true(c), body);
    set_freereg(fs->nactive());
    end_loop(cont, pc());
  }

  void emit_jump_back(int target) {
    int j = emit(OP_JMP);
    patch(j, target);
  }

  void do_statement() {
    next();
    int start = pc();
    begin_loop(false);
    scoped_statement();
    expect(TK_WHILE);
    // 'continue' re-evaluates the condition, which follows the body.
    int cont = pc();
    Exp c = condition();
    patch(jump_if_true(c), start);
    set_freereg(fs->nactive());
    end_loop(cont, pc());
  }

  void for_statement() {
    next();
    // A scope around the whole loop keeps locals declared in the header visible only inside it.
    open_scope();
    expect('(');
    if (tok() == TK_LOCAL) {
      local_statement_body();
    } else if (tok() != ';') {
      Exp e = comma_expression();
      discharge(e);
      set_freereg(fs->nactive());
    }
    expect(';');
    // Layout: init; jump to test; body; step; test; jump back to body. The entry jump skips the
    // step on the first pass.
    int entry = emit(OP_JMP);
    int cond_start = pc();
    bool has_cond = tok() != ';';
    Exp c;
    if (has_cond) c = comma_expression();
    CodeSegment cond = cut_code(cond_start);
    set_freereg(fs->nactive());
    expect(';');
    int incr_start = pc();
    if (tok() != ')') {
      Exp e = comma_expression();
      // a lone postfix ++/-- needs no copy of the old value
      if (e.movepc >= 0 && e.movepc == pc() - 2) {
        fs->code.erase(fs->code.begin() + e.movepc);
        for (SQLineInfo& li : fs->lines)
          if ((int)li.pc > e.movepc) li.pc--;
      } else {
        discharge(e);
      }
      set_freereg(fs->nactive());
    }
    expect(')');
    CodeSegment incr = cut_code(incr_start);
    int body = pc();
    begin_loop(false);
    scoped_statement();
    // 'continue' runs the step, then the test.
    int cont = pc();
    paste_code(incr);
    patch(entry, pc());
    paste_code(cond);
    if (has_cond)
      patch(jump_if_true(c), body);
    else
      patch(emit(OP_JMP), body);
    set_freereg(fs->nactive());
    end_loop(cont, pc());
    close_scope();
  }

  void foreach_statement() {
    next();
    expect('(');
    SQString* first = expect_ident();
    SQString* keyname = nullptr;
    // With one name it is the value; with two, the first is the key.
    SQString* valname = first;
    if (tok() == ',') {
      next();
      keyname = first;
      valname = expect_ident();
    }
    expect(TK_IN);
    open_scope();
    Exp c = comma_expression();
    expect(')');
    int base = fs->nactive();
    // Four hidden or named locals follow at base: container, iterator, key (named @index when
    // omitted) and value.
    to_fixed(c, base);
    add_local("@container");
    add_local("@iterator");
    add_local(keyname ? keyname : intern("@index", -1));
    add_local(valname);
    int pre = emit(OP_PREFOREACH, base);
    int start = emit(OP_FOREACH, base);
    // The key and value registers live for the whole loop: functions made in
    // the body share them (and see the last values after the loop); locals
    // of the body are fresh on each pass.
    begin_loop(false);
    scoped_statement();
    // 'continue' lands on the back jump.
    int cont = pc();
    emit_jump_back(start);
    // Both the setup and the per-pass instruction jump past the loop when iteration ends; the back
    // jump returns to FOREACH.
    patch_here(pre);
    patch_here(start);
    end_loop(cont, pc());
    close_scope();
  }

  void switch_statement() {
    next();
    expect('(');
    open_scope();
    Exp e = comma_expression();
    expect(')');
    int sreg = fs->nactive();
    // The value is kept in the hidden local @switch so each case compares against it.
    to_fixed(e, sreg);
    add_local("@switch");
    expect('{');
    begin_loop(true);
    int next_test = -1;
    std::vector<int> fallthrough;
    while (tok() == TK_CASE) {
      next();
      patch_here(next_test);
      Exp v = expression();
      expect(':');
      int r = to_any(v);
      Exp cmp;
      cmp.k = E_CMP;
      cmp.op = OP_EQ;
      cmp.r = sreg;
      cmp.r2 = r;
      // A failed comparison jumps to the next case's test, patched when that case begins.
      next_test = jump_if_false(cmp);
      set_freereg(fs->nactive());
      // The end jump of the previous case body lands at the start of this body, so a case without
      // break falls through into the next body without its test.
      patch_list(fallthrough, pc());
      fallthrough.clear();
      open_scope();
      while (tok() != TK_CASE && tok() != TK_DEFAULT && tok() != '}') {
        if (tok() == TK_EOF) expect('}');
        statement();
      }
      close_scope();
      fallthrough.push_back(emit(OP_JMP));
    }
    // The last failed test and the last fallthrough both land on default (or the end), so cases
    // must come before default.
    patch_here(next_test);
    patch_list(fallthrough, pc());
    if (tok() == TK_DEFAULT) {
      next();
      expect(':');
      open_scope();
      while (tok() != '}') {
        if (tok() == TK_EOF) expect('}');
        statement();
      }
      close_scope();
    }
    expect('}');
    // A switch has no continue target; breaks go past the '}'.
    end_loop(-1, pc());
    close_scope();
  }

  void local_statement() {
    local_statement_body();
    optional_semicolon();
  }
  void local_statement_body() {
    next();  // local
    if (tok() == TK_FUNCTION) {
      next();
      SQString* name = expect_ident();
      // The name is declared before the body is parsed, so the function can refer to itself.
      int reg = add_local(name);
      Exp f = function_literal(mk_str(name), false);
      to_fixed(f, reg);
      return;
    }
    if (tok() == TK_CLASS) {
      next();
      SQString* name = expect_ident();
        // The class is built before its name is declared, so the class body cannot see it as a
        // local.
        int reg = fs->nactive();
      int dst = class_body_expr();
      if (dst != reg) emit(OP_MOVE, reg, dst);
      add_local(name);
        return;
    }
    for (;;) {
      SQString* name = expect_ident();
        // The initializer is compiled before the name is declared, so in local x = x the right
        // side refers to the earlier x.
        int reg = fs->nactive();
      if (tok() == '=') {
        next();
        Exp e = expression();
        to_fixed(e, reg);
      } else {
        // An uninitialized local still needs its register reserved and set to null.
        set_freereg(reg + 1);
        emit(OP_LOADNULL, reg, 1);
      }
      add_local(name);
        if (tok() != ',') break;
      next();
    }
  }

  void return_statement() {
    bool isyield = tok() == TK_YIELD;
    next();
    // Any 'yield' makes the function a generator.
    if (isyield) fs->generator = true;
    if (end_of_statement()) {
      emit(isyield ? OP_YIELD : OP_RETURN, 0, 0);
    } else {
      int callpc = -1;
      int start = pc();
      Exp e = comma_expression();
      // 'return f(...)': the call just emitted for this expression becomes a tail call
      if (e.k == E_REG && pc() > start && fs->code.back().op == OP_CALL && fs->code.back().a == e.r &&
          e.r >= fs->nactive())
        callpc = pc() - 1;
      int r = to_any(e);
      // Becomes a tail call only for return (not yield), when the call's result is returned with
      // no instruction emitted after it, outside any try block and outside generators; return f(x)
      // + 1 is not a tail call.
      if (!isyield && callpc >= 0 && callpc == pc() - 1 && fs->traps == 0 && !fs->generator) {
        fs->code[callpc].op = OP_TAILCALL;
      }
      emit(isyield ? OP_YIELD : OP_RETURN, r, 1);
    }
    optional_semicolon();
  }

  void function_statement() {
    next();
    // function a::b::c(): the name path is resolved like an expression
    SQString* name = expect_ident();
    // A path like a::b::c walks slots, and the final slot receives the closure.
    Exp target = resolve_for_decl(name);
    SQString* last = name;
    while (tok() == TK_DOUBLE_COLON) {
      next();
      discharge_for_index(target);
      last = expect_ident();
      int obj = target.r;
      target = Exp();
      target.k = E_FIELDK;
      target.r = obj;
      target.lit = str_literal(last);
    }
    int obj, key;
    if (target.k == E_FIELDK) {
      obj = target.r;
      key = reserve();
      emit(OP_LOADK, key, 0, 0, target.lit);
    } else {
      // A plain name declares a slot of 'this'.
      obj = 0;
      key = reserve();
      emit(OP_LOADK, key, 0, 0, str_literal(name));
    }
    // The closure is named after the last path component.
    Exp f = function_literal(mk_str(last), false);
    int r = to_any(f);
    emit(OP_NEWSLOT, obj, key, r);
  }
  // The first name of a declaration path: a plain name declares into 'this'.
  Exp resolve_for_decl(SQString* name) {
    // Without '::' the name is a slot of 'this'; with it, the first name resolves like an
    // expression, as a local, outer, constant or slot.
    if (tok() != TK_DOUBLE_COLON) {
      Exp e;
      e.k = E_THISK;
      e.lit = str_literal(name);
      return e;
    }
    Exp e = resolve(name);
    return e;
  }

  void class_statement() {
    next();
    SQString* name = expect_ident();
    // The class declaration path uses '.' where a function declaration uses '::'.
    Exp target = resolve_for_decl_dot(name);
    int obj, key;
    if (target.k == E_FIELDK) {
      obj = target.r;
      key = reserve();
      emit(OP_LOADK, key, 0, 0, target.lit);
    } else if (target.k == E_THISK) {
      obj = 0;
      key = reserve();
      emit(OP_LOADK, key, 0, 0, target.lit);
    } else {
      // Any other target, such as a local or constant, is rejected.
      error("invalid class name");
    }
    int cls = class_body_expr();
    emit(OP_NEWSLOT, obj, key, cls);
  }
  Exp resolve_for_decl_dot(SQString* name) {
    Exp e;
    if (tok() != '.') {
      e.k = E_THISK;
      e.lit = str_literal(name);
      return e;
    }
    e = resolve(name);
    while (tok() == '.') {
      next();
      discharge_for_index(e);
      SQString* m = expect_ident();
      int obj = e.r;
      e = Exp();
      e.k = E_FIELDK;
      e.r = obj;
      e.lit = str_literal(m);
    }
    return e;
  }

  SQObject scalar_constant() {
    bool neg = false;
    // A leading '-' is accepted only before numbers.
    if (tok() == '-') {
      neg = true;
      next();
    }
    SQObject o;
    switch (tok()) {
      // Negation wraps modulo 2^32, as in unary().
      case TK_INTEGER: o = mk_int(neg ? (SQInteger)(0u - (uint32_t)lex.ival) : lex.ival); break;
      case TK_FLOAT: o = mk_float(neg ? -lex.fval : lex.fval); break;
      case TK_STRING_LITERAL:
        if (neg) error("scalar expected : integer,float");
        o = mk_str(intern(lex.sval.data(), (SQInteger)lex.sval.size()));
        break;
      case TK_TRUE:
      case TK_FALSE:
        if (neg) error("scalar expected : integer,float");
        o = mk_bool(tok() == TK_TRUE);
        break;
      default: error("scalar expected : integer,float or string");
    }
    next();
    return o;
  }

  void const_statement() {
    next();
    SQString* name = expect_ident();
    expect('=');
    SQObject val = scalar_constant();
    // Later uses of the name compile to the value itself through resolve, so the constant applies
    // only to code after it.
    table_set(ss->consttable._unVal.pTable, mk_str(name), val);
    optional_semicolon();
  }

  void enum_statement() {
    next();
    SQString* name = expect_ident();
    expect('{');
    SQTable* t = table_new(ss, 0);
    keep(mk_obj(OT_TABLE, t));
    SQInteger n = 0;
    while (tok() != '}') {
      SQString* key = expect_ident();
      SQObject val;
      if (tok() == '=') {
        next();
        val = scalar_constant();
      } else {
        // Members without '=' count up from 0 and skip explicit ones: enum {A, B = 10, C} gives A
        // = 0, B = 10, C = 1.
        val = mk_int(n++);
      }
      table_set(t, mk_str(key), val);
      if (tok() == ',') next();
      if (tok() == TK_EOF) expect('}');
    }
    next();
    // The enum becomes a constant table, so Name.Member folds while compiling.
    table_set(ss->consttable._unVal.pTable, mk_str(name), mk_obj(OT_TABLE, t));
  }

  void try_statement() {
    next();
    // The catch variable is the next local, so the trap records the register it will occupy.
    int catchreg = fs->nactive();
    int trap = emit(OP_PUSHTRAP, catchreg);
    // The trap count tells leave_to how many traps to pop and keeps returns from becoming tail
    // calls inside the block.
    fs->traps++;
    scoped_statement();
    fs->traps--;
    // The normal path pops the trap and jumps over the catch body.
    emit(OP_POPTRAP, 0, 1);
    int jend = emit(OP_JMP);
    // An exception lands at the catch body.
    patch_here(trap);
    expect(TK_CATCH);
    expect('(');
    SQString* name = expect_ident();
    expect(')');
    open_scope();
    // The caught value's name is declared at catchreg, in the catch's own scope.
    add_local(name);
    statement();
    close_scope();
    patch_here(jend);
  }

  SQFunctionProto* compile_main(const char* src, size_t len) {
    lex.init(src, len);
    next();
    FuncState main;
    // The main function takes its own reference to its name.
    main.name = mk_str(ss, "main");
    obj_addref(main.name);
    fs = &main;
    add_local("this");
    main.nparams = 1;
    // The script receives 'this' plus any arguments, which it reads through vargv.
    main.varparams = true;
    add_local("vargv");
    open_scope();
    while (tok() != TK_EOF) statement();
    close_scope();
    emit(OP_RETURN, 0, 0);
    SQFunctionProto* p = finish(main);
    fs = nullptr;
    return p;
  }
};

}  // namespace

SQFunctionProto* sq_compile_source(SQVM* v, const char* src, size_t len, const char* sourcename,
                                   SQCompileError& err) {
  Compiler c(v, err);
  c.sourcename = sourcename ? sourcename : "";
  // The error record is reset, so an empty desc with a non-null result means success.
  err.desc[0] = 0;
  err.line = err.column = 0;
  try {
    return c.compile_main(src, len);
  } catch (CompileFailure&) {
    // Compilation errors have already filled err; only null is returned.
    return nullptr;
  } catch (std::bad_alloc&) {
    // An allocation failure also returns null, with its own message.
    snprintf(err.desc, sizeof(err.desc), "out of memory");
    return nullptr;
  }
}
