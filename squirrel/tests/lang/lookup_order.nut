// The order in which get, set, new slot and delete look through tables,
// delegates, metamethods, default methods, classes and instances.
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

// A delegate with every table metamethod; each call is written to 'log'.
local log = [];
local meta = {
  shared = 1
  _get = function(k) { log.append("get " + k); return "via _get"; }
  _set = function(k, v) { log.append("set " + k); }
  _newslot = function(k, v) { log.append("newslot " + k); }
  _delslot = function(k) { log.append("delslot " + k); }
};
local t = {own = 2}.setdelegate(meta);
function logged(f) { log.clear(); local r = f(); return r + (log.len() ? " [" + log.reduce(@(a, b) a + ", " + b) + "]" : ""); }

local plain = {x = 1};
local child = {}.setdelegate(plain);
local grand = {}.setdelegate(child);

run_cases([
  // get: own slot, delegate slot, the default methods, then _get
  ["own slot", @() logged(@() t.own), "2"],
  ["delegate slot", @() logged(@() t.shared), "1"],
  ["len before _get", @() logged(@() t.len()), "1"],
  ["rawget before _get", @() logged(@() t.rawget("own")), "2"],
  ["rawin before _get", @() logged(@() t.rawin("nope")), "false"],
  ["missing key asks _get", @() logged(@() t.nope), "via _get [get nope]"],
  ["two delegates down", @() grand.x, 1],
  ["default methods through delegates", @() grand.len(), 0],
  ["missing without _get", @() child.zz, {err = "the index 'zz' does not exist"}],
  // set: own slot, a slot the delegate has, then _set
  ["set own slot", @() logged(function() { t.own = 5; return t.own; }), "5"],
  ["set a delegate's slot", function() { child.x = 9; return plain.x + " " + child.rawin("x"); }, "9 false"],
  ["set two delegates down", function() { grand.x = 4; return plain.x; }, 4],
  ["set missing asks _set", @() logged(function() { t.fresh = 1; return t.rawin("fresh"); }), "false [set fresh]"],
  ["set missing without _set", function() { child.q = 1; }, {err = "the index 'q' does not exist"}],
  ["error of a delegate's _set", function() {
     local inner = {_set = function(k, v) { throw "refused " + k; }};
     local outer = {}.setdelegate({}.setdelegate(inner));
     outer.z = 1;
   }, {err = "refused z"}],
  ["set of a default method name", function() { child.len = 1; }, {err = "the index 'len' does not exist"}],
  // new slot: _newslot only for keys the table lacks
  ["newslot missing", @() logged(function() { t.w <- 1; return t.rawin("w"); }), "false [newslot w]"],
  ["newslot existing", @() logged(function() { t.own <- 7; return t.own; }), "7"],
  ["newslot without a delegate", function() { local u = {}; u.k <- 3; return u.k; }, 3],
  // delete: _delslot of the delegate handles every delete
  ["delete asks _delslot", @() logged(function() { delete t.own; return t.rawin("own"); }), "true [delslot own]"],
  ["delete missing", function() { delete child.nope; }, {err = "the index 'nope' does not exist"}],
  ["rawdelete missing", @() {a = 1}.rawdelete("zz"), null],
  ["rawdelete present", @() {a = 1}.rawdelete("a"), 1],
]);

class Bag {
  items = null;
  constructor() { items = {}; }
  function _get(k) { if (k in items) return items[k]; throw null; }
  function _set(k, v) { if (k == "locked") throw "locked"; items[k] <- v; }
  function _newslot(k, v) { items[k] <- v * 10; }
  function _delslot(k) { delete items[k]; }
}
class Plain { f = 1; function m() { return "m"; } }
local bag = Bag();
run_cases([
  // instances: fields and methods, then _get, then the default methods
  ["instance field", @() Plain().f, 1],
  ["instance method", @() Plain().m(), "m"],
  ["instance default method", @() Plain().getclass() == Plain, true],
  ["_get on instance", function() { bag.k = 3; return bag.k; }, 3],
  ["_get throwing null", @() bag.none, {err = "the index 'none' does not exist"}],
  ["_set error passes", function() { bag.locked = 1; }, {err = "locked"}],
  ["_newslot on instance", function() { bag.n <- 2; return bag.n; }, 20],
  ["_delslot on instance", function() { bag.d <- 1; delete bag.d; return "d" in bag.items; }, false],
  ["newslot without _newslot", function() { Plain().z <- 1; }, {err = "class instances do not support the new slot operator"}],
  ["delete without _delslot", function() { delete Plain().f; }, {err = "cannot delete a slot from instance"}],
  ["set missing field", function() { Plain().zz = 1; }, {err = "the index 'zz' does not exist"}],
  // classes
  ["class member", @() Plain.f, 1],
  ["class default method", @() Plain.getbase(), null],
  ["class missing", @() Plain.zz, {err = "the index 'zz' does not exist"}],
  ["delete from a class", function() { delete Plain.f; }, {err = "attempt to delete a slot from a class"}],
  // other types
  ["newslot on an array", function() { local a = []; a.x <- 1; }, {err = "indexing array with string"}],
  ["array default method", @() [1, 2].len(), 2],
  ["string index", @() "abc"[1], 'b'],
  ["string index out of range", @() "abc"[3], {err = "the index '3' does not exist"}],
]);

// _newmember is asked for the members of a class body (and inherited), not
// for "<-" on a finished class.
local members = [];
class Watched {
  static function _newmember(k, v, attrs, isstatic) { members.append(k); rawnewmember(k, v, attrs, isstatic); }
}
class WatchedChild extends Watched { a = 1; function b() {} }
Watched.later <- 5;
run_cases([
  ["members of a class body", @() members.len() == 2 && members[0] == "a" && members[1] == "b", true],
  ["members still added", @() WatchedChild().a, 1],
  ["<- on a class skips _newmember", @() Watched.later + " " + members.len(), "5 2"],
]);
print("ok\n");
