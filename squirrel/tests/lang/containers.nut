// Tables and arrays under load: keys of every type, growth and shrinking,
// deletion and re-insertion, iteration while mutating, nested structures.
function eq(a, b, what) { if (a != b) throw what + ": expected " + b + ", got " + a; }
function throws(f, msg) {
  try { f(); } catch (e) { if (msg != null && e != msg) throw "wrong error '" + e + "', expected '" + msg + "'"; return; }
  throw "expected the error: " + msg;
}

// keys of every type
local fn = function() {};
class K {}
local inst = K();
local arrkey = [];
local t = {};
t[1] <- "int";
t[-5] <- "negative";
t[2.5] <- "float";
t["s"] <- "string";
t[true] <- "bool";
t[fn] <- "function";
t[K] <- "class";
t[inst] <- "instance";
t[arrkey] <- "array";
t[t] <- "itself";
eq(t.len(), 10, "ten keys");
eq(t[1] + t[-5] + t[2.5] + t["s"] + t[true], "intnegativefloatstringbool", "scalar keys");
eq(t[fn] + t[K] + t[inst] + t[arrkey] + t[t], "functionclassinstancearrayitself", "object keys");
throws(function() { t[null] <- 1; }, "null cannot be used as index");
eq(t.rawin(2) || t.rawin("1"), false, "no confusion between keys");
delete t[t];
t = null;

// many keys: growth, lookups, deletion of half, re-insertion
local big = {};
for (local i = 0; i < 20000; i++) big[i * 7] <- i;
local ok = true;
for (local i = 0; i < 20000; i++) if (big[i * 7] != i) ok = false;
eq(ok, true, "integer keys after growth");
for (local i = 0; i < 20000; i += 2) delete big[i * 7];
eq(big.len(), 10000, "after deleting half");
eq((14 in big) || (7 in big), true, "odd entries survive");
eq(0 in big, false, "even entries are gone");
for (local i = 0; i < 20000; i += 2) big[i * 7] <- -i;
eq(big.len(), 20000, "re-inserted");
eq(big[14], -2, "new values");
local strings = {};
for (local i = 0; i < 5000; i++) strings["k" + i] <- i;
local sum = 0;
foreach (k, v in strings) sum += v;
eq(sum, 5000 * 4999 / 2, "string keys");
for (local i = 0; i < 5000; i++) delete strings["k" + i];
eq(strings.len(), 0, "all deleted");
strings.x <- 1;
eq(strings.x, 1, "usable after emptying");

// churn: the same few keys deleted and added many times
local churn = {};
for (local round = 0; round < 2000; round++) {
  churn["a" + (round % 5)] <- round;
  local victim = "a" + ((round + 1) % 5);
  if (round % 3 == 0 && victim in churn) delete churn[victim];
}
eq(churn.len() <= 5, true, "churn keeps the table small");

// arrays
local a = [];
for (local i = 0; i < 1000; i++) a.append(i);
for (local i = 0; i < 500; i++) a.remove(0);
eq(a[0] + a.len(), 500 + 500, "remove from the front");
a.insert(250, "mid");
eq(a[250], "mid", "insert in the middle");
a.resize(2);
eq(a.len(), 2, "shrink");
local nested = [[1, [2, [3]]], { k = [4] }];
eq(nested[0][1][1][0] + nested[1].k[0], 7, "nested structures");
local grid = array(3);
for (local r = 0; r < 3; r++) grid[r] = array(3, r);
eq(grid[2][1], 2, "arrays of arrays");
throws(function() { a[-1]; }, "the index '-1' does not exist");
throws(function() { a["x"]; }, null);

// equality of containers is identity; clones are new containers
local c1 = [1, 2];
local c2 = clone c1;
eq(c1 == c2, false, "clone is another array");
eq(c1[1] == c2[1], true, "same elements");
// large containers: storage of several megabytes is placed differently from
// small storage; growing into it and within it keeps every element, the
// reference-counted ones included, and the collector still sees them
local bigarr = [];
local marker = { name = "marker" };
for (local i = 0; i < 600000; i++) bigarr.append(i % 1000 == 0 ? { n = i, m = marker } : i);
collectgarbage();
local bad = 0;
for (local i = 0; i < 600000; i++) {
  local x = bigarr[i];
  if (i % 1000 == 0 ? (x.n != i || x.m.name != "marker") : x != i) bad++;
}
eq(bad, 0, "large array keeps its elements");
bigarr.resize(10);
eq(bigarr[0].m.name + bigarr.len(), "marker10", "large array shrinks");
local bigtab = {};
for (local i = 0; i < 200000; i++) bigtab[i * 16 + 3] <- (i % 1000 == 0 ? "s" + i : i);
collectgarbage();
bad = 0;
for (local i = 0; i < 200000; i++) {
  local x = bigtab[i * 16 + 3];
  if (i % 1000 == 0 ? x != "s" + i : x != i) bad++;
}
eq(bad + bigtab.len(), 200000, "large table keeps its keys");

// sorting: inputs of every shape and of sizes around the short-run limit.
// Records are sorted by key only; the tag records the input order, so a
// stable sort leaves equal keys in rising tag order.
local shapes = [
  ["random", function(i, n) { return (i * 7919 + 13) % 101; }],
  ["sorted", function(i, n) { return i; }],
  ["reversed", function(i, n) { return n - i; }],
  ["all equal", function(i, n) { return 5; }],
  ["sorted halves", function(i, n) { return i < n / 2 ? i : i - n / 2; }],
  ["two values", function(i, n) { return i % 2; }],
];
foreach (shape in shapes) {
  foreach (n in [0, 1, 2, 7, 8, 9, 16, 17, 100, 1000]) {
    local recs = [];
    for (local i = 0; i < n; i++) recs.append({ key = shape[1](i, n), tag = i });
    local calls = 0;
    recs.sort(function(p, q) { calls++; return p.key <=> q.key; });
    local what = shape[0] + " of " + n;
    eq(recs.len(), n, what + ": length");
    local seen = array(n, false);
    for (local i = 0; i < n; i++) {
      seen[recs[i].tag] = true;
      if (i > 0) {
        local p = recs[i - 1], q = recs[i];
        if (p.key > q.key) throw what + ": out of order at " + i;
        if (p.key == q.key && p.tag > q.tag) throw what + ": equal keys swapped at " + i;
      }
    }
    for (local i = 0; i < n; i++) if (!seen[i]) throw what + ": element " + i + " lost";
    if (shape[0] == "sorted" && n > 1) eq(calls < 2 * n, true, what + ": sorted input takes few comparisons");
  }
}
// the default ordering sorts the same way
local plain = [5, 3, 9, 1, 1, 7, 2, 8, 6, 4, 0];
plain.sort();
local text = "";
foreach (x in plain) text += x + ",";
eq(text, "0,1,1,2,3,4,5,6,7,8,9,", "default ordering");
print("ok\n");
