// Internal object model of the interpreter, one header per kind of object:
//   sqvalue.h     values, reference counting, heap object headers
//   sqstring.h    strings
//   sqtable.h     tables
//   sqarray.h     arrays
//   sqfunction.h  function prototypes, closures, native closures, outers
//   sqclass.h     classes, instances, user data, weak references
//   sqthread.h    threads (the VM structure) and generators
//   sqstate.h     the shared state
#pragma once
#include "sqvalue.h"
#include "sqstring.h"
#include "sqtable.h"
#include "sqarray.h"
#include "sqfunction.h"
#include "sqclass.h"
#include "sqthread.h"
#include "sqstate.h"
