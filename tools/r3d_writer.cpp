#include "tools/r3d_writer.h"
#include <cstdio>
#include <cstring>

static void put_u8(std::vector<uint8_t>& out, unsigned v) { out.push_back((uint8_t)v); }
static void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
static void put_string(std::vector<uint8_t>& out, const std::string& s) {
  put_u8(out, (unsigned)s.size());
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

std::vector<uint8_t> build_r3d(const R3dMeshDesc& m) {
  std::vector<uint8_t> payload;
  put_string(payload, m.shader);
  put_string(payload, m.class_name);
  put_u8(payload, (unsigned)m.textures.size());
  for (const std::string& t : m.textures) put_string(payload, t);
  put_u8(payload, (unsigned)m.num_entries);
  payload.insert(payload.end(), (size_t)m.num_entries * 16, 0);
  for (float f : m.floats) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put_u32(payload, bits);
  }
  put_u8(payload, (unsigned)m.elements.size());
  for (const R3dElement& e : m.elements) {
    put_u8(payload, e.offset & 255);
    put_u8(payload, e.offset >> 8);
    put_u8(payload, e.stream);
    put_u8(payload, e.type);
    put_u8(payload, e.usage);
    put_u8(payload, e.usage_index);
  }
  uint32_t num_vertices = m.stride ? (uint32_t)(m.vertices.size() / m.stride) : 0;
  put_u32(payload, m.stride);
  put_u32(payload, num_vertices);
  put_u32(payload, (uint32_t)(m.indices.size() / 3));
  payload.insert(payload.end(), m.vertices.begin(), m.vertices.end());
  for (uint16_t i : m.indices) {
    put_u8(payload, i & 255);
    put_u8(payload, i >> 8);
  }
  std::vector<uint8_t> file;
  put_u32(file, 0x14030200u);
  put_u32(file, (uint32_t)payload.size());
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

bool write_r3d_file(const char* path, const std::vector<uint8_t>& file) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  return fclose(f) == 0 && ok;
}
