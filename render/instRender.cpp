// Instanced mesh renderers, the shared chunk free list, the managed
// renderers and the named global renderers.
#include "render/instRender.h"
#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include "base/config.h"
#include "lib/check.h"
#include "render/d3d_shaders.h"
#include "render/renderBatch.h"
#include "render/textures.h"

bool InstRender::renderShadow = false;
InstDrawCounts inst_draw_counts = {};
void (*inst_extra_queue)(bool shadow_pass) = nullptr;

// ---------------------------------------------------------------- instance layouts

static const vsd simple_layout[] = {
    VSD_ELEM(0, 1, VSDT_FLOAT3, VSDU_POSITION, 11),    VSD_ELEM(12, 1, VSDT_FLOAT3, VSDU_POSITION, 12),
    VSD_ELEM(24, 1, VSDT_FLOAT3, VSDU_POSITION, 13),   VSD_ELEM(36, 1, VSDT_FLOAT3, VSDU_POSITION, 10),
    VSD_ELEM(48, 1, VSDT_D3DCOLOR, VSDU_COLOR, 10),
};
static const vsd morph_layout[] = {
    VSD_ELEM(0, 1, VSDT_FLOAT3, VSDU_POSITION, 11),    VSD_ELEM(12, 1, VSDT_FLOAT3, VSDU_POSITION, 12),
    VSD_ELEM(24, 1, VSDT_FLOAT3, VSDU_POSITION, 13),   VSD_ELEM(36, 1, VSDT_FLOAT3, VSDU_POSITION, 10),
    VSD_ELEM(48, 1, VSDT_D3DCOLOR, VSDU_COLOR, 10),    VSD_ELEM(52, 1, VSDT_D3DCOLOR, VSDU_POSITION, 15),
};
static const vsd spline_layout[] = {
    VSD_ELEM(0, 1, VSDT_FLOAT3, VSDU_POSITION, 10),    VSD_ELEM(12, 1, VSDT_FLOAT3, VSDU_POSITION, 11),
    VSD_ELEM(24, 1, VSDT_FLOAT4, VSDU_POSITION, 12),   VSD_ELEM(40, 1, VSDT_FLOAT4, VSDU_POSITION, 13),
    VSD_ELEM(56, 1, VSDT_D3DCOLOR, VSDU_NORMAL, 10),   VSD_ELEM(60, 1, VSDT_D3DCOLOR, VSDU_NORMAL, 11),
    VSD_ELEM(64, 1, VSDT_D3DCOLOR, VSDU_COLOR, 10),    VSD_ELEM(68, 1, VSDT_D3DCOLOR, VSDU_COLOR, 11),
};
static const vsd building_layout[] = {
    VSD_ELEM(0, 1, VSDT_SHORT2, VSDU_POSITION, 10),
    VSD_ELEM(4, 1, VSDT_FLOAT4, VSDU_POSITION, 11),
    VSD_ELEM(20, 1, VSDT_D3DCOLOR, VSDU_POSITION, 12),
};

#define LAYOUT(table)                                 \
  count = (int)(sizeof(table) / sizeof(table[0])); \
  return table

const vsd* SimpleInstRender::getInstanceLayout(int& count) { LAYOUT(simple_layout); }
const vsd* MorphInstRender::getInstanceLayout(int& count) { LAYOUT(morph_layout); }
const vsd* SplineInstRender::getInstanceLayout(int& count) { LAYOUT(spline_layout); }
const vsd* BuildingInstRender::getInstanceLayout(int& count) { LAYOUT(building_layout); }
#undef LAYOUT

// ---------------------------------------------------------------- record centres

void SimpleInstRender::recordCentre(const uint8_t* record, float out[3]) {
  memcpy(out, record + offsetof(SimpleInstance, pos), 12);
}
void MorphInstRender::recordCentre(const uint8_t* record, float out[3]) {
  memcpy(out, record + offsetof(MorphInstance, base) + offsetof(SimpleInstance, pos), 12);
}
void SplineInstRender::recordCentre(const uint8_t* record, float out[3]) {
  SplineInstance r;
  memcpy(&r, record, sizeof(r));
  for (int k = 0; k < 3; k++) out[k] = 0.5f * (r.p0[k] + r.p1[k]);
}
void BuildingInstRender::recordCentre(const uint8_t* record, float out[3]) {
  BuildingInstance r;
  memcpy(&r, record, sizeof(r));
  out[0] = (float)r.cell_x + 0.5f;
  out[1] = 0.25f * (r.heights[0] + r.heights[1] + r.heights[2] + r.heights[3]);
  out[2] = (float)r.cell_z + 0.5f;
}

