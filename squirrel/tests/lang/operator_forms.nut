// Every form of an operator (register, constant, compound assignment,
// increment) dispatches as the plain form does; orderings across types;
// string to number conversions; the messages of arithmetic and format.
// Each case is [name, function, expected]; an expected {err = "..."} is the
// error the function must raise.
function run_cases(cases) {
  local failures = 0;
  foreach (c in cases) {
    local got, err = null;
    try { got = c[1](); } catch (e) { err = e; }
    local want = c[2];
    local ok = typeof want == "table" ? err == want.err : err == null && got == want;
    if (!ok) {
      print("FAIL " + c[0] + ": got " + (err != null ? "error '" + err + "'" : got) + "\n");
      failures++;
    }
  }
  if (failures) throw failures + " cases failed";
}

// Records which metamethod ran and with what.
class Probe {
  function _add(o) { return "add " + o; }
  function _sub(o) { return "sub " + o; }
  function _mul(o) { return "mul " + o; }
  function _div(o) { return "div " + o; }
  function _modulo(o) { return "mod " + o; }
}
class Holder { p = null; constructor() { p = Probe(); } function step() { p -= 1; } }
local p = Probe();
local n = 7;
run_cases([
  // constant operands keep their operator
  ["instance - 1", @() p - 1, "sub 1"],
  ["instance + 1", @() p + 1, "add 1"],
  ["instance - 100000", @() p - 100000, "sub 100000"],
  ["instance - 1.5", @() p - 1.5, "sub 1.5"],
  ["instance - \"k\"", @() p - "k", "sub k"],
  ["instance * 3", @() p * 3, "mul 3"],
  ["instance / 3", @() p / 3, "div 3"],
  ["instance % 3", @() p % 3, "mod 3"],
  ["instance - register", function() { local k = 2; return p - k; }, "sub 2"],
  // compound assignments on locals, fields, slots and outers
  ["local -= 1", function() { local x = Probe(); x -= 1; return x; }, "sub 1"],
  ["local -= -1", function() { local x = Probe(); x -= -1; return x; }, "sub -1"],
  ["local *= 2", function() { local x = Probe(); x *= 2; return x; }, "mul 2"],
  ["field -= 1", function() { local t = {a = Probe()}; t.a -= 1; return t.a; }, "sub 1"],
  ["slot -= 1", function() { local a = [Probe()]; a[0] -= 1; return a[0]; }, "sub 1"],
  ["outer -= 1", function() { local x = Probe(); (function() { x -= 1; })(); return x; }, "sub 1"],
  ["member -= 1", function() { local h = Holder(); h.step(); return h.p; }, "sub 1"],
  // increments add +1 or -1, as the reference machine does
  ["instance++", function() { local x = Probe(); x++; return x; }, "add 1"],
  ["--instance", function() { local x = Probe(); --x; return x; }, "add -1"],
  ["string++", function() { local s = "a"; s++; return s; }, "a1"],
  // types without the operator
  ["string - 1", @() "ab" - 1, {err = "arith op - on between 'string' and 'integer'"}],
  ["string -= 1", function() { local s = "ab"; s -= 1; return s; }, {err = "arith op - on between 'string' and 'integer'"}],
  ["null - 1", @() null - 1, {err = "arith op - on between 'null' and 'integer'"}],
  ["null + 1", @() null + 1, {err = "arith op + on between 'null' and 'integer'"}],
  ["null * 2", @() null * 2, {err = "arith op * on between 'null' and 'integer'"}],
  ["table - 1.5", @() {} - 1.5, {err = "arith op - on between 'table' and 'float'"}],
  ["null++", function() { local x = null; x++; return x; }, {err = "arith op + on between 'null' and 'integer'"}],
  // numbers stay numbers in every form
  ["int - const", @() n - 10, -3],
  ["int - big const", @() n - 2000000000, -1999999993],
  ["float - const", @() 1.5 - 1, 0.5],
  ["wrapping add", @() 2147483647 + n - 7 + 1, -2147483648],
  // division and remainder by zero
  ["1 / 0", @() n / 0, {err = "division by zero"}],
  ["1 % 0", @() n % 0, {err = "modulo by zero"}],
  ["%= 0", function() { local x = 3; x %= 0; return x; }, {err = "modulo by zero"}],
  ["% register 0", function() { local z = 0; return n % z; }, {err = "modulo by zero"}],
  ["/= 0", function() { local x = 3; x /= 0; return x; }, {err = "division by zero"}],
  // the divisor -1 and the smallest integer wrap instead of trapping
  ["min / -1", @() (-2147483647 - 1) / -1, -2147483648],
  ["min % -1", @() (-2147483647 - 1) % -1, 0],
  ["min / register -1", function() { local d = -1; return (-2147483647 - 1) / d; }, -2147483648],
  ["min % register -1", function() { local d = -1; return (-2147483647 - 1) % d; }, 0],
  ["7 / register -1", function() { local d = -1; return n / d; }, -7],
  // integer division truncates toward zero; the remainder takes the dividend's sign
  ["-7 / 2", function() { local x = -7; return x / 2; }, -3],
  ["-7 % 2", function() { local x = -7; return x % 2; }, -1],
  ["7 % -2", function() { local d = -2; return n % d; }, 1],
  ["7 / register 2", function() { local d = 2; return n / d; }, 3],
  // a float on either side divides as floats
  ["7 / 2.0", @() n / 2.0, 3.5],
  ["7.5 % 2", function() { local x = 7.5; return x % 2; }, 1.5],
  ["-7.5 % register 2", function() { local x = -7.5, d = 2; return x % d; }, -1.5],
  ["7 % 2.5", function() { local d = 2.5; return n % d; }, 2.0],
]);

