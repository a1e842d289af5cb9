// Stack levels, what closures capture, tail calls, threads and generators.
// Each case is [name, function, expected]; {err = "..."} expects that error.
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

// getstackinfos(0) is getstackinfos itself, 1 the function calling it.
function level(n) { local mine = "L"; local i = getstackinfos(n); return i == null ? null : i.func + ":" + i.src; }
function outer_of_level(n) { return level(n) + ""; }
function whoami() { return getstackinfos(1).func; }
run_cases([
  ["level 0", @() level(0), "getstackinfos:NATIVE"],
  ["level 1 inside a named function", @() whoami(), "whoami"],
  ["level 1 names the caller of getstackinfos", @() outer_of_level(1).slice(0, 6), "level:"],
  ["level 2", @() outer_of_level(2).slice(0, 15), "outer_of_level:"],
  ["locals of level 1", function() { local here = 5; return getstackinfos(1).locals.here; }, 5],
  ["native line", @() getstackinfos(0).line, -1],
  ["beyond the stack", @() getstackinfos(1000), null],
]);

// Functions made in one foreach share its key and value; locals of the body
// are fresh on each pass.
function collect(make) {
  local fs = [];
  make(fs);
  local s = "";
  foreach (f in fs) s += f() + " ";
  return s;
}
local env = {val = "bound"};
function read_val() { return this.val; }
function make_counter() { local n = 0; return function() { return ++n; }; }
function add_two(a, b) { return a + b; }
run_cases([
  ["foreach key and value shared", @() collect(function(fs) { foreach (k, v in [10, 20, 30]) fs.append(@() k + ":" + v); }),
   "2:30 2:30 2:30 "],
  ["body local fresh", @() collect(function(fs) { foreach (k, v in [10, 20]) { local w = v; fs.append(@() k + ":" + w); } }),
   "1:10 1:20 "],
  ["for variable shared", @() collect(function(fs) { for (local i = 0; i < 2; i++) fs.append(@() i); }), "2 2 "],
  ["while body local fresh", @() collect(function(fs) { local i = 0; while (i < 2) { local j = i++; fs.append(@() j); } }),
   "0 1 "],
  // tail calls keep what the called function needs
  ["tail call of a bound function", function() { local e = {val = "tmp"}; local b = read_val.bindenv(e); return b(); }, "tmp"],
  ["tail call keeps the bound table", function() { return read_val.bindenv(env)(); }, "bound"],
  ["tail call of a fresh closure", function() { return make_counter()(); }, 1],
  ["tail call after capturing a local", function() { local x = 4; local f = @(y) x + y; return f(1); }, 5],
  // a tail call with a wrong argument count fails in the calling frame,
  // which stays intact (before, it was reported from a half-replaced frame
  // whose function might already be freed)
  ["tail call with too many arguments", function() {
     try { return (function() { return add_two(1, 2, 3); })(); } catch (e) { return e; }
   }, "wrong number of parameters"],
  ["tail call with too few arguments from a frame a native started", function() {
     local caught = 0;
     for (local i = 0; i < 3; i++) try { [1].map(function(x) { return add_two(); }); } catch (e) { caught++; }
     return caught;
   }, 3],
]);

// Threads and generators.
local handled = [];
seterrorhandler(function(e) { handled.append(e); });
function thread_of(f) { return newthread(f); }
run_cases([
  ["suspend() hands its 'this' to call()", function() {
     local th = thread_of(function() { local got = suspend(); return "woke with " + got; });
     local first = th.call();
     return (first == getroottable()) + " " + th.wakeup(3);
   }, "true woke with 3"],
  ["suspend(x) hands x", function() { local th = thread_of(function(a) { suspend(a * 2); }); return th.call(21); }, 42],
  ["error in call() reaches the handler", function() {
     handled.clear();
     local th = thread_of(function() { throw "inside"; });
     try { th.call(); } catch (e) { return e + " " + handled.len() + " " + handled[0]; }
   }, "inside 1 inside"],
  ["error after wakeup reaches the handler", function() {
     handled.clear();
     local th = thread_of(function() { suspend(1); throw "later"; });
     th.call();
     try { th.wakeup(); } catch (e) { return e + " " + handled.len(); }
   }, "later 1"],
  ["dead generator", function() { local g = (function() { yield 1; })(); resume g; resume g; return resume g; },
   {err = "resuming dead generator"}],
]);
seterrorhandler(null);

// clone and foreach on values that do not support them
class NoNexti { a = 1; }
class Counted { function _nexti(prev) { return prev == null ? 0 : prev < 2 ? prev + 1 : null; } function _get(k) { return k * 10; } }
run_cases([
  ["clone integer", @() clone 5, {err = "cloning a integer"}],
  ["clone string", @() clone "s", {err = "cloning a string"}],
  ["clone null", @() clone null, {err = "cloning a null"}],
  ["clone function", @() clone (@() 1), {err = "cloning a function"}],
  ["clone class", @() clone NoNexti, {err = "cloning a class"}],
  ["clone array", function() { local a = [1]; local b = clone a; b.append(2); return a.len(); }, 1],
  ["foreach without _nexti", function() { foreach (k, v in NoNexti()) {} }, {err = "_nexti failed"}],
  ["foreach with _nexti", function() { local s = ""; foreach (k, v in Counted()) s += k + "=" + v + " "; return s; },
   "0=0 1=10 2=20 "],
  ["foreach over a class", function() { local n = 0; foreach (k, v in NoNexti) n++; return n; }, 1],
]);
print("ok\n");