// ---------------------------------------------------------------- chunks

// Chunks not holding records; shared by every renderer.
static InstChunk* free_chunks = nullptr;

static InstChunk* take_chunk() {
  InstChunk* c = free_chunks;
  if (c) {
    free_chunks = c->next;
  } else {
    c = (InstChunk*)malloc(sizeof(InstChunk));
    if (!c) fatal("out of memory for instance records");
    c->mem = (uint8_t*)malloc(INST_CHUNK_BYTES);
    if (!c->mem) fatal("out of memory for instance records");
  }
  c->used = 0;
  c->next = nullptr;
  return c;
}

static void return_chunks(InstRender& r) {
  InstChunk* c = r.first_chunk;
  while (c) {
    InstChunk* next = c->next;
    c->used = 0;
    c->next = free_chunks;
    free_chunks = c;
    c = next;
  }
  r.first_chunk = r.last_chunk = nullptr;
}

int inst_free_chunk_count() {
  int n = 0;
  for (InstChunk* c = free_chunks; c; c = c->next) n++;
  return n;
}

void* InstRender::add_instances(int count) {
  int size = getInstanceSize();
  int bytes = count * size;
  if (count < 1 || bytes > INST_CHUNK_BYTES)
    fatal("add_instances: %d records of %d bytes do not fit one chunk of %d bytes", count, size, INST_CHUNK_BYTES);
  InstChunk* c = last_chunk;
  if (!c || c->used + bytes > INST_CHUNK_BYTES) {
    c = take_chunk();
    if (last_chunk)
      last_chunk->next = c;
    else
      first_chunk = c;
    last_chunk = c;
  }
  void* at = c->mem + c->used;
  c->used += bytes;
  return at;
}

// ---------------------------------------------------------------- ordering

// Scratch of the ordering, kept between frames: each record's squared
// distance and place in the queue, and the records in their new order.
struct RecordDistance {
  float dist2;
  int index;
};
static DynArray<RecordDistance> order_keys;
static DynArray<uint8_t> order_records;

float InstRender::sortNearToFar(const float eye[3]) {
  int size = getInstanceSize();
  order_keys.clear();
  for (InstChunk* c = first_chunk; c; c = c->next)
    for (int at = 0; at < c->used; at += size) {
      float p[3];
      recordCentre(c->mem + at, p);
      float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
      order_keys.push_back({dx * dx + dy * dy + dz * dz, order_keys.count()});
    }
  int n = order_keys.count();
  if (n == 0) return FLT_MAX;
  std::sort(order_keys.begin(), order_keys.end(),
            [](const RecordDistance& a, const RecordDistance& b) { return a.dist2 < b.dist2; });
  // Every chunk holds whole records of one size: the queue in order is the
  // chunks' records one after the other, and refilling each chunk with as
  // many records as it held keeps that.
  order_records.resize(n * size);
  uint8_t* flat = order_records.data();
  for (InstChunk* c = first_chunk; c; c = c->next) {
    memcpy(flat, c->mem, c->used);
    flat += c->used;
  }
  int next = 0;
  for (InstChunk* c = first_chunk; c; c = c->next)
    for (int at = 0; at < c->used; at += size)
      memcpy(c->mem + at, order_records.data() + (size_t)order_keys[next++].index * size, size);
  return order_keys[0].dist2;
}

// ---------------------------------------------------------------- init and close

// Global renderers are destroyed at process exit, possibly after the device
// and the caches are gone (a fatal error exits from anywhere); then there is
// nothing left to release but the queued chunks.
InstRender::~InstRender() {
  if (d3d) {
    close();
    return;
  }
  return_chunks(*this);
  mesh = nullptr, shader = shadow_shader = nullptr, decl = nullptr, texture = nullptr;
}

