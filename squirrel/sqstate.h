// The state shared by every thread of one interpreter: interned strings,
// the list of collectable objects, default delegates, metamethod names.
#pragma once
#include "sqthread.h"

// ---- shared state ----
struct SQSharedState {
  SQString** strtab;
  uint32_t strcap;
  uint32_t strcount;
  SQCollectable gc_head;          // sentinel of the circular list of collectables
  SQObject registry;
  SQObject consttable;
  SQObject metanames[MT_LAST];
  SQObject constructorname;
  SQObject dd_table, dd_array, dd_string, dd_number, dd_closure, dd_generator, dd_thread,
      dd_class, dd_instance, dd_weakref;
  SQFUNCTION array_append_native;  // the arrays' append/push, which calls may run inline
  SQCOMPILERERROR compilererror;
  SQPRINTFUNCTION printfn;
  SQPRINTFUNCTION errorfn;
  bool debuginfo;
  bool notifyall;
  bool closing;
  char* scratch;
  SQInteger scratchsize;
  SQRefCounted* pending;          // objects waiting to be destroyed (iterative release)
  bool destroying;
  int32_t nested;                  // interpreter re-entries across all threads
  SQObject hostrefs;               // table: object -> count of sq_addref
  SQVM* rootvm;
};

void gc_link(SQSharedState* ss, SQCollectable* o, SQKind kind);
void* sq_alloc_obj(size_t size);

const char* type_name(SQObjectType t);
SQObjectType kind_type(uint8_t kind);
