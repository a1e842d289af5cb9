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

// Storage of this size and more starts on a 2 MB boundary, so huge pages can
// back all of it (see sq_advise_large_block); a smaller block just grows.
constexpr size_t ARRAY_LARGE_BLOCK = 4u << 20;

void array_reserve(SQArray* a, uint32_t n) {
  if (n <= a->cap) return;
  size_t bytes = sizeof(SQObject) * n;
  SQObject* p;
  if (bytes < ARRAY_LARGE_BLOCK) {
    p = (SQObject*)realloc(a->vals, bytes);
    if (!p) sq_out_of_memory();
  } else {
    void* block = nullptr;
    if (posix_memalign(&block, 2u << 20, bytes) != 0) sq_out_of_memory();
    sq_advise_large_block(block, bytes);
    p = (SQObject*)block;
    if (a->size) memcpy(p, a->vals, sizeof(SQObject) * a->size);
    free(a->vals);
  }
  a->vals = p;
  a->cap = n;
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
