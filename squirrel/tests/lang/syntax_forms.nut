// Statement separators, call arguments, function bodies and number forms the
// compiler accepts, and the ones it refuses. Each case is [source, expected
// value of the compiled function]; {err = true} expects a compile error.
local failures = 0;
foreach (c in [
  // statements after '}' or ';' need no separator
  ["local t = {} t.a <- 1; return t.a", 1],
  ["local s = 0; if (1) { s = 2 } s += 1; return s", 3],
  ["local f = function() {} return typeof f", "function"],
  ["local f = function(x) return x + 1; return f(1)", 2],
  ["function f() {} f() return 1", {err = true}],
  ["local a = 1 local b = 2", {err = true}],
  // commas between arguments are optional
  ["return (@(a, b, c) a * 100 + b * 10 + c)(1 2 3)", 123],
  ["return (@(a, b) a - b)(5, -2)", 7],
  ["return (@(a) a)(5 -2)", 3],
  ["return (@(a) a)(1,)", {err = true}],
  // a function body is any statement
  ["function f(x) return x * 2; return f(4)", 8],
  ["function f(x) if (x) return 1; else return 2; return f(0)", 2],
  ["local f = function(x) x + 1; return f(1)", null],
  ["class A { function m(x) return x + 1; } return A().m(1)", 2],
  // numbers
  ["return 0x1F", 31],
  ["return 0X1f", 31],
  ["return 0x", 0],
  ["return 0xFFFFFFFF", -1],
  ["return 0x123456789", {err = true}],
  ["return 017", 15],
  ["return 08", 8],
  ["return 018", {err = true}],
  ["return 1e3", 1000.0],
  ["return 1E+2", 100.0],
  ["return 2.5e-1", 0.25],
  ["return 1.e2", 100.0],
  ["return 5.", 5.0],
  ["return 1.5.3", 1.5],
  ["return 2e", {err = true}],
  ["return 2147483648", -2147483648],
  ["return 'a'", 97],
  ["return 'ab'", {err = true}],
]) {
  local got, err = false;
  try { got = compilestring(c[0])(); } catch (e) { err = true; got = e; }
  local want = c[1];
  local ok = typeof want == "table" ? err : !err && got == want && typeof got == typeof want;
  if (!ok) {
    print("FAIL " + c[0] + ": got " + (err ? "error '" + got + "'" : got) + "\n");
    failures++;
  }
}
if (failures) throw failures + " cases failed";
print("ok\n");
