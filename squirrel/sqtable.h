// Tables: the hash map behind tables, class member maps and delegates.
#pragma once
#include "sqstring.h"

// ---- tables ----
// Chained scatter hashing with Brent's variation: a key lives in its main
// position or in a free node linked from there. Integer keys are placed by
// a modulo, so neighbouring keys get neighbouring nodes. A deleted key leaves
// its node in the chain, with key and value of type 0 (matching no key).
struct SQTableNode {
  SQObject val;          // _type 0: free or deleted
  SQObjectType keytype;  // OT_NULL: never used, 0: deleted
  int32_t next;          // next node of the chain, -1 at the end
  SQObjectValue key;
};
struct SQTable : SQDelegable {
  SQTableNode* nodes;
  uint32_t cap;       // 0 or a power of two
  uint32_t count;     // live keys
  uint32_t lastfree;  // free nodes are searched below this index
  uint32_t mod;       // (cap - 1) | 1
  uint64_t mod_magic; // 2^64 / mod rounded up, for table_intpos
};

SQTable* table_new(SQSharedState* ss, uint32_t hint);
bool table_get(SQTable* t, const SQObject& key, SQObject& out);  // out not refcounted; caller copies
void table_set(SQTable* t, const SQObject& key, const SQObject& val);  // insert or overwrite
bool table_remove(SQTable* t, const SQObject& key, SQObject* oldval);  // oldval gets the ref
int32_t table_next(SQTable* t, int32_t pos, SQObject* key, SQObject* val);  // next slot >= pos or -1
void table_clear(SQTable* t);
SQTable* table_clone(SQTable* t);

inline SQHash obj_hash(const SQObject& key) {
  if (key._type == OT_STRING) return key._unVal.pString->hash;
  uint64_t r = key._unVal.raw;
  return (uint32_t)(r ^ (r >> 29));
}
// The main position of an integer key, key % mod, computed with two
// multiplications instead of a division (exact for every 32-bit key and
// modulus: the fraction key / mod is kept in the low 64 bits of
// key * mod_magic, and multiplying it by mod brings the remainder up).
inline uint32_t table_intpos(const SQTable* t, uint32_t key) {
  uint64_t fraction = t->mod_magic * key;
  return (uint32_t)(((unsigned __int128)fraction * t->mod) >> 64);
}
inline uint32_t table_mainpos(const SQTable* t, SQObjectType type, SQRawObjectVal raw) {
  if (type == OT_INTEGER) return table_intpos(t, (uint32_t)raw);
  if (type == OT_STRING) return ((SQString*)(uintptr_t)raw)->hash & (t->cap - 1);
  uint64_t h = (raw ^ (raw >> 29)) * 0x9E3779B97F4A7C15ull;
  return (uint32_t)(h >> 32) & (t->cap - 1);
}

// The value slot of key, or null.
inline SQObject* table_find(SQTable* t, const SQObject& key) {
  if (!t->cap) return nullptr;
  int32_t i = (int32_t)table_mainpos(t, key._type, key._unVal.raw);
  do {
    SQTableNode& n = t->nodes[i];
    if (n.key.raw == key._unVal.raw && n.keytype == key._type) return n.val._type ? &n.val : nullptr;
    i = n.next;
  } while (i >= 0);
  return nullptr;
}
inline SQObject* table_findint(SQTable* t, SQInteger key) {
  if (!t->cap) return nullptr;
  int32_t i = (int32_t)table_intpos(t, (uint32_t)key);
  SQRawObjectVal raw = (uint32_t)key;
  do {
    SQTableNode& n = t->nodes[i];
    if (n.key.raw == raw && n.keytype == OT_INTEGER) return &n.val;
    i = n.next;
  } while (i >= 0);
  return nullptr;
}
inline SQObject* table_findstr(SQTable* t, SQString* key) {
  if (!t->cap) return nullptr;
  int32_t i = (int32_t)(key->hash & (t->cap - 1));
  SQRawObjectVal raw = (SQRawObjectVal)(uintptr_t)key;
  do {
    SQTableNode& n = t->nodes[i];
    if (n.key.raw == raw && n.keytype == OT_STRING) return n.val._type ? &n.val : nullptr;
    i = n.next;
  } while (i >= 0);
  return nullptr;
}