// A float constant operand and a conditional jump against a number constant
// behave as their register forms: metamethods get the constant, mixed
// numbers widen to float, other types fail with the same message.
function below_two(x) { if (x < 2) return "below"; return "not below"; }
function below_half(x) { if (x < 0.5) return "below"; return "not below"; }
function count_to(limit) { local c = 0; for (local i = 0; i < 5; i++) if (i >= limit) c++; return c; }
// A loop whose body is too long for a 16-bit jump keeps the literal form.
function long_loop_source() {
  local body = "";
  for (local j = 0; j < 40000; j++) body += "x += 1;";
  return "local x = 0; for (local i = 0; i < 3; i++) {" + body + "} return x;";
}
run_cases([
  ["instance + 0.5", @() p + 0.5, "add 0.5"],
  ["instance * 0.25", @() p * 0.25, "mul 0.25"],
  ["instance / 2.5", @() p / 2.5, "div 2.5"],
  ["local *= 0.5", function() { local x = Probe(); x *= 0.5; return x; }, "mul 0.5"],
  ["string + 1.5", @() "ab" + 1.5, "ab1.5"],
  ["string * 1.5", @() "ab" * 1.5, {err = "arith op * on between 'string' and 'float'"}],
  ["null / 0.5", @() null / 0.5, {err = "arith op / on between 'null' and 'float'"}],
  ["int * 0.5", @() n * 0.5, 3.5],
  ["int / 2.0 is float", @() typeof (n / 2.0), "float"],
  ["int / 0.0", @() n / 0.0 > 1e30, true],
  ["keeps -0.0", @() 1.0 / (n * -0.0) < 0, true],
  ["jump int < 2", @() below_two(1), "below"],
  ["jump float < 2", @() below_two(1.5), "below"],
  ["jump int < 0.5", @() below_half(0), "below"],
  ["jump float not < 0.5", @() below_half(0.5), "not below"],
  ["jump null < 2", @() below_two(null), "below"],
  ["jump string < 2", @() below_two("a"), {err = "comparison between 'string' and 'integer'"}],
  ["jump string < 0.5", @() below_half("a"), {err = "comparison between 'string' and 'float'"}],
  ["jump instance < 2", @() below_two(p), {err = "comparison between 'instance' and 'integer'"}],
  ["jump instance < 0.5", @() below_half(p), {err = "comparison between 'instance' and 'float'"}],
  ["loop with int bound", @() count_to(2), 3],
  ["loop with float bound", @() count_to(2.5), 2],
  ["long loop body", @() compilestring(long_loop_source())(), 120000],
]);

