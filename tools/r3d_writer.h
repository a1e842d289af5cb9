// Writes ".r3d" mesh files (the layout render/mesh.h reads), for the mesh
// tool and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct R3dElement {
  uint16_t offset;
  uint8_t stream, type, usage, usage_index;
};

struct R3dMeshDesc {
  std::string shader;
  std::string class_name;
  std::vector<std::string> textures;
  int num_entries = 0;  // entries written as zero bytes
  float floats[4] = {0, 0, 0, 0};
  std::vector<R3dElement> elements;
  uint32_t stride = 0;
  std::vector<uint8_t> vertices;   // stride * vertex count bytes
  std::vector<uint16_t> indices;   // three per triangle
};

// The whole file: version, payload size, payload.
std::vector<uint8_t> build_r3d(const R3dMeshDesc& mesh);
bool write_r3d_file(const char* path, const std::vector<uint8_t>& file);
