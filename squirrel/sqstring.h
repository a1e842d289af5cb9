// Strings: interned, immutable, hashed once.
#pragma once
#include "sqvalue.h"

// ---- strings ----
struct SQString : SQRefCounted {
  SQString* hnext;  // chain in the intern table
  SQHash hash;
  SQInteger len;
  char val[1];
};
inline const char* str_chars(const SQObject& o) { return o._unVal.pString->val; }

SQString* str_new(SQSharedState* ss, const char* s, SQInteger len);  // interned; refs 0
SQString* str_concat(SQSharedState* ss, const char* a, SQInteger la, const char* b, SQInteger lb);
// A string of len bytes to fill in, then str_intern() it (which may return another, equal one).
SQString* str_alloc(SQSharedState* ss, SQInteger len);
SQString* str_intern(SQSharedState* ss, SQString* s);
inline SQObject mk_str(SQString* s) { return mk_obj(OT_STRING, s); }
SQObject mk_str(SQSharedState* ss, const char* s);   // returns a value with refs not taken
SQHash str_hash(const char* s, SQInteger len);
void str_destroy(SQString* s);  // frees the string and drops it from the intern table
