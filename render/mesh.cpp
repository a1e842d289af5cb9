// The ".r3d" mesh reader and the mesh cache.
#include "render/mesh.h"
#include <strings.h>
#include <cmath>
#include <cstring>
#include "lib/check.h"
#include "render/file_data.h"

namespace {

// A cursor over the file's bytes that never moves past the payload's end.
struct MeshCursor {
  const uint8_t* data;
  int64_t pos;
  int64_t end;
  MeshError* err;

  bool fail(int64_t at, const char* why) {
    err->reason.set(why);
    err->offset = (int)at;
    return false;
  }
  bool take(int64_t n, const uint8_t*& out, const char* what) {
    if (n < 0 || n > end - pos) return fail(pos, what);
    out = data + pos;
    pos += n;
    return true;
  }
  bool u8(int& v, const char* what) {
    const uint8_t* p;
    if (!take(1, p, what)) return false;
    v = p[0];
    return true;
  }
  bool u32(uint32_t& v, const char* what) {
    const uint8_t* p;
    if (!take(4, p, what)) return false;
    v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    return true;
  }
  template <int BS>
  bool str(TempString<BS>& s, int max_len, const char* what) {
    int64_t at = pos;
    int len;
    const uint8_t* p;
    if (!u8(len, what) || !take((int64_t)len + 1, p, what)) return fail(at, what);
    if (p[len] != 0) return fail(at, "String is not terminated by a zero byte");
    if ((int64_t)strnlen((const char*)p, len) != len) return fail(at, "String holds a zero byte");
    if (len > max_len) return fail(at, "Name is too long");
    s.set((const char*)p, len);
    return true;
  }
};

int vsd_type_bytes(int type) {
  switch (type) {
    case VSDT_FLOAT1: return 4;
    case VSDT_FLOAT2: return 8;
    case VSDT_FLOAT3: return 12;
    case VSDT_FLOAT4: return 16;
    case VSDT_D3DCOLOR: return 4;
    case VSDT_SHORT2: return 4;
    case VSDT_SHORT4: return 8;
  }
  return 0;
}

// The bounding sphere of the vertex positions (the first float position
// element): the box's middle and the farthest vertex from it. The element
// lies inside the stride (checked by the caller).
void mesh_bounds(const DynArray<vsd>& decl, const uint8_t* vertices, int stride, int num_vertices, float center[3],
                 float& radius) {
  radius = -1;
  int at = -1;
  for (const vsd& e : decl)
    if (e.usage == VSDU_POSITION && e.usageIndex == 0 && (e.type == VSDT_FLOAT3 || e.type == VSDT_FLOAT4)) {
      at = e.offset;
      break;
    }
  if (at < 0 || num_vertices < 1) return;
  auto pos = [&](int i, float p[3]) { memcpy(p, vertices + (size_t)i * stride + at, 12); };
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (int i = 0; i < num_vertices; i++) {
    float p[3];
    pos(i, p);
    for (int k = 0; k < 3; k++) lo[k] = fminf(lo[k], p[k]), hi[k] = fmaxf(hi[k], p[k]);
  }
  for (int k = 0; k < 3; k++) center[k] = (lo[k] + hi[k]) * 0.5f;
  float r2 = 0;
  for (int i = 0; i < num_vertices; i++) {
    float p[3];
    pos(i, p);
    float dx = p[0] - center[0], dy = p[1] - center[1], dz = p[2] - center[2];
    r2 = fmaxf(r2, dx * dx + dy * dy + dz * dz);
  }
  // A position that is not finite leaves nothing to cull by.
  bool finite = std::isfinite(r2) && std::isfinite(center[0]) && std::isfinite(center[1]) && std::isfinite(center[2]);
  radius = finite ? sqrtf(r2) : -1;
  if (!finite) center[0] = center[1] = center[2] = 0;
}

}  // namespace

