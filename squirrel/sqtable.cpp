// Tables: chained scatter hashing, insertion, removal, iteration, cloning.
#include "sqobject.h"
#include <cstdlib>

// ---- tables ----
// Nodes start on a cache-line boundary, so no node straddles two lines and
// a lookup that misses the cache costs one line, not two. A large block
// starts on a 2 MB boundary, so huge pages can back all of it.
static SQTableNode* alloc_node_block(uint32_t cap) {
  void* p = nullptr;
  size_t bytes = sizeof(SQTableNode) * cap;
  size_t align = bytes >= (4u << 20) ? (2u << 20) : 64;
  if (posix_memalign(&p, align, bytes) != 0) sq_out_of_memory();
  sq_advise_large_block(p, bytes);
  memset(p, 0, bytes);
  return (SQTableNode*)p;
}

static void table_alloc_nodes(SQTable* t, uint32_t cap) {
  t->nodes = alloc_node_block(cap);
  for (uint32_t i = 0; i < cap; i++) {
    t->nodes[i].keytype = OT_NULL;
    t->nodes[i].next = -1;
  }
  t->cap = cap;
  t->mod = (cap - 1) | 1;
  t->mod_magic = UINT64_MAX / t->mod + 1;
  t->lastfree = cap;
  t->count = 0;
}

static uint32_t cap_for(uint32_t n) {
  uint32_t cap = 4;
  while (cap < n) cap *= 2;
  return cap;
}

SQTable* table_new(SQSharedState* ss, uint32_t hint) {
  SQTable* t = (SQTable*)sq_alloc_obj(sizeof(SQTable));
  gc_link(ss, t, K_TABLE);
  if (hint) table_alloc_nodes(t, cap_for(hint));
  return t;
}

static int32_t table_free_node(SQTable* t) {
  while (t->lastfree > 0) {
    t->lastfree--;
    if (t->nodes[t->lastfree].keytype == OT_NULL) return (int32_t)t->lastfree;
  }
  return -1;
}

// Puts an absent key in the table, taking over the references of key and
// val. False when no free node is left.
static bool table_insert(SQTable* t, const SQObject& key, const SQObject& val) {
  uint32_t mp = table_mainpos(t, key._type, key._unVal.raw);
  SQTableNode* n = &t->nodes[mp];
  if (n->val._type != 0) {
    int32_t f = table_free_node(t);
    if (f < 0) return false;
    SQTableNode* fn = &t->nodes[f];
    uint32_t other = table_mainpos(t, n->keytype, n->key.raw);
    if (other != mp) {
      // the occupant belongs to another chain: it moves to the free node
      int32_t p = (int32_t)other;
      while (t->nodes[p].next != (int32_t)mp) p = t->nodes[p].next;
      t->nodes[p].next = f;
      *fn = *n;
      n->next = -1;
    } else {
      fn->next = n->next;
      n->next = f;
      n = fn;
    }
  }
  // (a deleted key's node is reused in place, keeping its chain link)
  n->keytype = key._type;
  n->key = key._unVal;
  n->val = val;
  t->count++;
  return true;
}

static void table_rehash(SQTable* t, uint32_t need) {
  SQTableNode* old = t->nodes;
  uint32_t oldcap = t->cap;
  table_alloc_nodes(t, cap_for(need));
  for (uint32_t i = 0; i < oldcap; i++) {
    SQTableNode& n = old[i];
    if (n.val._type == 0) continue;
    SQObject k;
    k._type = n.keytype;
    k._unVal = n.key;
    table_insert(t, k, n.val);
  }
  free(old);
}

bool table_get(SQTable* t, const SQObject& key, SQObject& out) {
  SQObject* v = table_find(t, key);
  if (!v) return false;
  out = realval(*v);
  return true;
}

void table_set(SQTable* t, const SQObject& key, const SQObject& val) {
  if (t->cap) {
    int32_t i = (int32_t)table_mainpos(t, key._type, key._unVal.raw);
    do {
      SQTableNode& n = t->nodes[i];
      if (n.key.raw == key._unVal.raw && n.keytype == key._type && n.val._type != 0) {
        obj_set(n.val, val);
        return;
      }
      i = n.next;
    } while (i >= 0);
  }
  obj_addref(key);
  obj_addref(val);
  if (t->cap && table_insert(t, key, val)) return;
  table_rehash(t, t->count + 1);
  table_insert(t, key, val);
}

bool table_remove(SQTable* t, const SQObject& key, SQObject* oldval) {
  SQObject* v = table_find(t, key);
  if (!v) return false;
  SQTableNode* n = (SQTableNode*)((char*)v - offsetof(SQTableNode, val));
  SQObject k;
  k._type = n->keytype;
  k._unVal = n->key;
  SQObject val = n->val;
  n->val._type = (SQObjectType)0;
  n->val._unVal.raw = 0;
  n->keytype = (SQObjectType)0;
  n->key.raw = 0;
  t->count--;
  obj_release(k);
  if (oldval)
    *oldval = val;
  else
    obj_release(val);
  return true;
}

int32_t table_next(SQTable* t, int32_t pos, SQObject* key, SQObject* val) {
  for (uint32_t i = (uint32_t)pos; i < t->cap; i++) {
    SQTableNode& n = t->nodes[i];
    if (n.val._type == 0) continue;
    if (key) {
      key->_type = n.keytype;
      key->_unVal = n.key;
    }
    if (val) *val = realval(n.val);
    return (int32_t)i;
  }
  return -1;
}

void table_clear(SQTable* t) {
  SQTableNode* nodes = t->nodes;
  uint32_t cap = t->cap;
  t->nodes = nullptr;
  t->cap = t->count = t->lastfree = t->mod = 0;
  t->mod_magic = 0;
  for (uint32_t i = 0; i < cap; i++) {
    if (nodes[i].val._type == 0) continue;
    SQObject k;
    k._type = nodes[i].keytype;
    k._unVal = nodes[i].key;
    obj_release(k);
    obj_release(nodes[i].val);
  }
  free(nodes);
}

SQTable* table_clone(SQTable* t) {
  SQTable* c = table_new(t->ss, t->count);
  SQObject k;
  for (int32_t i = table_next(t, 0, &k, nullptr); i >= 0; i = table_next(t, i + 1, &k, nullptr))
    table_set(c, k, t->nodes[i].val);
  if (t->delegate) {
    c->delegate = t->delegate;
    rc_addref(c->delegate);
  }
  return c;
}