int inst_layout_limit() { return MAX_VDECL_LEN - 1; }

void InstRender::init(Mesh* m) {
  close();
  if (!m) fatal("InstRender::init without a mesh");
  int n_inst = 0;
  const vsd* inst = getInstanceLayout(n_inst);
  int n_mesh = m->decl.count();
  // The declaration also needs its end element: MAX_VDECL_LEN counts it. A
  // mesh whose layout does not fit is refused whole rather than drawn with
  // a cut layout.
  if (n_mesh + n_inst > inst_layout_limit())
    fatal("Mesh '%s' has %d vertex elements; with the %d instance elements that is more than %d", m->path.c_str(),
          n_mesh, n_inst, inst_layout_limit());
  mesh = m;
  vsd desc[MAX_VDECL_LEN];
  int k = 0;
  for (int i = 0; i < n_mesh; i++) desc[k++] = m->decl[i];
  for (int i = 0; i < n_inst; i++) desc[k++] = inst[i];
  desc[k] = VSD_END;
  decl = get_vdecl(desc);
  // Shader files live in "shaders/"; high quality draws into the geometry
  // targets with the "dr_" variant.
  TempString<300> name("shaders/");
  if (gfx_quality == 1) name.append("dr_");
  name.append(m->shader_name.c_str());
  shader = create_shader(name.c_str(), nullptr);
  shadow_shader = create_shader(name.c_str(), "SHADOW\0 1\0");
  if (m->textures.count() > 0) texture = get_texture(m->textures[0].c_str(), true);
}

void InstRender::init(const char* mesh_file) { init(get_mesh(mesh_file, true)); }

void InstRender::lightAtVertices() {
  if (!mesh || gfx_quality == 1) return;
  TempString<300> name("shaders/");
  name.append(mesh->shader_name.c_str());
  if (shader) destroy_shader(shader);
  shader = create_shader(name.c_str(), "LIGHT_PER_VERTEX\0 1\0");
}

void InstRender::close() {
  if (texture) free_texture(texture);
  texture = nullptr;
  if (shader) destroy_shader(shader);
  if (shadow_shader) destroy_shader(shadow_shader);
  shader = shadow_shader = nullptr;
  if (mesh) release_mesh(mesh);
  mesh = nullptr;
  decl = nullptr;
  return_chunks(*this);
}

// ---------------------------------------------------------------- drawing

// What instanced drawing bound last; cleared by start_inst_render.
static VertexDecl* bound_decl = nullptr;
static Shader* bound_shader = nullptr;
static Texture* bound_texture = nullptr;

static void draw_inst_counted(int count, unsigned mesh_info) {
  InstDrawCounts& s = inst_draw_counts;
  if (s.draws < INST_DRAW_LOG) s.instances_per_draw[s.draws] = count;
  s.draws++;
  s.instances += count;
  s.vertices += (int64_t)count * (mesh_info >> 16);
  s.triangles += (int64_t)count * (mesh_info & 0xFFFF);
  draw_inst_list(count, mesh_info);
}

void InstRender::render() {
  if (!first_chunk) return;
  if (!mesh) {  // never initialised: nothing to draw the records with
    return_chunks(*this);
    return;
  }
  Shader* s = renderShadow ? shadow_shader : shader;
  if (decl != bound_decl) set_vdecl(bound_decl = decl);
  if (s != bound_shader) set_shader(bound_shader = s);
  if (texture && texture != bound_texture) set_texture(0, bound_texture = texture);
  set_ib(mesh->ib);
  set_vb(0, mesh->vb, 0, mesh->stride);
  int size = getInstanceSize();
  DynVBWriter& w = common_vb_writer;
  w.start(draw_inst_counted, ((unsigned)mesh->num_vertices << 16) + (unsigned)mesh->num_triangles, 1, size);
  for (InstChunk* c = first_chunk; c; c = c->next) {
    const uint8_t* p = c->mem;
    int left = c->used / size;
    while (left > 0) {
      int fit = w.freeBytes() / size;
      if (fit < 1) {
        w.flush(false);
        fit = w.freeBytes() / size;
        if (fit < 1) fatal("instance buffer smaller than one record of %d bytes", size);
      }
      int n = left < fit ? left : fit;
      memcpy(w.wptr, p, (size_t)n * size);
      w.wptr += n * size;
      w.count += n;
      p += n * size;
      left -= n;
    }
  }
  w.flush(true);
  return_chunks(*this);
}