// The step of a counting loop ('i++' or 'i += k' before 'i < bound') runs
// as the increment and the comparison do apart: counters and bounds of any
// type, bounds changing type inside the loop, metamethods in their order.
class Counter {
  value = 0;
  log = null;
  constructor(start, l) { value = start; log = l; }
  function _add(o) { log.append("add " + o); return Counter(value + o, log); }
  function _cmp(o) { log.append("cmp " + value + " " + o.value); return value <=> o.value; }
}
function count_loop(start, bound, step) {
  local c = 0;
  for (local i = start; i < bound; i += step) c++;
  return c;
}
function bound_changes(to) {
  local c = 0, bound = 3;
  for (local i = 0; i < bound; i++) { c++; if (i == 1) bound = to; }
  return c;
}
run_cases([
  ["int counter, int bound", @() count_loop(0, 5, 1), 5],
  ["int counter, step 3", @() count_loop(1, 10, 3), 3],
  ["int counter, float bound", @() count_loop(0, 2.5, 1), 3],
  ["float counter, int bound", @() count_loop(0.5, 3, 1), 3],
  ["float counter, float step", @() count_loop(0, 1, 0.25), 4],
  ["null bound", @() count_loop(0, null, 1), 0],
  ["counter near the top", @() count_loop(2147483640, 2147483647, 1), 7],
  ["bound becomes a float", @() bound_changes(3.5), 4],
  ["bound becomes null", @() bound_changes(null), 2],
  ["bound becomes a string", @() bound_changes("x"), {err = "comparison between 'integer' and 'string'"}],
  ["counter becomes a string", function() {
    local c = 0;
    for (local i = 0; i < 3; i++) { c++; if (c == 2) i = "s"; }
    return c;
  }, {err = "comparison between 'string' and 'integer'"}],
  ["instance counter", function() {
    local log = [];
    local c = 0;
    local bound = Counter(2, log);
    for (local i = Counter(0, log); i < bound; i++) c++;
    return c + ":" + log.reduce(@(a, b) a + "," + b);
  }, "2:cmp 0 2,add 1,cmp 1 2,add 1,cmp 2 2"],
]);

// A member of 'this' changed in place ('x += d' inside a method) behaves as
// the get, the operator and the set apart, whatever the member holds, and
// whether 'this' is an instance, a table or a member is only found in the
// root table.
class Fields {
  i = 5;
  f = 1.5;
  s = "ab";
  held = null;
  weak = null;
  function add(d) { i += d; return i; }
  function sub(d) { i -= d; return i; }
  function mul(d) { i *= d; return i; }
  function inc() { i += 1; return i; }
  function addf(d) { f += d; return f; }
  function adds(d) { s += d; return s; }
  function addheld(d) { held += d; return held; }
  function addweak(d) { weak += d; return weak; }
  function twice() { i += i; return i; }
  function global_step() { fields_global += 2; return fields_global; }
}
::fields_global <- 10;
local table_self = {i = 7, function add(d) { i += d; return i; }};
run_cases([
  ["int += int", @() Fields().add(3), 8],
  ["int -= int", @() Fields().sub(7), -2],
  ["int *= int", @() Fields().mul(-3), -15],
  ["int += 1", @() Fields().inc(), 6],
  ["int += float", @() Fields().add(0.5), 5.5],
  ["int becomes float", function() { local o = Fields(); o.add(0.5); return typeof o.i; }, "float"],
  ["int wraps", function() { local o = Fields(); o.i = 2147483647; return o.add(1); }, -2147483647 - 1],
  ["float += float", @() Fields().addf(0.25), 1.75],
  ["float += int", @() Fields().addf(2), 3.5],
  ["string += int", @() Fields().adds(1), "ab1"],
  ["null += int", @() Fields().addheld(1), {err = "arith op + on between 'null' and 'integer'"}],
  ["instance += int", function() { local o = Fields(); o.held = Probe(); return o.addheld(2); }, "add 2"],
  ["weak reference += int", function() {
    local o = Fields(), target = Probe();
    o.weak = target.weakref();
    local sum = o.addweak(4);  // not a tail call: 'target' must stay alive
    return sum;
  }, "add 4"],
  ["x += x", @() Fields().twice(), 10],
  ["member in the root table", @() Fields().global_step(), 12],
  ["table as this", @() table_self.add(3), 10],
  ["table keeps the sum", @() table_self.i, 10],
]);

