// Instanced meshes: one renderer per mesh collects per-instance records
// during a frame and draws them all with hardware instancing, one draw call
// per buffer-full of records. The four kinds differ only in their record
// layout (the instance elements of vertex stream 1).
//
// The game-object module queues records (add_instances) and calls
// start_inst_render, render of each renderer, managed_inst_render and
// end_inst_render from its drawing entry points; the host queues none.
// Each pass queues its own records: a draw empties the queue, so the shadow
// passes and the scene pass each queue what they show.
//
// A mesh names its shader file, found in "shaders/" ("dr_" in front of the
// file name in high quality, for the geometry targets); the renderer also
// compiles it with SHADOW defined, which writes the light-space depth for
// the shadow maps. The instance elements take the attribute locations
// listed in d3d_shaders.h.
#pragma once
#include <cstdint>
#include "lib/dynArray.h"
#include "render/d3d_render.h"
#include "render/mesh.h"

struct Shader;

// A block of queued records; holds whole records only. Chunks come from one
// free list shared by every renderer and go back to it after each draw.
struct InstChunk {
  uint8_t* mem;
  int used;  // bytes
  InstChunk* next;
};
constexpr int INST_CHUNK_BYTES = 16 * 1024;

class InstRender {
 public:
  InstChunk* first_chunk = nullptr;  // queued records, drawn in list order
  InstChunk* last_chunk = nullptr;
  Mesh* mesh = nullptr;
  Shader* shader = nullptr;
  Shader* shadow_shader = nullptr;  // the same file compiled with SHADOW
  VertexDecl* decl = nullptr;       // the mesh's elements, then the instance elements
  Texture* texture = nullptr;       // the mesh's first texture, if it names one

  // While set, every renderer draws with its shadow shader (the shadow passes).
  static bool renderShadow;

  InstRender() = default;
  InstRender(const InstRender&) = delete;
  InstRender& operator=(const InstRender&) = delete;
  virtual ~InstRender();
  // The instance elements of stream 1 (count out) and the bytes of one record.
  virtual const vsd* getInstanceLayout(int& count) = 0;
  virtual int getInstanceSize() = 0;
  // A point of the instance a record places (for ordering by distance).
  virtual void recordCentre(const uint8_t* record, float out[3]) = 0;

  // Keeps the mesh (one reference), builds the declaration and loads the
  // shaders and texture. A mesh whose elements plus the kind's instance
  // elements exceed inst_layout_limit() is fatal.
  void init(Mesh* m);
  void init(const char* mesh_file);  // init(get_mesh(mesh_file, true))
  // For meshes only ever seen from afar: the forward (low quality) shader
  // lights and fogs the vertices instead of the pixels (LIGHT_PER_VERTEX),
  // which looks the same on a shape a few pixels across and costs the
  // pixels far less. No change in high quality, whose geometry targets are
  // lit later.
  void lightAtVertices();
  void close();
  // Draws the queued records and empties the queue; nothing when it is empty.
  void render();
  // Room for `count` whole records at the end of the queue (count at most one
  // chunk's worth); the caller fills them before the next render.
  void* add_instances(int count);
  bool isReady() const { return mesh != nullptr; }
  // Puts the queued records in order of distance from eye, nearest first,
  // and returns the nearest one's squared distance (FLT_MAX with none
  // queued). Drawn in that order, near surfaces fill the depth buffer
  // before the ones they hide, whose pixels then fail the depth test
  // before shading.
  float sortNearToFar(const float eye[3]);
};

// Rigid instance: the x, y and z axes (scaled) and the position, then a colour.
struct SimpleInstance {
  float axis_x[3], axis_y[3], axis_z[3];
  float pos[3];
  uint32_t color;  // D3DCOLOR: 0xAARRGGBB
};
static_assert(sizeof(SimpleInstance) == 52);

// As the simple record, then the morph weights packed as a D3DCOLOR: red
// weighs the mesh's first morph target, green its second.
struct MorphInstance {
  SimpleInstance base;
  uint32_t morph;
};
static_assert(sizeof(MorphInstance) == 56);

// A body segment bent along a curve: the segment's two end points, the
// curve's tangents at them (xyz) with the radius there (w), the up
// directions at both ends (packed as colours, 0..1 per axis) and the
// colours of both ends.
struct SplineInstance {
  float p0[3], p1[3];
  float c0[4], c1[4];
  uint32_t normal0, normal1;
  uint32_t color0, color1;
};
static_assert(sizeof(SplineInstance) == 72);

// A building tile on a terrain cell: the cell, the land's heights at its
// corners (x, z), (x+1, z), (x, z+1), (x+1, z+1), and a packed value: the
// lowest byte the tile's rotation code (bit 0 swaps x and z, then bit 1
// mirrors x and bit 2 mirrors z about the cell's centre), the next byte the
// tile index, the top byte 0xFF.
struct BuildingInstance {
  int16_t cell_x, cell_z;
  float heights[4];
  uint32_t packed;
};
static_assert(sizeof(BuildingInstance) == 24);