void start_inst_render() {
  bound_decl = nullptr;
  bound_shader = nullptr;
  bound_texture = nullptr;
}

void end_inst_render() { set_instancing(0); }

// ---------------------------------------------------------------- managed renderers

static DynArray<InstRender*> managed;

int managed_inst_renderer_count() { return managed.count(); }

InstRender* managed_inst_renderer(int i) { return managed[i]; }

static InstRender* new_renderer_of_class(const char* cls) {
  if (strcmp(cls, "Simple") == 0) return new SimpleInstRender();
  if (strcmp(cls, "Morph") == 0) return new MorphInstRender();
  if (strcmp(cls, "Spline") == 0) return new SplineInstRender();
  if (strcmp(cls, "Building") == 0) return new BuildingInstRender();
  return nullptr;
}

InstRender* get_inst_renderer(const char* name, const char* expected_class) {
  if (!name || !*name) return nullptr;
  TempString<300> file;
  file.printf("%s.r3d", name);
  Mesh* m = get_mesh(file.c_str(), true);
  if (!m) fatal("Error reading mesh file '%s'", file.c_str());  // must-load never returns null
  const char* cls = m->class_name.c_str();
  if (strcmp(cls, expected_class ? expected_class : "") != 0)
    fatal("Expected class '%s' for '%s', got '%s'", expected_class ? expected_class : "", name, cls);
  for (InstRender* r : managed)
    if (r->mesh == m) {
      release_mesh(m);
      return r;
    }
  InstRender* r = new_renderer_of_class(cls);
  if (!r) fatal("Unknown instance renderer class '%s' in '%s'", cls, name);
  r->init(m);
  managed.push_back(r);
  return r;
}

void init_inst_render_internals() {}

void close_inst_render_internals() {
  for (InstRender* r : managed) delete r;
  managed.clear();
}

void free_inst_chunks() {
  while (free_chunks) {
    InstChunk* c = free_chunks;
    free_chunks = c->next;
    free(c->mem);
    free(c);
  }
}

// ---------------------------------------------------------------- global renderers

#define DEFINE_INST_RENDERER_SIMPLE(name) SimpleInstRender name;
#define DEFINE_INST_RENDERER_MORPH(name) MorphInstRender name;
#define DEFINE_INST_RENDERER_SPLINE(name) SplineInstRender name;
#define DEFINE_INST_RENDERER_BUILDING(name) BuildingInstRender name;
SIMPLE_INST_RENDERERS(DEFINE_INST_RENDERER_SIMPLE)
MORPH_INST_RENDERERS(DEFINE_INST_RENDERER_MORPH)
SPLINE_INST_RENDERERS(DEFINE_INST_RENDERER_SPLINE)
BUILDING_INST_RENDERERS(DEFINE_INST_RENDERER_BUILDING)

#define ADDRESS_OF(name) &name,
BuildingInstRender* const house_tile_info[NUM_HOUSE_TILES] = {BUILDING_INST_RENDERERS(ADDRESS_OF)};
InstRender* const all_global_inst_renderers[NUM_GLOBAL_INST_RENDERERS] = {
    SIMPLE_INST_RENDERERS(ADDRESS_OF) MORPH_INST_RENDERERS(ADDRESS_OF) SPLINE_INST_RENDERERS(ADDRESS_OF)
        BUILDING_INST_RENDERERS(ADDRESS_OF)};
#define NAME_OF(name) #name,
const char* const all_global_inst_renderer_names[NUM_GLOBAL_INST_RENDERERS] = {
    SIMPLE_INST_RENDERERS(NAME_OF) MORPH_INST_RENDERERS(NAME_OF) SPLINE_INST_RENDERERS(NAME_OF)
        BUILDING_INST_RENDERERS(NAME_OF)};
#undef ADDRESS_OF
#undef NAME_OF
