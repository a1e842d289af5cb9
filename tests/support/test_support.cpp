#include "tests/support/test_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  char* p = mkdtemp(templ.data());
  if (!p) {
    perror("mkdtemp");
    abort();
  }
  path = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

bool write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  f.write(data.data(), (std::streamsize)data.size());
  return (bool)f;
}

const char* test_folder(const char* var) {
  const char* v = getenv(var);
  if (v && *v) return v;
  static const struct {
    const char* var;
    const char* folder;
  } build_folders[] = {
      {"QV_SOURCE_DIR", QV_BUILD_SOURCE_DIR},
      {"QV_GAME_DIR", QV_BUILD_GAME_DIR},
      {"QV_TEST_MODULES", QV_BUILD_TEST_MODULES},
  };
  for (const auto& f : build_folders)
    if (strcmp(f.var, var) == 0) return f.folder;
  fprintf(stderr, "test_folder: unknown folder variable %s\n", var);
  abort();
}
