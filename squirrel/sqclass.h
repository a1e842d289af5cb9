// Classes, instances, user data and weak references.
#pragma once
#include "sqfunction.h"
#include "sqtable.h"

// ---- classes ----
enum SQMetaMethod {
  MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_UNM, MT_MODULO, MT_SET, MT_GET, MT_TYPEOF, MT_NEXTI,
  MT_CMP, MT_CALL, MT_CLONED, MT_NEWSLOT, MT_DELSLOT, MT_TOSTRING, MT_NEWMEMBER, MT_INHERITED,
  MT_LAST
};

struct SQClassMember {
  SQObject val;
  SQObject attrs;
};
// A member index stored in SQClass::members: its kind in the high bits.
constexpr SQInteger MEMBER_FIELD = 0x02000000;
constexpr SQInteger MEMBER_METHOD = 0x01000000;
constexpr SQInteger MEMBER_INDEX = 0x00FFFFFF;

struct SQClass : SQCollectable {
  SQClass* base;
  SQTable* members;
  SQVec<SQClassMember> fields;   // default values of instance fields
  SQVec<SQClassMember> methods;  // methods and static members
  SQObject metamethods[MT_LAST];
  SQObject attributes;
  SQInteger constructor;  // method index or -1
  SQUserPointer typetag;
  SQRELEASEHOOK hook;
  SQInteger udsize;
  bool locked;
};
SQClass* class_new(SQSharedState* ss, SQClass* base);
// Adds or replaces a member. Fails (false) when a field is added to a class that has instances.
bool class_newslot(SQClass* c, const SQObject& key, const SQObject& val, bool isstatic);
bool class_get(SQClass* c, const SQObject& key, SQObject& out);

struct SQInstance : SQCollectable {
  SQClass* klass;
  SQUserPointer up;
  SQRELEASEHOOK hook;
  uint32_t nvalues;
  uint32_t spare;
  SQObject values[1];
};
SQInstance* instance_new(SQSharedState* ss, SQClass* c);
bool instance_get(SQInstance* i, const SQObject& key, SQObject& out);
bool instance_instanceof(SQInstance* i, SQClass* c);

struct SQUserData : SQDelegable {
  SQInteger size;
  SQRELEASEHOOK hook;
  SQUserPointer typetag;
  uint64_t pad;
  alignas(16) unsigned char data[1];
};
SQUserData* userdata_new(SQSharedState* ss, SQUnsignedInteger size);

struct SQWeakRef : SQRefCounted {
  SQObject target;   // not counted
};
SQObject obj_weakref(SQSharedState* ss, const SQObject& o);   // returns value without a taken ref

// The value a container slot yields: weak references read through.
inline const SQObject& realval(const SQObject& o) {
  return o._type == OT_WEAKREF ? o._unVal.pWeakRef->target : o;
}
