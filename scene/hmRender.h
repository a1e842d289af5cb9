// The terrain renderer: land, water and lava of the heightmap world drawn
// around the camera. It always draws a window of 256 x 256 cells centred on
// the camera's cell, so the wrapping world repeats without a seam. GPU copies
// of the grids (heights, ground and cover colours) feed normals, an ambient
// aperture term and sun shadows computed on the GPU once per simulation
// step and blended per frame; the meshes are rebuilt from the CPU grids every
// frame, into fixed buffers, without allocation.
//
// Two qualities, fixed at init_hm_render by gfx_quality: 1 (high) uses the
// deferred shaders with aperture, sun shadows, flowing fluid textures and the
// far horizon ring; anything else the simple forward shaders.
#pragma once
#include <cstdint>
#include "lib/vecmath.h"

struct Texture;

namespace HeightmapRenderer {
extern Texture* hmapTex;     // 256^2 G16R16F: red land + |fluid|, green land
extern Texture* colrTex;     // 256^2 R5G6B5 ground colours
extern Texture* topcTex;     // 256^2 A8R8G8B8 cover colours and strength
extern Texture* normTex;     // 1024^2 normals shown this frame
extern Texture* aperTex;     // high: 256^2 aperture shown this frame
extern Texture* sunMap;      // high: 256^2 G16R16F sun shadow shown this frame
extern Texture* prevSunMap;  // high: the previous step's
extern Texture* curSunMap;   // high: the latest step's
extern Texture* mapTex;      // 512^2 A8R8G8B8 world map, redrawn where the terrain textures changed
}  // namespace HeightmapRenderer

// The no-surface marker of the fluid surface grids (minus the largest float).
constexpr float NO_FLUID_SURFACE = -3.4028235e38f;

// Window and mesh sizes.
constexpr int HM_NEAR_FIRST = 95;  // first window offset of the near block
constexpr int HM_NEAR_SIZE = 64;   // cells per side of the near block
constexpr int HM_HORIZON_SIZE = 192;
constexpr int HM_LAND_IB_COUNT = 365574;
constexpr int HM_HORIZON_IB_COUNT = 218886;
constexpr int HM_FLUID_IB_COUNT = 390150;

// What the last prepare_hm_render produced (for the draws and for tests).
struct HmFrameCounts {
  int instances;      // near patches
  int land_triangles; // far land triangles
  int water_quads;
  int lava_quads;
  int horizon_quads;
  int buildings;      // render_building calls
  int origin_x, origin_z;  // the window's first cell (unwrapped)
};
extern HmFrameCounts hm_frame_counts;

// The state the step and the frame share.
struct HmRenderState {
  bool high;            // quality fixed at init
  bool dirty;           // textures must be refreshed before the next frame
  int fluid_slot;       // slot of the latest step in the fluid surface grid
  bool fluid_fresh;     // a step has filled the latest slot since the reset
  int flow_latest;      // index of the latest flow coordinate grid
  int flow_phase;       // 0..39
};
extern HmRenderState hm_state;

// Whether the frame's meshes leave out blocks of cells outside the view
// (on by default; tests that count every quad turn it off).
extern bool hm_frustum_cull;
// Whether the far land leaves out what nearer land hides from the camera
// (on by default; off for comparing pictures).
extern bool hm_horizon_cull;

// The module's building call for a house cell; tests may watch it.
extern void (*hm_render_building_call)(int x, int z);

void init_hm_render();
void close_hm_render();
void reset_fluid_surfaces();
void mark_hm_dirty();
// After a device reset, which made the render textures anew and empty: the
// next frame computes the maps and the world map whole again.
void hm_render_textures_lost();
// Once per simulation step of dt seconds.
void update_fluid_surfaces(float dt);
// Once per frame before the passes; t = seconds since the last step.
void prepare_hm_render(float t);
void render_land();
void render_lava();
void render_water();
void render_horizon();

// The flow texture fade weight of the second coordinate pair at t.
float hm_flow_fade_weight(float t);

// The frame's buffers, for tests that read back what a frame produced.
struct VertexBuffer;
struct IndexBuffer;
struct HmBuffers {
  VertexBuffer* land;   // 65,536 window vertices: x, z (16-bit), height
  IndexBuffer* land_ib;
  VertexBuffer* inst;   // near patches: x, z (16-bit), four heights
  VertexBuffer* water;
  IndexBuffer* water_ib;
  VertexBuffer* lava;
  IndexBuffer* lava_ib;
};
HmBuffers hm_buffers();

// Pieces of the frame's work, exposed for tests.
// IEEE half precision, rounding to nearest even.
uint16_t float_to_half(float f);
// The fluid surface of one cell from the grids (water when water is set,
// else lava) with the wetness threshold b.
float fluid_surface_at(int x, int z, bool water, float b);
// The normal pass over a sub-rectangle of the map (internal checks on it).
void calc_hm_normals(int x0, int z0, int nx, int nz);

// ---------------------------------------------------------------- world map
// Whether the world map counts a cell's fluid as present: its water quads are
// those with such a cell at a corner.
inline bool map_cell_wet(float amount) { return amount > 0.01f || amount < -0.01f; }
// The fluid the world map draws at a cell corner: the amount in steps of
// 1/2048 and the turbulence in steps of 1/256. Finer changes move its 8-bit
// colours by under a third of a step, and flowing water changes nearly
// every lake cell by that little every step: the map redraws only the cells
// whose drawn fluid changed. (Rounds to the nearest step; |v| times the
// steps stays far below 2^22.)
inline float map_fluid_step(float v, float steps_per_unit) {
  const float magic = 12582912.0f;  // 1.5 * 2^23: the sum keeps no fraction bits
  return ((v * steps_per_unit + magic) - magic) / steps_per_unit;
}
inline float map_fluid_amount(float amount) { return map_fluid_step(amount, 2048.0f); }
inline float map_fluid_turbulence(float turbulence) { return map_fluid_step(turbulence, 256.0f); }
// The map's water index buffer: two triangles for every cell of the world.
constexpr int MAP_WATER_IB_COUNT = 0x60000;
// What the last update redrew: its water quads (of the cells it redrew).
struct WorldMapCounts {
  int first_quads;   // water quads of rows 0 ... 253 (drawn from vertex 0)
  int second_quads;  // of rows 254 and 255 (drawn from vertex row 254)
  int water_draws;   // water draws of the last update (0, 1 or 2)
  int blocks;        // 2 x 2-cell blocks redrawn by the last update (0: none)
  int cover_quads;   // quads over them (0: drawn whole)
};
extern WorldMapCounts world_map_counts;
// Made and released with the terrain renderer; the light pass reads the
// aperture (high) or the normals (low).
void init_world_map(bool high);
void close_world_map();
// Redraws mapTex where its picture may have changed, after the terrain
// textures were refreshed: changed_cells flags (256 x 256, row by row) the
// cells whose colours, heights or fluid changed or whose texels of the light
// source were redrawn.
void update_world_map(Texture* detail, Texture* light_source, bool high, const uint8_t* changed_cells);
// The water quads of the whole world (or of the cells flagged in `cells`,
// 256 x 256) as indices into the 257 x 257 map vertices: rows 0 ... 253
// first, then rows 254 and 255 counted from row 254.
struct MapWaterIndexCounts {
  int first_quads, second_quads;
};
MapWaterIndexCounts build_map_water_indices(uint16_t* out, const uint8_t* cells = nullptr);
