// Meshes: the ".r3d" file reader and the reference-counted mesh cache.
//
// File: version word 0x14030200, payload size N, then N payload bytes:
// shader name, class name (strings: length byte L, L characters, a zero),
// texture count and names, entry count and 16-byte entries, four floats,
// vertex element count and 6-byte elements, stride, vertex count, triangle
// count, the vertices and the 16-bit indices of a triangle list. All values
// little-endian. The reader checks every count and string against the payload.
#pragma once
#include <cstdint>
#include "lib/dynArray.h"
#include "lib/strings.h"
#include "platform/paths.h"
#include "render/d3d_render.h"

constexpr uint32_t MESH_FILE_VERSION = 0x14030200u;
constexpr int MESH_MAX_TEXTURE_NAME = 63;
constexpr int MESH_MAX_VERTICES = 65535;  // vertex and triangle counts share one packed draw argument
constexpr int MESH_MAX_TRIANGLES = 65535;
constexpr int64_t MESH_MAX_FILE_BYTES = 64 << 20;

struct MeshEntry {
  uint8_t bytes[16];  // kept as read; the host does not use them
};

struct Mesh {
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  int stride = 0;
  int num_vertices = 0;
  int num_triangles = 0;
  DynArray<vsd> decl;  // stream 0 elements, no end element
  TempString<256> shader_name;
  TempString<256> class_name;
  DynArray<TempString<64>> textures;
  PathString path;
  DynArray<MeshEntry> entries;
  float floats[4] = {0, 0, 0, 0};
  // A sphere around every vertex position (mesh space): the middle of their
  // bounding box and the largest distance from it, for culling instances
  // before they are queued. A mesh without a float position element gets
  // bound_radius < 0: unknown, never culled.
  float bound_center[3] = {0, 0, 0};
  float bound_radius = -1;
  int refs = 0;
};

// Where parsing stopped and why. offset is the file offset of the field that
// failed, or -1 when no place in the file is to blame.
struct MeshError {
  TempString<256> reason;
  int offset = -1;
};

// What the payload holds besides the fields of Mesh: the vertex and index
// bytes, pointing into the payload.
struct MeshPayloadData {
  const uint8_t* vertices = nullptr;
  const uint8_t* indices = nullptr;
};

// Parses a whole file held in memory (header and payload) into the CPU-side
// fields of out; no GPU work. False with err filled on any fault.
bool parse_mesh_file(const uint8_t* data, int64_t size, Mesh& out, MeshPayloadData& payload, MeshError& err);

// The cache. get_mesh takes the name through make_full_path.
Mesh* get_mesh(const char* name, bool must_load);
void release_mesh(Mesh* mesh);
void free_all_meshes();
int mesh_cache_count();
