// Weak references: weakref(), ref(), and slots holding weak references.
function eq(a, b, what) { if (a != b) throw what + ": expected " + b + ", got " + a; }

class Thing { name = "thing"; }
local obj = Thing();
local w = obj.weakref();
eq(typeof w, "weakref", "weakref type");
eq(w.ref(), obj, "ref while alive");
obj = null;
eq(w.ref(), null, "ref after death");

local tbl = { a = 1 };
local wt = tbl.weakref();
eq(tbl.weakref() == wt, true, "one weak reference per object");
tbl = null;
eq(wt.ref(), null, "table died");

// a slot holding a weak reference reads as the target
local target = [1, 2, 3];
local holder = { r = target.weakref() };
local list = [target.weakref()];
eq(holder.r.len(), 3, "table slot reads through");
eq(list[0].len(), 3, "array slot reads through");
target = null;
eq(holder.r, null, "slot reads null once the target died");
eq(list[0], null, "array slot null");

// every indexed read form reads through: keys in registers, integer,
// float and string keys, array elements, instance fields
class Box { w = null; }
local reads = [
  ["array, key in a register", function(c, k) { return c[k]; }, function(w) { return [0, w]; }, 1],
  ["table, integer key", function(c, k) { return c[k]; }, function(w) { local t = {}; t[70001] <- w; return t; }, 70001],
  ["table, float key", function(c, k) { return c[k]; }, function(w) { local t = {}; t[0.5] <- w; return t; }, 0.5],
  ["table, string key in a register", function(c, k) { return c[k]; }, function(w) { return { s = w }; }, "s"],
  ["instance field, key in a register", function(c, k) { return c[k]; }, function(w) { local b = Box(); b.w = w; return b; }, "w"],
];
foreach (r in reads) {
  local obj = { v = 7 };
  local c = r[2](obj.weakref());
  eq(r[1](c, r[3]).v, 7, r[0] + ": reads the target");
  obj = null;
  eq(r[1](c, r[3]), null, r[0] + ": null once the target died");
}

// values that are not reference counted return themselves
eq((5).weakref(), 5, "integer weakref");
eq((1.5).weakref(), 1.5, "float weakref");
eq(true.weakref(), true, "bool weakref");

// cycles keep objects alive until the collector runs
local a = {}, b = {};
a.other <- b;
b.other <- a;
local wa = a.weakref();
a = null;
b = null;
eq(wa.ref() != null, true, "cycle alive before collection");
local freed = collectgarbage();
eq(wa.ref(), null, "cycle collected");
eq(freed >= 2, true, "collected count");

// a returning function releases whatever its registers hold, including
// registers written only by code that runs before the return through a loop
// or a catch, and temporaries left above a call's arguments
class Callable { function _call(self, x) { return 0; } }
local returns = [
  ["return before a later local in a loop", function(out) {
    for (local i = 0; i < 3; i++) {
      if (i == 2) return 0;
      local a = 1, b = 2, c = Thing();
      out.w <- c.weakref();
    }
  }],
  ["return in a foreach over values declared after it", function(out) {
    local n = 0;
    foreach (x in [1, 2, 3]) {
      if (n == 2) return 0;
      n++;
      local p = 0, q = 0, r = Thing();
      out.w <- r.weakref();
    }
  }],
  ["return from a catch", function(out) {
    try { throw "stop"; } catch (e) { local t = Thing(); out.w <- t.weakref(); return 0; }
  }],
  ["return after a dropped call result", function(out) {
    local t = Thing();
    out.w <- t.weakref();
    print("");
    return 0;
  }],
  ["return after a call through _call", function(out) {
    local c = Callable();
    local t = Thing();
    out.w <- t.weakref();
    c(t);
    return 0;
  }],
];
foreach (r in returns) {
  local out = {};
  r[1](out);
  eq(out.w, null, r[0]);
}

// resurrectunreachable hands back what would be collected
local c = [];
c.append(c);
local wc = c.weakref();
c = null;
local back = resurrectunreachable();
eq(back != null && back.len() >= 1, true, "resurrected");
eq(wc.ref() != null, true, "still alive while held");
back = null;
collectgarbage();
eq(wc.ref(), null, "gone after the second collection");
print("ok\n");
