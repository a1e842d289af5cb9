// Arrays: growth, insertion, removal, cloning.
#include "sqobject.h"
#include <cstdlib>

// ---- arrays ----
SQArray* array_new(SQSharedState* ss, uint32_t size) {
  SQArray* a = (SQArray*)sq_alloc_obj(sizeof(SQArray));
  gc_link(ss, a, K_ARRAY);
  if (size) {
    array_reserve(a, size);
    for (uint32_t i = 0; i < size; i++) a->vals[i] = mk_null();
    a->size = size;
  }
  return a;
}

void array_reserve(SQArray* a, uint32_t n) {
  if (n <= a->cap) return;
  SQObject* p = (SQObject*)realloc(a->vals, sizeof(SQObject) * n);
  if (!p) sq_out_of_memory();
  a->vals = p;
  a->cap = n;
  sq_advise_large_block(p, sizeof(SQObject) * n);
}

void array_push(SQArray* a, const SQObject& v) {
  if (a->size == a->cap) array_reserve(a, a->cap ? a->cap * 2 : 4);
  obj_addref(v);
  a->vals[a->size++] = v;
}

void array_resize(SQArray* a, uint32_t n, const SQObject& fill) {
  if (n > a->size) {
    array_reserve(a, n);
    for (uint32_t i = a->size; i < n; i++) {
      obj_addref(fill);
      a->vals[i] = fill;
    }
    a->size = n;
  } else {
    while (a->size > n) {
      SQObject o = a->vals[--a->size];
      obj_release(o);
    }
  }
}

bool array_insert(SQArray* a, uint32_t pos, const SQObject& v) {
  if (pos > a->size) return false;
  if (a->size == a->cap) array_reserve(a, a->cap ? a->cap * 2 : 4);
  memmove(a->vals + pos + 1, a->vals + pos, sizeof(SQObject) * (a->size - pos));
  obj_addref(v);
  a->vals[pos] = v;
  a->size++;
  return true;
}

bool array_remove(SQArray* a, uint32_t pos) {
  if (pos >= a->size) return false;
  SQObject o = a->vals[pos];
  memmove(a->vals + pos, a->vals + pos + 1, sizeof(SQObject) * (a->size - pos - 1));
  a->size--;
  obj_release(o);
  return true;
}

SQArray* array_clone(SQArray* a) {
  SQArray* c = array_new(a->ss, 0);
  array_reserve(c, a->size);
  for (uint32_t i = 0; i < a->size; i++) {
    obj_addref(a->vals[i]);
    c->vals[i] = a->vals[i];
  }
  c->size = a->size;
  return c;
}