class SimpleInstRender : public InstRender {
 public:
  const vsd* getInstanceLayout(int& count) override;
  int getInstanceSize() override { return sizeof(SimpleInstance); }
  void recordCentre(const uint8_t* record, float out[3]) override;
};
class MorphInstRender : public InstRender {
 public:
  const vsd* getInstanceLayout(int& count) override;
  int getInstanceSize() override { return sizeof(MorphInstance); }
  void recordCentre(const uint8_t* record, float out[3]) override;
};
class SplineInstRender : public InstRender {
 public:
  const vsd* getInstanceLayout(int& count) override;
  int getInstanceSize() override { return sizeof(SplineInstance); }
  void recordCentre(const uint8_t* record, float out[3]) override;
};
class BuildingInstRender : public InstRender {
 public:
  const vsd* getInstanceLayout(int& count) override;
  int getInstanceSize() override { return sizeof(BuildingInstance); }
  void recordCentre(const uint8_t* record, float out[3]) override;
};

// Forgets the declaration, shader and texture last bound by instanced
// drawing, so that the next draw binds all three.
void start_inst_render();
// Turns instancing off again.
void end_inst_render();
// The managed renderer of mesh "<name>.r3d" (name relative to the
// application folder, e.g. "meshes/tree1"), created on first use; the mesh's
// class must be expected_class (fatal otherwise). Null for an empty name.
InstRender* get_inst_renderer(const char* name, const char* expected_class);
void init_inst_render_internals();
// Destroys every managed renderer.
void close_inst_render_internals();
// Frees the chunks of the free list (shutdown; chunks still queued stay).
void free_inst_chunks();
int inst_free_chunk_count();
int managed_inst_renderer_count();
// The i-th managed renderer in creation order (0 <= i < the count).
InstRender* managed_inst_renderer(int i);
// Mesh elements plus instance elements a renderer accepts (the declaration
// also needs its end element).
int inst_layout_limit();

// Draw calls made by instanced drawing, for tests and the timing overlay;
// whoever reads them resets them.
constexpr int INST_DRAW_LOG = 16;
struct InstDrawCounts {
  int draws;
  int instances;
  int64_t vertices;   // mesh vertices times instances, summed over the draws
  int64_t triangles;  // likewise for triangles
  int instances_per_draw[INST_DRAW_LOG];  // of the first INST_DRAW_LOG draws
};
extern InstDrawCounts inst_draw_counts;

// The named global renderers: constructed empty at start-up, initialised
// with their meshes ("meshes/<name without _inst>.r3d") by the game-object
// module.
#define SIMPLE_INST_RENDERERS(X)                                                                   \
  X(tree1_inst) X(tree1f_inst) X(tree1flod_inst) X(stone1_inst) X(stone_cup1_inst) X(menhir1_inst) \
  X(menhir2_inst) X(humanoid_inst) X(gatherer_eye_inst) X(ctrplr_head_inst) X(ctrplr_tail_inst)    \
  X(wyvern_head_inst) X(wyvern_tail_inst)
#define MORPH_INST_RENDERERS(X) X(gatherer_body_inst)
#define SPLINE_INST_RENDERERS(X) \
  X(ctrplr_body01_inst) X(ctrplr_body02_inst) X(ctrplr_body03_inst) X(ctrplr_body04_inst) X(wyvern_body_inst)
#define BUILDING_INST_RENDERERS(X)                                                                   \
  X(roof_corner_inst) X(tower_corner_inst) X(tower_wall1_inst) X(tower_wall2_inst) X(castle_walk_inst) \
  X(merlon_top_inst) X(merlon_corner_inst) X(merlon_wall1_inst) X(merlon_wall2_inst)                   \
  X(castle_wall1_inst) X(castle_wall2_inst) X(castle_wall3_inst) X(castle_wall4_inst)                  \
  X(castle_slant1_inst) X(castle_slant2_inst) X(castle_slant3_inst) X(castle_slant4_inst)              \
  X(castle_corner1_inst) X(castle_corner2_inst)

#define DECLARE_INST_RENDERER_SIMPLE(name) extern SimpleInstRender name;
#define DECLARE_INST_RENDERER_MORPH(name) extern MorphInstRender name;
#define DECLARE_INST_RENDERER_SPLINE(name) extern SplineInstRender name;
#define DECLARE_INST_RENDERER_BUILDING(name) extern BuildingInstRender name;
SIMPLE_INST_RENDERERS(DECLARE_INST_RENDERER_SIMPLE)
MORPH_INST_RENDERERS(DECLARE_INST_RENDERER_MORPH)
SPLINE_INST_RENDERERS(DECLARE_INST_RENDERER_SPLINE)
BUILDING_INST_RENDERERS(DECLARE_INST_RENDERER_BUILDING)
#undef DECLARE_INST_RENDERER_SIMPLE
#undef DECLARE_INST_RENDERER_MORPH
#undef DECLARE_INST_RENDERER_SPLINE
#undef DECLARE_INST_RENDERER_BUILDING

// Tools and tests that show meshes without game objects queue their records
// here; the module calls it at the start of each of its drawing passes
// (shadow_pass set for the shadow maps). The game leaves it null.
extern void (*inst_extra_queue)(bool shadow_pass);

constexpr int NUM_GLOBAL_INST_RENDERERS = 38;
// Every global renderer and its name, simple ones first, then morph, spline
// and building renderers, each group in the order of the lists above.
extern InstRender* const all_global_inst_renderers[NUM_GLOBAL_INST_RENDERERS];
extern const char* const all_global_inst_renderer_names[NUM_GLOBAL_INST_RENDERERS];

// The 19 house tiles 'a' ... 's' in order, each its building renderer.
constexpr int NUM_HOUSE_TILES = 19;
extern BuildingInstRender* const house_tile_info[NUM_HOUSE_TILES];
