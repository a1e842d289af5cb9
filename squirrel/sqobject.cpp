// Heap objects: memory, the list of collectable objects, and destruction of
// every kind (each kind's own operations are in its file: sqstring.cpp,
// sqtable.cpp, sqarray.cpp, sqfunction.cpp, sqclass.cpp).
#include "sqobject.h"
#include "sqvm.h"
#include <cstdlib>
#include <sys/mman.h>

// ---- memory ----
void* sq_malloc(SQUnsignedInteger size) { return malloc(size ? size : 1); }
void* sq_realloc(void* p, SQUnsignedInteger, SQUnsignedInteger newsize) {
  return realloc(p, newsize ? newsize : 1);
}
void sq_free(void* p, SQUnsignedInteger) { free(p); }

void sq_out_of_memory() {
  // An allocation of an ordinary size failed: nothing sensible can go on.
  abort();
}

void* sq_alloc_obj(size_t size) {
  void* p = malloc(size);
  if (!p) sq_out_of_memory();
  memset(p, 0, size);
  return p;
}

void sq_advise_large_block(void* p, size_t bytes) {
  // Large containers are read at scattered positions; with 4 KB pages nearly
  // every such read also misses the address-translation cache. Huge pages
  // cover the whole block with a few entries. The advice covers every page
  // the block touches: a block of this size is a mapping of its own, and
  // advising part of it would split the mapping, after which growing it in
  // place (mremap under realloc) fails and every growth copies the block.
  // The advice is only a hint: contents, including those of any neighbour
  // sharing an edge page, stay as they are.
  constexpr size_t huge = 2u << 20;
  constexpr uintptr_t page = 4096;
  if (bytes < 2 * huge) return;
  uintptr_t lo = (uintptr_t)p & ~(page - 1);
  uintptr_t hi = ((uintptr_t)p + bytes + page - 1) & ~(page - 1);
  madvise((void*)lo, hi - lo, MADV_HUGEPAGE);
}

void* sq_vec_grow(void* data, uint32_t& cap, uint32_t need, size_t item) {
  uint32_t n = cap ? cap : 4;
  while (n < need) n *= 2;
  void* p = realloc(data, (size_t)n * item);
  if (!p) sq_out_of_memory();
  cap = n;
  return p;
}

void rc_init(SQRefCounted* o, SQSharedState* ss, SQKind kind) {
  o->refs = 0;
  o->kind = kind;
  o->ss = ss;
  o->weakref = nullptr;
}

void gc_link(SQSharedState* ss, SQCollectable* o, SQKind kind) {
  rc_init(o, ss, kind);
  SQCollectable* h = &ss->gc_head;
  o->gc_next = h->gc_next;
  o->gc_prev = h;
  h->gc_next->gc_prev = o;
  h->gc_next = o;
}

void gc_unlink(SQCollectable* o) {
  o->gc_prev->gc_next = o->gc_next;
  o->gc_next->gc_prev = o->gc_prev;
  o->gc_prev = o->gc_next = nullptr;
}

// ---- destruction ----
SQObjectType kind_type(uint8_t kind) {
  static const SQObjectType types[] = {OT_STRING, OT_TABLE, OT_ARRAY, OT_USERDATA, OT_CLOSURE,
                                       OT_NATIVECLOSURE, OT_GENERATOR, OT_THREAD, OT_FUNCPROTO,
                                       OT_CLASS, OT_INSTANCE, OT_WEAKREF, OT_NULL};
  return types[kind];
}

static void release_members(SQVec<SQClassMember>& v) {
  for (uint32_t i = 0; i < v.size; i++) {
    SQClassMember m = v[i];
    v[i].val = v[i].attrs = mk_null();
    obj_release(m.val);
    obj_release(m.attrs);
  }
  v.free_storage();
}

// Runs the release hook of an instance or user data, once.
void obj_run_hook(SQCollectable* o) {
  if (o->kind == K_INSTANCE) {
    SQInstance* i = (SQInstance*)o;
    SQRELEASEHOOK hook = i->hook;
    i->hook = nullptr;
    if (hook) hook(i->up, i->klass ? i->klass->udsize : 0);
  } else if (o->kind == K_USERDATA) {
    SQUserData* u = (SQUserData*)o;
    SQRELEASEHOOK hook = u->hook;
    u->hook = nullptr;
    if (hook) hook(u->data, u->size);
  }
}

