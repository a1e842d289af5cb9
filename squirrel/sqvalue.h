// Values of the interpreter and the headers every heap object starts with.
//
// A value is an SQObject: a 4-byte type and an 8-byte payload. Integers and
// floats keep their upper 32 payload bits zero, so two values are the same
// table key exactly when type and raw payload are equal.
//
// Heap objects are reference counted. Objects that can be part of a cycle
// (containers, closures, classes...) are also linked into one list in the
// shared state, which the cycle collector (sqgc.cpp) walks.
#pragma once
#include "squirrel.h"
#include <cstdint>
#include <cstring>
#include <new>

struct SQSharedState;
struct SQOuter;

// Internal kinds of heap object (stored in each header).
enum SQKind : uint8_t {
  K_STRING, K_TABLE, K_ARRAY, K_USERDATA, K_CLOSURE, K_NATIVECLOSURE, K_GENERATOR,
  K_THREAD, K_FUNCPROTO, K_CLASS, K_INSTANCE, K_WEAKREF, K_OUTER
};

struct SQRefCounted {
  uint32_t refs;
  uint8_t kind;
  uint8_t gcflags;
  uint16_t spare;
  SQWeakRef* weakref;   // the one weak reference object pointing here, if any
  SQSharedState* ss;
};

// Objects that may take part in reference cycles.
struct SQCollectable : SQRefCounted {
  SQCollectable* gc_prev;
  SQCollectable* gc_next;
  int32_t gc_count;     // scratch for the cycle collector
  uint32_t gc_spare;
};

struct SQDelegable : SQCollectable {
  SQTable* delegate;
};

// Shared by the files that create objects.
[[noreturn]] void sq_out_of_memory();                 // an ordinary allocation failed
void rc_init(SQRefCounted* o, SQSharedState* ss, SQKind kind);
struct SQCollectable;
void gc_unlink(SQCollectable* o);

// ---- values ----
inline bool is_rc(const SQObject& o) { return (o._type & SQOBJECT_REF_COUNTED) != 0; }
inline SQRefCounted* rc_of(const SQObject& o) { return o._unVal.pRefCounted; }

void obj_destroy(SQRefCounted* p);   // the reference count reached zero

inline void rc_addref(SQRefCounted* p) { p->refs++; }
inline void rc_release(SQRefCounted* p) {
  if (--p->refs == 0) obj_destroy(p);
}
inline void obj_addref(const SQObject& o) {
  if (is_rc(o)) o._unVal.pRefCounted->refs++;
}
inline void obj_release(const SQObject& o) {
  if (is_rc(o) && --o._unVal.pRefCounted->refs == 0) obj_destroy(o._unVal.pRefCounted);
}

inline SQObject mk_null() {
  SQObject o;
  o._type = OT_NULL;
  o._unVal.raw = 0;
  return o;
}
inline SQObject mk_int(SQInteger n) {
  SQObject o;
  o._type = OT_INTEGER;
  o._unVal.raw = (uint32_t)n;
  return o;
}
inline SQObject mk_float(SQFloat f) {
  SQObject o;
  o._type = OT_FLOAT;
  o._unVal.raw = 0;
  o._unVal.fFloat = f;
  return o;
}
inline SQObject mk_bool(bool b) {
  SQObject o;
  o._type = OT_BOOL;
  o._unVal.raw = b ? 1 : 0;
  return o;
}
inline SQObject mk_userpointer(SQUserPointer p) {
  SQObject o;
  o._type = OT_USERPOINTER;
  o._unVal.raw = 0;
  o._unVal.pUserPointer = p;
  return o;
}
inline SQObject mk_obj(SQObjectType t, void* p) {
  SQObject o;
  o._type = t;
  o._unVal.raw = (SQRawObjectVal)(uintptr_t)p;
  return o;
}

// Values are read and written field by field (4-byte type, 8-byte payload),
// never as one 16-byte block: mixing the two widths defeats the processor's
// store-to-load forwarding in the instruction loop.
inline void obj_copy(SQObject& dst, const SQObject& src) {
  SQObjectType t = src._type;
  SQRawObjectVal r = src._unVal.raw;
  dst._type = t;
  dst._unVal.raw = r;
}

