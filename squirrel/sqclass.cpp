// Classes, instances, user data and weak references.
#include "sqobject.h"
#include "sqvm.h"
#include <cstdlib>

// ---- classes ----
SQClass* class_new(SQSharedState* ss, SQClass* base) {
  SQClass* c = (SQClass*)sq_alloc_obj(sizeof(SQClass));
  gc_link(ss, c, K_CLASS);
  c->constructor = -1;
  c->attributes = mk_null();
  for (int i = 0; i < MT_LAST; i++) c->metamethods[i] = mk_null();
  if (base) {
    c->base = base;
    rc_addref(base);
    c->members = table_clone(base->members);
    rc_addref(c->members);
    c->fields.reserve(base->fields.size);
    for (uint32_t i = 0; i < base->fields.size; i++) {
      SQClassMember m = base->fields[i];
      obj_addref(m.val);
      obj_addref(m.attrs);
      c->fields.push(m);
    }
    c->methods.reserve(base->methods.size);
    for (uint32_t i = 0; i < base->methods.size; i++) {
      SQClassMember m = base->methods[i];
      obj_addref(m.val);
      obj_addref(m.attrs);
      c->methods.push(m);
    }
    for (int i = 0; i < MT_LAST; i++) obj_set(c->metamethods[i], base->metamethods[i]);
    c->constructor = base->constructor;
    c->udsize = base->udsize;
    c->hook = base->hook;
  } else {
    c->members = table_new(ss, 0);
    rc_addref(c->members);
  }
  return c;
}

static int metamethod_index(SQSharedState* ss, const SQObject& key) {
  if (key._type != OT_STRING || key._unVal.pString->val[0] != '_') return -1;
  for (int i = 0; i < MT_LAST; i++)
    if (obj_same(ss->metanames[i], key)) return i;
  return -1;
}

bool class_newslot(SQClass* c, const SQObject& key, const SQObject& val, bool isstatic) {
  SQSharedState* ss = c->ss;
  SQObject* slot = table_find(c->members, key);
  bool method = isstatic || val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE;
  if (method) {
    SQInteger idx;
    if (slot && (slot->_unVal.nInteger & MEMBER_METHOD)) {
      idx = slot->_unVal.nInteger & MEMBER_INDEX;
      obj_set(c->methods[idx].val, val);
    } else {
      if (slot && c->locked) return false;
      idx = (SQInteger)c->methods.size;
      SQClassMember m = {val, mk_null()};
      obj_addref(val);
      c->methods.push(m);
      table_set(c->members, key, mk_int(MEMBER_METHOD | idx));
    }
    if (val._type == OT_CLOSURE && c->base) {
      SQClosure* cl = val._unVal.pClosure;
      if (cl->base != c->base) {
        rc_addref(c->base);
        if (cl->base) rc_release(cl->base);
        cl->base = c->base;
      }
    }
    if (obj_same(key, ss->constructorname)) c->constructor = idx;
    int mt = metamethod_index(ss, key);
    if (mt >= 0) obj_set(c->metamethods[mt], val);
    return true;
  }
  if (slot && (slot->_unVal.nInteger & MEMBER_FIELD)) {
    obj_set(c->fields[slot->_unVal.nInteger & MEMBER_INDEX].val, val);
    return true;
  }
  if (c->locked) return false;
  SQInteger idx = (SQInteger)c->fields.size;
  SQClassMember m = {val, mk_null()};
  obj_addref(val);
  c->fields.push(m);
  table_set(c->members, key, mk_int(MEMBER_FIELD | idx));
  return true;
}

bool class_get(SQClass* c, const SQObject& key, SQObject& out) {
  SQObject* slot = table_find(c->members, key);
  if (!slot) return false;
  SQInteger m = slot->_unVal.nInteger;
  out = realval((m & MEMBER_FIELD) ? c->fields[m & MEMBER_INDEX].val : c->methods[m & MEMBER_INDEX].val);
  return true;
}

SQInstance* instance_new(SQSharedState* ss, SQClass* c) {
  uint32_t n = c->fields.size;
  size_t size = sizeof(SQInstance) + sizeof(SQObject) * (n ? n - 1 : 0);
  size_t udoff = (size + 15) & ~(size_t)15;
  SQInstance* i = (SQInstance*)sq_alloc_obj(udoff + (size_t)c->udsize);
  gc_link(ss, i, K_INSTANCE);
  c->locked = true;
  i->klass = c;
  rc_addref(c);
  i->nvalues = n;
  for (uint32_t k = 0; k < n; k++) {
    i->values[k] = c->fields[k].val;
    obj_addref(i->values[k]);
  }
  if (c->udsize) i->up = (char*)i + udoff;
  i->hook = c->hook;
  return i;
}

bool instance_get(SQInstance* i, const SQObject& key, SQObject& out) {
  SQObject* slot = table_find(i->klass->members, key);
  if (!slot) return false;
  SQInteger m = slot->_unVal.nInteger;
  out = realval((m & MEMBER_FIELD) ? i->values[m & MEMBER_INDEX] : i->klass->methods[m & MEMBER_INDEX].val);
  return true;
}

bool instance_instanceof(SQInstance* i, SQClass* c) {
  for (SQClass* k = i->klass; k; k = k->base)
    if (k == c) return true;
  return false;
}

SQUserData* userdata_new(SQSharedState* ss, SQUnsignedInteger size) {
  SQUserData* u = (SQUserData*)sq_alloc_obj(sizeof(SQUserData) + size);
  gc_link(ss, u, K_USERDATA);
  u->size = (SQInteger)size;
  return u;
}

SQObject obj_weakref(SQSharedState* ss, const SQObject& o) {
  if (!is_rc(o)) return o;
  SQRefCounted* r = o._unVal.pRefCounted;
  if (!r->weakref) {
    SQWeakRef* w = (SQWeakRef*)sq_alloc_obj(sizeof(SQWeakRef));
    rc_init(w, ss, K_WEAKREF);
    w->target = o;
    r->weakref = w;
  }
  return mk_obj(OT_WEAKREF, r->weakref);
}