bool parse_mesh_file(const uint8_t* data, int64_t size, Mesh& out, MeshPayloadData& payload, MeshError& err) {
  MeshCursor c{data, 0, size, &err};
  uint32_t version, n;
  if (!c.u32(version, "File is shorter than its header")) return false;
  if (version != MESH_FILE_VERSION) return c.fail(-1, "Invalid mesh file version");
  if (!c.u32(n, "File is shorter than its header")) return false;
  if ((int64_t)n > size - 8) return c.fail(4, "File is shorter than its payload size");
  c.end = 8 + (int64_t)n;  // nothing past the payload is read

  if (!c.str(out.shader_name, 255, "Shader name runs past the payload")) return false;
  if (!c.str(out.class_name, 255, "Class name runs past the payload")) return false;
  int num_textures;
  if (!c.u8(num_textures, "Texture count runs past the payload")) return false;
  out.textures.clear();
  for (int i = 0; i < num_textures; i++) {
    TempString<64> name;
    if (!c.str(name, MESH_MAX_TEXTURE_NAME, "Texture name runs past the payload")) return false;
    out.textures.push_back(name);
  }
  int num_entries;
  const uint8_t* p;
  if (!c.u8(num_entries, "Entry count runs past the payload")) return false;
  if (!c.take((int64_t)num_entries * 16, p, "Entries run past the payload")) return false;
  out.entries.resize(num_entries);
  if (num_entries) memcpy(out.entries.data(), p, (size_t)num_entries * 16);
  if (!c.take(16, p, "Mesh floats run past the payload")) return false;
  memcpy(out.floats, p, 16);

  int num_elements;
  int64_t elements_at = c.pos + 1;
  if (!c.u8(num_elements, "Element count runs past the payload")) return false;
  if (!c.take((int64_t)num_elements * 6, p, "Vertex elements run past the payload")) return false;
  out.decl.resize(num_elements);
  if (num_elements) memcpy(out.decl.data(), p, (size_t)num_elements * 6);

  uint32_t stride, num_vertices, num_triangles;
  int64_t counts_at = c.pos;
  if (!c.u32(stride, "Stride runs past the payload") || !c.u32(num_vertices, "Vertex count runs past the payload") ||
      !c.u32(num_triangles, "Triangle count runs past the payload"))
    return false;
  if (stride == 0 || stride > 255) return c.fail(counts_at, "Invalid vertex stride");
  if (num_vertices == 0 || num_vertices > (uint32_t)MESH_MAX_VERTICES) return c.fail(counts_at + 4, "Invalid vertex count");
  if (num_triangles == 0 || num_triangles > (uint32_t)MESH_MAX_TRIANGLES)
    return c.fail(counts_at + 8, "Invalid triangle count");
  // Every element lies in stream 0, has a known type and fits in the vertex.
  for (int i = 0; i < num_elements; i++) {
    const vsd& e = out.decl[i];
    int bytes = vsd_type_bytes(e.type);
    if (e.stream != 0 || bytes == 0 || e.offset + bytes > (int)stride)
      return c.fail(elements_at + (int64_t)i * 6, "Invalid vertex element");
  }
  const uint8_t* vertices;
  const uint8_t* indices;
  if (!c.take((int64_t)stride * num_vertices, vertices, "Vertices run past the payload")) return false;
  int64_t indices_at = c.pos;
  if (!c.take((int64_t)num_triangles * 6, indices, "Indices run past the payload")) return false;
  // An index past the vertices would make the draw read outside the buffer.
  for (uint32_t i = 0; i < num_triangles * 3; i++) {
    unsigned idx = indices[i * 2] | (indices[i * 2 + 1] << 8);
    if (idx >= num_vertices) return c.fail(indices_at + i * 2, "Index past the last vertex");
  }
  mesh_bounds(out.decl, vertices, (int)stride, (int)num_vertices, out.bound_center, out.bound_radius);
  out.stride = (int)stride;
  out.num_vertices = (int)num_vertices;
  out.num_triangles = (int)num_triangles;
  payload.vertices = vertices;
  payload.indices = indices;
  return true;
}

// ---- cache

static DynArray<Mesh*> mesh_cache;

static void free_mesh(Mesh* m) {
  if (m->vb) free_vb(m->vb);
  if (m->ib) free_ib(m->ib);
  m->~Mesh();
  dlfree(m);
}

static Mesh* load_mesh(const char* path, MeshError& err) {
  DynArray<uint8_t> bytes;
  if (!read_whole_file(path, bytes, MESH_MAX_FILE_BYTES)) {
    err.reason.set("Can't open file");
    err.offset = -1;
    return nullptr;
  }
  Mesh* m = new (dlmalloc(sizeof(Mesh))) Mesh();
  MeshPayloadData payload;
  if (!parse_mesh_file(bytes.data(), bytes.count(), *m, payload, err)) {
    free_mesh(m);
    return nullptr;
  }
  err.offset = -1;
  const char* gpu_error = nullptr;
  int vb_bytes = m->stride * m->num_vertices, ib_bytes = m->num_triangles * 6;
  if (!(m->vb = create_vb(vb_bytes, VBF_STATIC))) {
    gpu_error = "Can't create vertex buffer";
  } else if (void* dst = lock_vb(m->vb, 0, vb_bytes)) {
    memcpy(dst, payload.vertices, (size_t)vb_bytes);
    unlock_vb(m->vb);
    if (!(m->ib = create_ib(m->num_triangles * 3, VBF_STATIC))) {
      gpu_error = "Can't create index buffer";
    } else if (void* idst = lock_ib(m->ib, 0, ib_bytes)) {
      memcpy(idst, payload.indices, (size_t)ib_bytes);
      unlock_ib(m->ib);
    } else {
      gpu_error = "Can't lock index buffer";
    }
  } else {
    gpu_error = "Can't lock vertex buffer";
  }
  if (gpu_error) {
    err.reason.set(gpu_error);
    free_mesh(m);
    return nullptr;
  }
  m->path.set(path);
  return m;
}

Mesh* get_mesh(const char* name, bool must_load) {
  PathString path = make_full_path(name);
  for (Mesh* m : mesh_cache)
    if (strcasecmp(m->path.c_str(), path.c_str()) == 0) {
      m->refs++;
      return m;
    }
  MeshError err;
  Mesh* m = load_mesh(path.c_str(), err);
  if (!m) {
    if (must_load) fatal("Error reading mesh file '%s':\n%s (offset %d)", path.c_str(), err.reason.c_str(), err.offset);
    debug("Error reading mesh file '%s':\n%s (offset %d)", path.c_str(), err.reason.c_str(), err.offset);
    return nullptr;
  }
  m->refs = 1;
  mesh_cache.push_back(m);
  return m;
}

void release_mesh(Mesh* mesh) {
  if (!mesh) return;
  ASSERT(mesh->refs > 0);
  if (--mesh->refs > 0) return;
  for (int i = 0; i < mesh_cache.count(); i++)
    if (mesh_cache[i] == mesh) {
      mesh_cache.erase(i);
      break;
    }
  free_mesh(mesh);
}

void free_all_meshes() {
  for (Mesh* m : mesh_cache) free_mesh(m);
  mesh_cache.clear();
}

int mesh_cache_count() { return mesh_cache.count(); }