// dst = src, keeping reference counts.
inline void obj_set(SQObject& dst, const SQObject& src) {
  SQObjectType t = src._type;
  SQRawObjectVal r = src._unVal.raw;
  if (t & SQOBJECT_REF_COUNTED) ((SQRefCounted*)(uintptr_t)r)->refs++;
  SQObjectType ot = dst._type;
  SQRefCounted* op = dst._unVal.pRefCounted;
  dst._type = t;
  dst._unVal.raw = r;
  if ((ot & SQOBJECT_REF_COUNTED) && --op->refs == 0) obj_destroy(op);
}
// Stores a value that holds no reference, releasing what dst held. The old
// payload is read only when it is a reference: a number overwriting a
// number (most arithmetic) reads nothing but the old type.
inline void obj_store_plain(SQObject& dst, SQObjectType t, SQRawObjectVal r) {
  if (dst._type & SQOBJECT_REF_COUNTED) {
    SQRefCounted* op = dst._unVal.pRefCounted;
    dst._type = t;
    dst._unVal.raw = r;
    if (--op->refs == 0) obj_destroy(op);
    return;
  }
  dst._type = t;
  dst._unVal.raw = r;
}
inline void obj_setnull(SQObject& dst) { obj_store_plain(dst, OT_NULL, 0); }
inline void obj_setint(SQObject& dst, SQInteger n) { obj_store_plain(dst, OT_INTEGER, (uint32_t)n); }
// The float and its zero upper half go out as one 8-byte store straight from
// the floating-point register: moving the bits through an integer register
// first would add that transfer between each float result and the next
// instruction reading it, the chain that float arithmetic waits on.
typedef SQFloat SQFloatPair __attribute__((vector_size(2 * sizeof(SQFloat))));
static_assert(sizeof(SQFloatPair) == sizeof(SQRawObjectVal), "a float is half a payload");
inline void obj_setfloat(SQObject& dst, SQFloat f) {
  SQFloatPair payload = {f, 0.0f};
  if (dst._type & SQOBJECT_REF_COUNTED) {
    SQRefCounted* op = dst._unVal.pRefCounted;
    dst._type = OT_FLOAT;
    memcpy(&dst._unVal.raw, &payload, sizeof payload);
    if (--op->refs == 0) obj_destroy(op);
    return;
  }
  dst._type = OT_FLOAT;
  memcpy(&dst._unVal.raw, &payload, sizeof payload);
}
inline void obj_setbool(SQObject& dst, bool b) { obj_store_plain(dst, OT_BOOL, b ? 1 : 0); }
// dst takes over the reference held by src (src's count is not touched).
inline void obj_assign_owned(SQObject& dst, const SQObject& src) {
  obj_store_plain(dst, src._type, src._unVal.raw);
}

inline bool obj_same(const SQObject& a, const SQObject& b) {
  return a._type == b._type && a._unVal.raw == b._unVal.raw;
}
inline bool obj_truthy(const SQObject& o) {
  if (o._type & SQOBJECT_CANBEFALSE) {
    if (o._type == OT_FLOAT) return o._unVal.fFloat != 0.0f;
    return (uint32_t)o._unVal.raw != 0;
  }
  return true;
}

// ---- a small growable array of trivially copyable items ----
void* sq_vec_grow(void* data, uint32_t& cap, uint32_t need, size_t item);
// Asks for huge pages on a large container block (see sqobject.cpp).
void sq_advise_large_block(void* p, size_t bytes);
template <class T>
struct SQVec {
  T* data = nullptr;
  uint32_t size = 0;
  uint32_t cap = 0;
  void push(const T& v) {
    if (size == cap) data = (T*)sq_vec_grow(data, cap, size + 1, sizeof(T));
    data[size++] = v;
  }
  void reserve(uint32_t n) {
    if (n > cap) data = (T*)sq_vec_grow(data, cap, n, sizeof(T));
  }
  void free_storage() {
    if (data) sq_free(data, cap * sizeof(T));
    data = nullptr;
    size = cap = 0;
  }
  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }
  T& back() { return data[size - 1]; }
};
