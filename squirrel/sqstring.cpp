// Strings: hashing, the intern table, creation and destruction.
#include "sqobject.h"
#include <cstdlib>

// ---- strings ----
SQHash str_hash(const char* s, SQInteger len) {
  uint32_t h = 2166136261u ^ (uint32_t)len;
  if (len <= 48) {
    for (SQInteger i = 0; i < len; i++) h = (h ^ (uint8_t)s[i]) * 16777619u;
  } else {
    // Long strings: the first and last 16 bytes and 32 samples in between.
    for (int i = 0; i < 16; i++) h = (h ^ (uint8_t)s[i]) * 16777619u;
    SQInteger step = (len - 32) / 32 + 1;
    for (SQInteger i = 16; i < len - 16; i += step) h = (h ^ (uint8_t)s[i]) * 16777619u;
    for (SQInteger i = len - 16; i < len; i++) h = (h ^ (uint8_t)s[i]) * 16777619u;
  }
  return h;
}

static void strtab_resize(SQSharedState* ss, uint32_t ncap) {
  SQString** nt = (SQString**)sq_alloc_obj(sizeof(SQString*) * ncap);
  for (uint32_t i = 0; i < ss->strcap; i++) {
    SQString* s = ss->strtab[i];
    while (s) {
      SQString* next = s->hnext;
      uint32_t b = s->hash & (ncap - 1);
      s->hnext = nt[b];
      nt[b] = s;
      s = next;
    }
  }
  free(ss->strtab);
  ss->strtab = nt;
  ss->strcap = ncap;
}

SQString* str_alloc(SQSharedState* ss, SQInteger len) {
  SQString* s = (SQString*)malloc(sizeof(SQString) + len);
  if (!s) sq_out_of_memory();
  rc_init(s, ss, K_STRING);
  s->len = len;
  s->val[len] = 0;
  return s;
}

// Interns a freshly built string: returns an equal existing one (freeing s) or s.
SQString* str_intern(SQSharedState* ss, SQString* s) {
  SQHash h = str_hash(s->val, s->len);
  uint32_t b = h & (ss->strcap - 1);
  for (SQString* o = ss->strtab[b]; o; o = o->hnext) {
    if (o->hash == h && o->len == s->len && memcmp(o->val, s->val, s->len) == 0) {
      free(s);
      return o;
    }
  }
  s->hash = h;
  s->hnext = ss->strtab[b];
  ss->strtab[b] = s;
  if (++ss->strcount > ss->strcap) strtab_resize(ss, ss->strcap * 2);
  return s;
}

SQString* str_new(SQSharedState* ss, const char* str, SQInteger len) {
  if (len < 0) len = (SQInteger)strlen(str);
  SQHash h = str_hash(str, len);
  uint32_t b = h & (ss->strcap - 1);
  for (SQString* o = ss->strtab[b]; o; o = o->hnext)
    if (o->hash == h && o->len == len && memcmp(o->val, str, len) == 0) return o;
  SQString* s = str_alloc(ss, len);
  memcpy(s->val, str, len);
  s->hash = h;
  s->hnext = ss->strtab[b];
  ss->strtab[b] = s;
  if (++ss->strcount > ss->strcap) strtab_resize(ss, ss->strcap * 2);
  return s;
}

SQString* str_concat(SQSharedState* ss, const char* a, SQInteger la, const char* b, SQInteger lb) {
  SQString* s = str_alloc(ss, la + lb);
  memcpy(s->val, a, la);
  memcpy(s->val + la, b, lb);
  return str_intern(ss, s);
}

SQObject mk_str(SQSharedState* ss, const char* s) { return mk_str(str_new(ss, s, -1)); }

void str_destroy(SQString* s) {
  SQSharedState* ss = s->ss;
  SQString** pp = &ss->strtab[s->hash & (ss->strcap - 1)];
  while (*pp != s) pp = &(*pp)->hnext;
  *pp = s->hnext;
  ss->strcount--;
  free(s);
}
