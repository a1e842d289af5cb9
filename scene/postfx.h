// Scene targets, object shadow maps and the last passes of a frame.
//
// The screen-sized textures are held by role, not by object: the deferred
// frame and the temporal antialiasing exchange the textures behind the
// roles (scene image, scene texture, previous scene image, shadow history,
// effect texture B) as they go, so each role always names the texture that
// currently holds that content.
#pragma once
#include "lib/vecmath.h"

struct Texture;
struct Shader;

// Settings of the frame (the options and developer keys change them).
extern bool use_postfx;       // the final pass with its effects, else a plain copy
extern bool use_fog;
extern bool use_wireframe;
extern bool use_shadows_taa;  // "shadow_taa": temporal filtering of the shadow term
extern float taa_radius;      // "taa_blur": jitter radius in pixels

struct SceneTargets {
  Texture* scene_image;       // the finished scene
  Texture* scene_tex;         // high: the screen-space sun shadow term
  Texture* prev_scene_image;  // high: last frame's antialiased result
  Texture* shadow_history;    // high: last frame's shadow term
  Texture* fx[4];             // effect textures A, B, C, D
  Texture* fp_fx;             // the FP effect texture where blending into it works
  Shader* dr_final;
  Shader* dr_calc_light;
  Shader* dr_shadow_blur;
  Shader* dr_shadow_map;
  Shader* postfx_main;
  Shader* postfx_none;
  Shader* postfx_none_untinted;  // its variant for frames without a tint
  Shader* postfx_taa;
};
extern SceneTargets scene_targets;
enum { FX_A = 0, FX_B = 1, FX_C = 2, FX_D = 3 };

// Per-frame values of the frame setup that the passes here read.
extern Matrix44 cur_glob_tm;    // view x projection, never jittered
extern vec4f cur_glob_rk;       // sum of |rows 0-2| of cur_glob_tm
extern Matrix44 cur_proj_tm;    // the projection, never jittered
extern float taa_jitter_weight; // weight of this frame's jitter for the TAA blend
extern vec4f scene_frame_color; // the interpolated full-screen tint

// Start-up step 7: the scene image, and in high quality the scene texture,
// two more scene images, the deferred shaders and the shadow maps; in low
// quality use_postfx goes off.
void init_scene_targets();
void close_scene_targets();
void init_post_effects();
void close_post_effects();

// Object shadow maps.
struct ShadowMapSizes {
  int atlas, top;
};
ShadowMapSizes shadow_map_sizes(int q);
void set_shadow_map_quality(int q);
void init_shadow_maps();
void close_shadow_maps();
struct ShadowMaps {
  Texture* atlas;
  Texture* top;
  Shader* clear;
  int atlas_size, top_size;
  Matrix44 cascade_tm[4];  // world -> (atlas u, v, light depth)
  Matrix44 top_tm;         // world -> (top map u, v, light depth)
  float cascade_far[4];    // far distances over the range
};
extern ShadowMaps shadow_maps;
// The last cascade's far distance for a view direction.
float shadow_far_distance(vec4f view_dir);
// The minimum-area orientation of one cascade: returns the rotation index
// 0..8 (steps of 10 degrees) and the light basis rows X, Y of it.
int shadow_cascade_basis(const vec4f corners[8], vec4f light, vec4f& bx, vec4f& by);
void render_shadow_maps(float t, float s);

// Camera movement wrapped into the world's repeat (each of x and z into (-128, 128]).
float wrap_world_delta(float v);
// The TAA blend factor for a camera move of length m and the jitter weight.
float taa_blend_factor(float m, float jitter_weight);
void temporal_filter(Texture* current, Texture* aux, Texture* history, float f);
void finish_frame();
// Full-screen pass mapping for the current target size.
void set_screen_mapping_vs16();
