// debug and fatal over the standard streams and the installed log sink.
#include "lib/check.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static const LogSink* log_sink = nullptr;

void set_log_sink(const LogSink* sink) { log_sink = sink; }

void vdebug(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  vfprintf(stdout, fmt, args);
  if (log_sink && log_sink->write) log_sink->write(fmt, copy);
  va_end(copy);
}

void debug(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  vdebug(fmt, a);
  va_end(a);
  fputc('\n', stdout);
  fflush(stdout);
  if (log_sink && log_sink->end_line) log_sink->end_line();
}

void debug_(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  vdebug(fmt, a);
  va_end(a);
}

void fatal(const char* fmt, ...) {
  static bool in_fatal = false;
  va_list a;
  va_start(a, fmt);
  fputs("\n\n", stderr);
  vfprintf(stderr, fmt, a);
  va_end(a);
  fputc('\n', stderr);
  fflush(stdout);
  fflush(stderr);
  if (log_sink && log_sink->flush) log_sink->flush();
  // A fatal error during the handling of another: its message is out; stop.
  if (in_fatal) _exit(100);
  in_fatal = true;

  char msg[4096];
  va_start(a, fmt);
  vsnprintf(msg, sizeof(msg), fmt, a);
  va_end(a);
  if (log_sink && log_sink->fatal_report) log_sink->fatal_report(msg);
  if (log_sink && log_sink->fatal_shutdown) log_sink->fatal_shutdown();
  exit(100);
}