// With a debug hook set, loop steps and member updates run part by part,
// with the same results, and the hook hears each pass of the loop.
function hooked_work() {
  local o = Fields(), s = 0;
  for (local k = 0; k < 4; k++)
    s += o.add(k);
  return s;
}
local unhooked_result = hooked_work();
local heard = 0;
setdebughook(function(type, src, line, fn) { if (fn == "add" && type == 'c') heard++; });
local hooked_result = hooked_work();
setdebughook(null);
run_cases([
  ["same result under a hook", @() hooked_result, unhooked_result],
  ["every call heard", @() heard, 4],
]);

// Orderings: null sorts before everything, values of one type always
// compare, other mixed types are an error.
local t1 = {}, t2 = {};
local a1 = [], a2 = [];
run_cases([
  ["null < 1", @() null < 1, true],
  ["null > 1", @() null > 1, false],
  ["1 > null", @() 1 > null, true],
  ["null < \"a\"", @() null < "a", true],
  ["\"a\" <= null", @() "a" <= null, false],
  ["null <=> null", @() null <=> null, 0],
  ["null <=> 0", @() null <=> 0, -1],
  ["table to itself", @() t1 <=> t1, 0],
  ["tables are ordered", @() (t1 < t2) != (t2 < t1), true],
  ["arrays are ordered", @() (a1 <=> a2) == -(a2 <=> a1), true],
  ["functions compare", @() (@() 1) <= (@() 2) || true, true],
  ["false < true", @() false < true, true],
  ["string < integer", @() "a" < 1, {err = "comparison between 'string' and 'integer'"}],
  ["array < table", @() [] < {}, {err = "comparison between 'array' and 'table'"}],
  ["sort with nulls", function() { local a = [3, null, 1]; a.sort(); return a[0] == null && a[2] == 3; }, true],
]);

// String to number: the longest base-10 prefix.
run_cases([
  ["12abc", @() "12abc".tointeger(), 12],
  ["0x1F", @() "0x1F".tointeger(), 0],
  ["leading blanks", @() "  42".tointeger(), 42],
  ["negative", @() "-17x".tointeger(), -17],
  ["float text to integer", @() "3.75".tointeger(), 3],
  ["exponent without a point", @() "1e3".tofloat(), 1.0],
  ["float prefix", @() "2.5kg".tofloat(), 2.5],
  ["integer to float", @() "12abc".tofloat(), 12.0],
  ["no number", @() "abc".tointeger(), {err = "cannot convert the string"}],
  ["empty", @() "".tofloat(), {err = "cannot convert the string"}],
  ["point only", @() ".".tofloat(), {err = "cannot convert the string"}],
]);

// format checks
run_cases([
  ["two-digit width", @() format("%12d", 5).len(), 12],
  ["three-digit width", @() format("%100d", 5), {err = "width format too long"}],
  ["three-digit precision", @() format("%.100f", 5.0), {err = "precision format too long"}],
  ["bool for %d", @() format("%d", true), {err = "integer expected for the specified format"}],
  ["float for %d", @() format("%d", 2.9), "2"],
  ["integer for %f", @() format("%.1f", 2), "2.0"],
  ["long flags", @() format("%-------------------------5d", 1), {err = "format too long"}],
]);
print("ok\n");
