// Logging entry points and the internal check used by every folder.
//
// debug and fatal are defined here, at the bottom of the tree, so that every
// folder can report through them. On their own they write to standard output
// and standard error; the log (base/log.h) installs a sink at start-up that
// adds the log file, the error box and the shutdown sequence.
#pragma once
#include <cstdarg>

#define QV_PRINTF(a, b) __attribute__((format(printf, a, b)))

// Formats a line to standard output and the log, then a line end; flushes both.
void debug(const char* fmt, ...) QV_PRINTF(1, 2);
// As debug, without the line end and without flushing.
void debug_(const char* fmt, ...) QV_PRINTF(1, 2);
// The writer under both.
void vdebug(const char* fmt, va_list args);
// Reports the message (stderr, then the sink: log, message box), runs the
// sink's shutdown and exits with 100. A fatal error raised while another is
// being handled only writes its message to stderr and exits with 100.
[[noreturn]] void fatal(const char* fmt, ...) QV_PRINTF(1, 2);

// Where log text goes besides standard output, and what a fatal error does
// besides printing. Every member may be null.
struct LogSink {
  void (*write)(const char* fmt, va_list args);  // a piece of a log line
  void (*end_line)();                              // after debug's line: line end and flush
  void (*flush)();                                 // before a fatal error's report
  void (*fatal_report)(const char* message);       // error box and log line
  void (*fatal_shutdown)();                        // closes the running systems
};
// Installs the sink (null: standard streams only). The sink must outlive its use.
void set_log_sink(const LogSink* sink);

// Internal check: a violated condition is a program fault and stops the game.
// File names are relative to the source tree (see -fmacro-prefix-map).
#define ASSERT(cond)                                                              \
  ((cond) ? (void)0 : fatal("%s(%d): failed ASSERT(%s)", __FILE__, __LINE__, #cond))
