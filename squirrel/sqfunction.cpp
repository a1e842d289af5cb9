// Function prototypes, closures, native closures.
#include "sqobject.h"
#include <cstdlib>

// ---- functions ----
SQFunctionProto* proto_new(SQSharedState* ss) {
  SQFunctionProto* p = (SQFunctionProto*)sq_alloc_obj(sizeof(SQFunctionProto));
  rc_init(p, ss, K_FUNCPROTO);
  return p;
}

void proto_destroy(SQFunctionProto* p) {
  for (uint32_t i = 0; i < p->nliterals; i++) obj_release(p->literals[i]);
  for (uint32_t i = 0; i < p->nfunctions; i++) rc_release(p->functions[i]);
  for (uint32_t i = 0; i < p->nouters; i++)
    if (p->outers[i].name) rc_release(p->outers[i].name);
  for (uint32_t i = 0; i < p->nlocals; i++)
    if (p->locals[i].name) rc_release(p->locals[i].name);
  if (p->name) rc_release(p->name);
  if (p->source) rc_release(p->source);
  free(p->code);
  free(p->literals);
  free(p->functions);
  free(p->outers);
  free(p->locals);
  free(p->lines);
  free(p);
}

SQClosure* closure_new(SQSharedState* ss, SQFunctionProto* p) {
  size_t n = p->nouters ? p->nouters : 1;
  SQClosure* c = (SQClosure*)sq_alloc_obj(sizeof(SQClosure) + sizeof(SQOuter*) * (n - 1));
  gc_link(ss, c, K_CLOSURE);
  c->proto = p;
  rc_addref(p);
  c->env = mk_null();
  if (p->ndefaults) {
    c->defaults = (SQObject*)sq_alloc_obj(sizeof(SQObject) * p->ndefaults);
    for (uint32_t i = 0; i < p->ndefaults; i++) c->defaults[i] = mk_null();
  }
  return c;
}

SQNativeClosure* nclosure_new(SQSharedState* ss, SQFUNCTION fn, uint32_t nouters) {
  size_t n = nouters ? nouters : 1;
  SQNativeClosure* c =
      (SQNativeClosure*)sq_alloc_obj(sizeof(SQNativeClosure) + sizeof(SQObject) * (n - 1));
  gc_link(ss, c, K_NATIVECLOSURE);
  c->fn = fn;
  c->nouters = nouters;
  c->env = mk_null();
  for (uint32_t i = 0; i < n; i++) c->outers[i] = mk_null();
  return c;
}
