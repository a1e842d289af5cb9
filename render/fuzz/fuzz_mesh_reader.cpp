// libFuzzer target over the ".r3d" mesh reader: every input is parsed from an
// exactly sized buffer, and whatever parses has its vertex and index bytes
// read back in full, checking that every index names a vertex.
#include <cstdint>
#include <cstdlib>
#include "render/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Mesh mesh;
  MeshPayloadData payload;
  MeshError err;
  if (!parse_mesh_file(data, (int64_t)size, mesh, payload, err)) {
    if (err.reason.empty()) abort();  // a refusal always says why
    return 0;
  }
  unsigned sum = 0;
  for (int i = 0; i < mesh.stride * mesh.num_vertices; i++) sum += payload.vertices[i];
  for (int i = 0; i < mesh.num_triangles * 3; i++) {
    unsigned idx = payload.indices[2 * i] | (payload.indices[2 * i + 1] << 8);
    if (idx >= (unsigned)mesh.num_vertices) abort();
  }
  for (int i = 0; i < mesh.textures.count(); i++) sum += (unsigned)mesh.textures[i].length();
  for (int i = 0; i < mesh.decl.count(); i++)
    if (mesh.decl[i].offset >= mesh.stride) abort();
  volatile unsigned keep = sum;
  (void)keep;
  return 0;
}