// Drops every reference an object holds, leaving it empty but valid.
void obj_clear_refs(SQCollectable* o) {
  switch (o->kind) {
    case K_TABLE: {
      SQTable* t = (SQTable*)o;
      table_clear(t);
      if (SQTable* d = t->delegate) {
        t->delegate = nullptr;
        rc_release(d);
      }
      break;
    }
    case K_ARRAY: {
      SQArray* a = (SQArray*)o;
      array_resize(a, 0, mk_null());
      break;
    }
    case K_USERDATA: {
      SQUserData* u = (SQUserData*)o;
      if (SQTable* d = u->delegate) {
        u->delegate = nullptr;
        rc_release(d);
      }
      break;
    }
    case K_CLOSURE: {
      SQClosure* c = (SQClosure*)o;
      uint32_t nout = c->proto ? c->proto->nouters : 0;
      for (uint32_t i = 0; i < nout; i++) {
        if (SQOuter* u = c->outers[i]) {
          c->outers[i] = nullptr;
          rc_release(u);
        }
      }
      if (c->defaults) {
        for (uint32_t i = 0; i < c->proto->ndefaults; i++) obj_setnull(c->defaults[i]);
      }
      obj_setnull(c->env);
      if (SQClass* b = c->base) {
        c->base = nullptr;
        rc_release(b);
      }
      break;
    }
    case K_NATIVECLOSURE: {
      SQNativeClosure* c = (SQNativeClosure*)o;
      for (uint32_t i = 0; i < c->nouters; i++) obj_setnull(c->outers[i]);
      obj_setnull(c->env);
      if (SQString* n = c->name) {
        c->name = nullptr;
        rc_release(n);
      }
      break;
    }
    case K_OUTER: {
      SQOuter* u = (SQOuter*)o;
      obj_setnull(u->value);
      break;
    }
    case K_GENERATOR: {
      SQGenerator* g = (SQGenerator*)o;
      generator_kill(g);
      obj_setnull(g->closure);
      break;
    }
    case K_CLASS: {
      SQClass* c = (SQClass*)o;
      release_members(c->fields);
      release_members(c->methods);
      for (int i = 0; i < MT_LAST; i++) obj_setnull(c->metamethods[i]);
      obj_setnull(c->attributes);
      if (SQTable* m = c->members) {
        c->members = nullptr;
        rc_release(m);
      }
      if (SQClass* b = c->base) {
        c->base = nullptr;
        rc_release(b);
      }
      break;
    }
    case K_INSTANCE: {
      SQInstance* i = (SQInstance*)o;
      for (uint32_t k = 0; k < i->nvalues; k++) obj_setnull(i->values[k]);
      // The class stays: it gives the hook its size and is released on destruction.
      break;
    }
    case K_THREAD:
      vm_clear_refs((SQVM*)o);
      break;
  }
}

static void collectable_free(SQCollectable* o) {
  switch (o->kind) {
    case K_ARRAY:
      free(((SQArray*)o)->vals);
      break;
    case K_CLOSURE: {
      SQClosure* c = (SQClosure*)o;
      free(c->defaults);
      if (c->proto) rc_release(c->proto);
      break;
    }
    case K_NATIVECLOSURE:
      free(((SQNativeClosure*)o)->typecheck);
      break;
    case K_GENERATOR: {
      SQGenerator* g = (SQGenerator*)o;
      g->stack.free_storage();
      g->traps.free_storage();
      break;
    }
    case K_INSTANCE: {
      SQInstance* i = (SQInstance*)o;
      if (SQClass* c = i->klass) {
        i->klass = nullptr;
        rc_release(c);
      }
      break;
    }
    case K_THREAD:
      vm_free_storage((SQVM*)o);
      break;
    default:
      break;
  }
  free(o);
}

void obj_destroy(SQRefCounted* p) {
  if (SQWeakRef* w = p->weakref) {
    w->target = mk_null();
    p->weakref = nullptr;
  }
  switch (p->kind) {
    case K_STRING:
      str_destroy((SQString*)p);
      return;
    case K_FUNCPROTO:
      proto_destroy((SQFunctionProto*)p);
      return;
    case K_WEAKREF: {
      SQWeakRef* w = (SQWeakRef*)p;
      if (is_rc(w->target)) w->target._unVal.pRefCounted->weakref = nullptr;
      free(w);
      return;
    }
    default:
      break;
  }
  // Collectables are destroyed one at a time from a queue, so releasing a long
  // chain of objects never recurses deeply.
  SQSharedState* ss = p->ss;
  SQCollectable* c = (SQCollectable*)p;
  gc_unlink(c);
  c->gc_next = (SQCollectable*)ss->pending;
  ss->pending = c;
  if (ss->destroying) return;
  ss->destroying = true;
  while (ss->pending) {
    SQCollectable* o = (SQCollectable*)ss->pending;
    ss->pending = o->gc_next;
    o->refs = 1;  // keep it alive while its references are dropped
    obj_run_hook(o);
    obj_clear_refs(o);
    collectable_free(o);
  }
  ss->destroying = false;
}

const char* type_name(SQObjectType t) {
  switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA: return "userdata";
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: return "function";
    case OT_GENERATOR: return "generator";
    case OT_USERPOINTER: return "userpointer";
    case OT_THREAD: return "thread";
    case OT_FUNCPROTO: return "function";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
  }
  return "unknown";
}
