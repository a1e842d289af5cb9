// Device lifecycle, frame pacing, presentation, textures and render targets.
#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "lib/check.h"
#include "render/d3d_internal.h"
#include "render/d3d_shaders.h"
#include "render/font.h"

#if defined(__SANITIZE_ADDRESS__)
// Set only in AddressSanitizer builds; it turns on the driver pinning and the leak suppressions
// further down.
#define QV_LEAK_CHECK 1
#include <dlfcn.h>
#include <link.h>
#endif

// The one device state, shared by the layer's files. close_d3d assigns a default-constructed
// GlDevice to it, so the next init_d3d starts from zero GL names and the default flags.
GlDevice gl;
// The SDL GL context while a device exists, otherwise null; most entry points test it before
// touching GL.
void* d3d = nullptr;
// The device's size, which is the size of the back buffer and of the depth surface. It can differ
// from the window's drawable; when the two match, the back buffer is the window itself.
int d3d_wd = 0, d3d_ht = 0;
// While true, render_d3d_frame refuses to start a frame until the fence set two frames before has
// signalled.
bool d3d_limit_buffered_frames = true;
bool d3d_fullscreen = false;
bool d3d_vsync = false;
// Called by render_d3d_frame with the time it was given; the fence of the frame is set after it
// returns.
void (*d3d_frame_callback)(float t) = nullptr;
// Called at the end of each successful resize_d3d, after the surfaces and default-pool resources
// are recreated.
void (*d3d_resize_callback)() = nullptr;
// Called first by render_splash_frame, even when there is no device.
void (*d3d_pump_messages)() = nullptr;

// Texture slots. `used` marks a taken slot; create_texture takes the first free one and
// release_texture resets a slot to a default Texture.
Texture d3d_textures[MAX_TEXTURES];

// ---------------------------------------------------------------- formats

static const GlFormat gl_formats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 0, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 0, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, 0, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, 0, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
};

// Linear search of gl_formats. Callers take a null result as an unsupported format: creation and
// locking fail and texture_level_bytes gives 0.
const GlFormat* gl_format_of(int d3d_format) {
  for (const GlFormat& f : gl_formats)
    if (f.d3d == d3d_format) return &f;
  return nullptr;
}

// Maps the renderer's format codes 1 to 11 to Direct3D formats; any other code gives 0. Example:
// create_screen_render_texture passes code 1, which gives D3DFMT_A8R8G8B8.
int tex_format_to_d3d(int code) {
  static const int table[] = {0,
                              D3DFMT_A8R8G8B8,
                              D3DFMT_A4R4G4B4,
                              D3DFMT_A1R5G5B5,
                              D3DFMT_R5G6B5,
                              D3DFMT_G16R16,
                              D3DFMT_R16F,
                              D3DFMT_G16R16F,
                              D3DFMT_A16B16G16R16F,
                              D3DFMT_R32F,
                              D3DFMT_G32R32F,
                              D3DFMT_A32B32G32R32F};
  return code >= 1 && code <= 11 ? table[code] : 0;
}

// Compressed formats count whole 4 x 4 blocks, at least one each way. Example: a 10 x 6 DXT1 level
// has 3 x 2 blocks of 8 bytes, so 48 bytes. Other formats give w * h * bytes per pixel, e.g. 256 x
// 256 A8R8G8B8 gives 262144.
int texture_level_bytes(int format, int w, int h) {
  const GlFormat* f = gl_format_of(format);
  if (!f) return 0;
  if (f->blockBytes) {
    int bw = (w + 3) / 4, bh = (h + 3) / 4;
    return (bw < 1 ? 1 : bw) * (bh < 1 ? 1 : bh) * f->blockBytes;
  }
  return w * h * f->bytesPerPixel;
}

// ---------------------------------------------------------------- textures

static int full_mip_count(int w, int h) {
  // Counts levels by halving each side down to 1 until both are 1. Example: 256 x 64 goes 128x32,
  // 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, which is 9 levels.
  int n = 1;
  while (w > 1 || h > 1) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    n++;
  }
  return n;
}

// Only a slot with both sides 0 follows the back buffer, and it reads d3d_wd and d3d_ht as they
// are at the call. That is why screen-sized textures get the new size when resize_d3d recreates
// them.
void texture_size(const Texture* tex, int& w, int& h) {
  w = tex->width, h = tex->height;
  if (w == 0 && h == 0) w = d3d_wd, h = d3d_ht;
}

// Clears pending error flags, so the glGetError after the following calls reports only their own
// failures.
static void drain_gl_errors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Creates immutable storage for the slot and sets its swizzle, leaving tex->texture untouched if
// GL reports an error. Levels of 0 ask for the full chain.
bool create_gl_texture(Texture* tex) {
  const GlFormat* f = gl_format_of(tex->format);
  int w, h;
  texture_size(tex, w, h);
  if (!f || w < 1 || h < 1) {
    debug("error creating texture (code 0x%08X)", 0x8876086Cu);
    return false;
  }
  int levels = tex->levels > 0 ? tex->levels : full_mip_count(w, h);
  // glTextureStorage2D rejects more levels than the chain has. Example: 64 x 64 asking for 10
  // levels gets 7.
  if (levels > full_mip_count(w, h)) levels = full_mip_count(w, h);
  drain_gl_errors();
  GLuint t = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &t);
  glTextureStorage2D(t, levels, f->internal, w, h);
  // Without the swizzle, GL would read the channels a format lacks differently from Direct3D (see
  // GlFormat::swizzle).
  glTextureParameteriv(t, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    glDeleteTextures(1, &t);
    debug("error creating texture (code 0x%08X)", err);
    return false;
  }
  tex->texture = t;
  return true;
}

// Detaches the texture from every render target slot of rtFbo before deleting it, so gl.rt never
// names a deleted texture. The GL name is zeroed even when there was none; the slot's other fields
// stay.
void release_gl_texture(Texture* tex) {
  if (tex->texture) {
    for (int i = 0; i < MAX_RENDER_TARGETS; i++)
      if (gl.rt[i] == tex) {
        glNamedFramebufferTexture(gl.rtFbo, GL_COLOR_ATTACHMENT0 + i, 0, 0);
        gl.rt[i] = nullptr;
      }
    glDeleteTextures(1, &tex->texture);
  }
  tex->texture = 0;
}

// The slot is reset before it is filled and again on failure, so a failed creation leaves it free.
// Returns null when every slot is used or GL refuses the texture.
Texture* create_texture(int width, int height, int levels, int usage, int format, int pool) {
  ASSERT(d3d);
  for (int i = 0; i < MAX_TEXTURES; i++) {
    Texture* t = &d3d_textures[i];
    if (t->used) continue;
    *t = Texture{};
    t->width = width, t->height = height, t->levels = levels;
    t->usage = usage, t->format = format, t->pool = pool;
    if (!create_gl_texture(t)) {
      *t = Texture{};
      return nullptr;
    }
    t->used = true;
    return t;
  }
  debug("reached MAX_TEXTURES");
  return nullptr;
}

// One level in the default pool, so resize_d3d drops and recreates it and its contents are lost
// then.
Texture* create_dynamic_texture(int w, int h, int code) {
  return create_texture(w, h, 1, D3DUSAGE_DYNAMIC, tex_format_to_d3d(code), D3DPOOL_DEFAULT);
}
// Managed pool: kept across resizes, unlike default-pool textures.
Texture* create_managed_texture(int w, int h) {
  return create_texture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}
Texture* create_render_texture(int w, int h, int code) {
  return create_texture(w, h, 1, D3DUSAGE_RENDERTARGET, tex_format_to_d3d(code), D3DPOOL_DEFAULT);
}
// A 0 x 0 render texture with code 1, so it takes the back buffer's size at creation and again at
// each resize.
Texture* create_screen_render_texture() { return create_render_texture(0, 0, 1); }

void release_texture(Texture* tex) {
  if (!tex) return;
  release_gl_texture(tex);  // deleting a bound texture unbinds it from every sampler
  // The lock buffer belongs to the slot and is freed only here, in replace_texture and in
  // resize_d3d.
  free(tex->lockData);
  *tex = Texture{};
}

// The holder's own GL texture and lock buffer are released, then it takes every field of fresh, GL
// name included. The fresh slot is reset, which frees it. Pointers to holder stay valid and now
// show the new image.
void replace_texture(Texture* holder, Texture* fresh) {
  if (!holder || !fresh || holder == fresh) return;
  release_gl_texture(holder);
  free(holder->lockData);
  *holder = *fresh;
  *fresh = Texture{};
}

// The GL texture name, or 0 for a null texture.
unsigned get_d3d_texture(Texture* tex) { return tex ? tex->texture : 0; }

// Level sizes halve per level with a floor of 1. Example: 100 x 40 at level 6 gives 100>>6 = 1 and
// 40>>6 = 0, which becomes 1, so 1 x 1. Returns false for an unknown format, a slot without a GL
// texture or a GL error.
bool upload_texture_level(Texture* tex, int level, const void* data, int pitch) {
  const GlFormat* f = gl_format_of(tex->format);
  if (!f || !tex->texture) return false;
  int w, h;
  texture_size(tex, w, h);
  w = w >> level ? w >> level : 1;
  h = h >> level ? h >> level : 1;
  drain_gl_errors();
  if (f->blockBytes) {
    // Compressed data is taken as one packed level of whole blocks; pitch is not used.
    glCompressedTextureSubImage2D(tex->texture, level, 0, 0, w, h, f->internal,
                                  texture_level_bytes(tex->format, w, h), data);
  } else {
    ASSERT(pitch % f->bytesPerPixel == 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The pitch in bytes becomes a row length in pixels, so a 1024-byte pitch on a 200-pixel-wide
    // A8R8G8B8 level skips the 224 padding bytes of each row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / f->bytesPerPixel);
    glTextureSubImage2D(tex->texture, level, 0, 0, w, h, f->format, f->type, data);
    // Row length is restored so later uploads and readbacks see packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  return glGetError() == GL_NO_ERROR;
}

// Locks level 0 only, through a CPU buffer with tightly packed rows. The buffer is allocated at
// the first lock and kept for later locks; unlock_texture uploads it.
void* lock_texture(Texture* tex, int& pitch, bool discard) {
  const GlFormat* f = tex ? gl_format_of(tex->format) : nullptr;
  if (!f || !tex->texture) {
    debug("error locking texture (code 0x%08X)", 0x8876086Cu);
    return nullptr;
  }
  int w, h;
  texture_size(tex, w, h);
  // Compressed formats lock as rows of blocks, like Direct3D.
  int rowBytes = f->blockBytes ? ((w + 3) / 4) * f->blockBytes : w * f->bytesPerPixel;
  // Example: a 10 x 6 DXT1 texture locks as 2 rows of 24 bytes.
  int rows = f->blockBytes ? (h + 3) / 4 : h;
  if (!tex->lockData) {
    tex->lockData = (uint8_t*)malloc((size_t)rowBytes * rows);
    if (!tex->lockData) {
      debug("error locking texture (code 0x%08X)", 0x8007000Eu);
      return nullptr;
    }
    tex->lockPitch = rowBytes;
  }
  // Without discard the lock shows the current contents, as Direct3D's does.
  if (!(discard && (tex->usage & D3DUSAGE_DYNAMIC))) {
    // The buffer size is passed so GL never writes past the lock buffer.
    int bytes = rowBytes * rows;
    // Alignment 1 matches the packed lockPitch; wider alignment could pad rows of odd byte widths.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (f->blockBytes)
      glGetCompressedTextureImage(tex->texture, 0, bytes, tex->lockData);
    else
      glGetTextureImage(tex->texture, 0, f->format, f->type, bytes, tex->lockData);
  }
  // A discarding lock of a dynamic texture skips the readback, so the buffer still holds what the
  // previous lock left in it.
  pitch = tex->lockPitch;
  return tex->lockData;
}

void unlock_texture(Texture* tex) {
  if (!tex || !tex->lockData) return;
  // Uploads the whole of level 0 from the lock buffer. The buffer stays allocated, and an upload
  // failure is not reported.
  upload_texture_level(tex, 0, tex->lockData, tex->lockPitch);
}

// A texture of one level is read from level 0 whatever the mip filter says,
// so it gets the same filter for minifying as for magnifying: the picture is
// the same, and a software rasteriser then skips the per-pixel level of
// detail it would otherwise compute for every read.
static void apply_min_filter(int stage) {
  // Linear with one level gives GL_LINEAR, with several levels GL_LINEAR_MIPMAP_LINEAR; nearest
  // gives GL_NEAREST or GL_NEAREST_MIPMAP_NEAREST in the same way.
  GLint min = gl.samplerLinear[stage] ? gl.boundSingleLevel[stage] ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR
                                      : gl.boundSingleLevel[stage] ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  // The cached value starts at 0 after init, so the first call on each sampler always reaches GL.
  if (min == gl.samplerMinFilter[stage]) return;
  glSamplerParameteri(gl.samplers[stage], GL_TEXTURE_MIN_FILTER, min);
  gl.samplerMinFilter[stage] = min;
}

static bool has_single_level(const Texture* tex) {
  int w, h;
  texture_size(tex, w, h);
  // A 1 x 1 texture counts even when its levels field is 0, because its full chain is one level.
  return tex->levels == 1 || full_mip_count(w, h) == 1;
}

// Stages outside the samplers are ignored. A null texture unbinds the unit and counts as mipmapped
// for the filter.
void set_texture(int stage, Texture* tex) {
  if (stage < 0 || stage >= MAX_SAMPLERS) return;
  glBindTextureUnit(stage, tex ? tex->texture : 0);
  gl.boundSingleLevel[stage] = tex && has_single_level(tex);
  apply_min_filter(stage);
}

void set_texture_filter(int stage, bool linear) {
  if (stage < 0 || stage >= MAX_SAMPLERS) return;
  // The magnifying filter is set here directly; the minifying one also depends on the bound
  // texture, so it goes through apply_min_filter.
  glSamplerParameteri(gl.samplers[stage], GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  gl.samplerLinear[stage] = linear;
  apply_min_filter(stage);
}

static GLint address_mode(int a) {
  // 0 gives repeat, 2 gives clamp to border, and every other value clamps to the edge.
  return a == 0 ? GL_REPEAT : a == 2 ? GL_CLAMP_TO_BORDER : GL_CLAMP_TO_EDGE;
}

void set_texture_address(int stage, int u, int v, int w) {
  if (stage < 0 || stage >= MAX_SAMPLERS) return;
  // A negative v takes u's mode and a negative w then takes v's, so (0, -1, -1) repeats on all
  // three axes.
  if (v < 0) v = u;
  if (w < 0) w = v;
  GLuint s = gl.samplers[stage];
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, address_mode(u));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, address_mode(v));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, address_mode(w));
}

void set_default_sampler_states() {
  for (int i = 0; i < MAX_SAMPLERS; i++) {
    // Linear filtering, with address mode 1 clamping to the edge.
    set_texture_filter(i, true);
    set_texture_address(i, 1, 1, 1);
  }
}

// ---------------------------------------------------------------- render targets

// Real window drawable size (the device takes the client size in a window).
static void drawable_size(int& w, int& h) {
  SDL_GL_GetDrawableSize(gl.window, &w, &h);
  // Falls back to the window size when the drawable reports no size.
  if (w < 1 || h < 1) SDL_GetWindowSize(gl.window, &w, &h);
}

// bottom_up: the window's framebuffer, whose row 0 is the bottom one. The
// lower-left clip origin draws the top of clip space into its last row, so
// the picture is the same way up as in a texture target (GL negates the
// facing test with the origin, so culling keeps its meaning too).
static void bind_target_fbo(GLuint fbo, int w, int h, bool bottom_up) {
  // The clip origin changes only when the orientation does, so repeated binds of one kind cost no
  // clip-control call.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (bottom_up != gl.targetBottomUp) glClipControl(bottom_up ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // These are set before set_viewport, because gl_rect_y reads them to turn the viewport rows over
  // on the window's framebuffer.
  gl.targetBottomUp = bottom_up;
  gl.targetHt = h;
  set_viewport(0, 0, w, h);  // setting target 0 resets the viewport, as in Direct3D
}

// Draw buffers run up to the highest bound target, with GL_NONE in the gaps. Example: targets 0
// and 2 give {ATTACHMENT0, NONE, ATTACHMENT2}. With none bound, one GL_NONE buffer is given.
static void update_draw_buffers() {
  GLenum bufs[MAX_RENDER_TARGETS];
  int n = 0;
  for (int i = 0; i < MAX_RENDER_TARGETS; i++) {
    bufs[i] = gl.rt[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (gl.rt[i]) n = i + 1;
  }
  glNamedFramebufferDrawBuffers(gl.rtFbo, n > 0 ? n : 1, bufs);
}

// Only index 0 switches drawing to rtFbo, sets the depth attachment and resets the viewport to the
// texture's size. Other indices only attach or detach a texture. A null texture at index 0 is
// ignored.
void set_render_target(Texture* tex, int index, bool with_depth) {
  if (index < 0 || index >= MAX_RENDER_TARGETS) return;
  if (!tex) {
    if (index == 0) return;  // target 0 cannot be cleared, only replaced
    glNamedFramebufferTexture(gl.rtFbo, GL_COLOR_ATTACHMENT0 + index, 0, 0);
    gl.rt[index] = nullptr;
    update_draw_buffers();
    return;
  }
  glNamedFramebufferTexture(gl.rtFbo, GL_COLOR_ATTACHMENT0 + index, tex->texture, 0);
  gl.rt[index] = tex;
  if (index == 0) {
    gl.rtDepth = with_depth;
    // The device-sized depth surface is attached only when asked for; without it the depth
    // attachment is cleared.
    glNamedFramebufferRenderbuffer(gl.rtFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   with_depth ? gl.depthRb : 0);
    update_draw_buffers();
    gl.targetIsBackBuffer = false;
    int w, h;
    texture_size(tex, w, h);
    bind_target_fbo(gl.rtFbo, w, h, false);
  } else {
    update_draw_buffers();
  }
}

void set_back_buffer_target() {
  // Texture targets above 0 are dropped with the switch, as Direct3D's
  // back-buffer-only target set has no room for them.
  for (int i = 0; i < MAX_RENDER_TARGETS; i++) {
    if (gl.rt[i]) glNamedFramebufferTexture(gl.rtFbo, GL_COLOR_ATTACHMENT0 + i, 0, 0);
    gl.rt[i] = nullptr;
  }
  gl.targetIsBackBuffer = true;
  int dw, dh;
  drawable_size(dw, dh);
  // Decided at each call from the current drawable size, so a window that gets back to the
  // device's size draws straight into its own framebuffer again.
  gl.backIsWindow = dw == d3d_wd && dh == d3d_ht;
  if (gl.backIsWindow)
    bind_target_fbo(0, d3d_wd, d3d_ht, true);
  else
    bind_target_fbo(gl.backFbo[gl.backIndex], d3d_wd, d3d_ht, false);
}

// Copies the same rectangle of level 0 in place from one texture to the other. It does nothing
// when either slot has no GL texture or the rectangle is empty.
void copy_texture_rect(Texture* fromTex, Texture* toTex, int x, int y, int w, int h) {
  ASSERT(fromTex);
  ASSERT(toTex);
  if (!fromTex->texture || !toTex->texture || w <= 0 || h <= 0) return;
  glCopyImageSubData(fromTex->texture, GL_TEXTURE_2D, 0, x, y, 0, toTex->texture, GL_TEXTURE_2D, 0, x, y, 0, w, h, 1);
}

static void blit(GLuint from, int fw, int fh, GLuint to, int tw, int th) {
  // Scales with nearest filtering when the two sizes differ.
  glBlitNamedFramebuffer(from, to, 0, 0, fw, fh, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void copy_texture(Texture* fromTex, Texture* toTex) {
  ASSERT(fromTex);
  ASSERT(toTex);
  if (!fromTex->texture || !toTex->texture) return;
  int fw, fh, tw, th;
  texture_size(fromTex, fw, fh);
  texture_size(toTex, tw, th);
  glNamedFramebufferTexture(gl.copyFbo[0], GL_COLOR_ATTACHMENT0, fromTex->texture, 0);
  glNamedFramebufferTexture(gl.copyFbo[1], GL_COLOR_ATTACHMENT0, toTex->texture, 0);
  blit(gl.copyFbo[0], fw, fh, gl.copyFbo[1], tw, th);
  // Both copy framebuffers are left without attachments, so they never refer to a texture that is
  // later released.
  glNamedFramebufferTexture(gl.copyFbo[0], GL_COLOR_ATTACHMENT0, 0, 0);
  glNamedFramebufferTexture(gl.copyFbo[1], GL_COLOR_ATTACHMENT0, 0, 0);
}

bool copy_back_buffer(Texture* to) {
  if (!d3d || !to || !to->texture) return false;
  int tw, th;
  texture_size(to, tw, th);
  drain_gl_errors();
  glNamedFramebufferTexture(gl.copyFbo[1], GL_COLOR_ATTACHMENT0, to->texture, 0);
  // On the window, the read buffer is the one being drawn, which is the front buffer of a
  // single-buffered window.
  if (gl.backIsWindow) {
    // The window's rows run bottom up; the texture's top down.
    glNamedFramebufferReadBuffer(0, gl.windowDrawBuffer);
    // Destination rows run from th down to 0, which turns the window's bottom-up rows into the
    // texture's top-down order.
    glBlitNamedFramebuffer(0, gl.copyFbo[1], 0, 0, d3d_wd, d3d_ht, 0, th, tw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    blit(gl.backFbo[gl.backIndex], d3d_wd, d3d_ht, gl.copyFbo[1], tw, th);
  }
  glNamedFramebufferTexture(gl.copyFbo[1], GL_COLOR_ATTACHMENT0, 0, 0);
  // False when GL reported an error during the copy.
  return glGetError() == GL_NO_ERROR;
}

bool check_rt_blending(int code) {
  const GlFormat* f = gl_format_of(tex_format_to_d3d(code));
  if (!d3d || !f) return false;
  GLint r = GL_NONE;
  // Asks the driver whether blending works on a render target of the format; full support or
  // support with caveats both count as yes.
  glGetInternalformativ(GL_TEXTURE_2D, f->internal, GL_FRAMEBUFFER_BLEND, 1, &r);
  return r == GL_FULL_SUPPORT || r == GL_CAVEAT_SUPPORT;
}

// ---------------------------------------------------------------- device objects

// The size-dependent objects: back and front buffers and the scene depth surface.
static bool create_surfaces() {
  drain_gl_errors();
  // Two colour buffers of the device's size, used as back and front buffers in turn by
  // present_d3d_frame.
  glCreateRenderbuffers(2, gl.backRb);
  glCreateFramebuffers(2, gl.backFbo);
  const float black[4] = {0, 0, 0, 1};
  for (int i = 0; i < 2; i++) {
    glNamedRenderbufferStorage(gl.backRb[i], GL_RGB8, d3d_wd, d3d_ht);
    glNamedFramebufferRenderbuffer(gl.backFbo[i], GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl.backRb[i]);
    // Cleared to black, so presenting before anything is drawn shows black.
    glClearNamedFramebufferfv(gl.backFbo[i], GL_COLOR, 0, black);
  }
  gl.backIndex = 0;
  glCreateRenderbuffers(1, &gl.depthRb);
  // The D24S8 depth surface; only texture targets attach it (set_render_target).
  glNamedRenderbufferStorage(gl.depthRb, GL_DEPTH24_STENCIL8, d3d_wd, d3d_ht);
  return glGetError() == GL_NO_ERROR;
}

static void release_surfaces() {
  // The depth surface is detached from rtFbo before it is deleted. GL ignores zero names in the
  // deletes, and zeroing the names makes a second release harmless.
  if (gl.rtFbo) glNamedFramebufferRenderbuffer(gl.rtFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glDeleteFramebuffers(2, gl.backFbo);
  glDeleteRenderbuffers(2, gl.backRb);
  glDeleteRenderbuffers(1, &gl.depthRb);
  gl.backFbo[0] = gl.backFbo[1] = gl.backRb[0] = gl.backRb[1] = gl.depthRb = 0;
}

static void create_queries() {
  // Fences are made at once, so render_d3d_frame always finds one to wait on and flush_gpu's
  // assertion holds.
  for (GLsync& q : gl.frameQuery) q = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl.frameQueryIndex = 0;
  gl.flushQuery = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

static void release_queries() {
  for (GLsync& q : gl.frameQuery) {
    if (q) glDeleteSync(q);
    q = nullptr;
  }
  if (gl.flushQuery) glDeleteSync(gl.flushQuery);
  gl.flushQuery = nullptr;
}

static void apply_swap_interval() {
  // A failure is reported only when vertical sync was asked for.
  if (SDL_GL_SetSwapInterval(d3d_vsync ? 1 : 0) != 0 && d3d_vsync) debug("vertical sync not available");
}

#ifdef QV_LEAK_CHECK
// Under AddressSanitizer: Mesa's GL driver keeps allocations of a context
// for the life of the process, and it is unloaded before the leak check
// runs at exit, so its frames would have no module name to tell them from
// ours. Loading it once more with RTLD_NODELETE keeps it mapped, and the
// built-in suppression below names it. On an X11 display the video
// system's D-Bus library likewise keeps a connection buffer to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dri.so\nleak:libdbus-1.so\n"; }

// Called for each loaded object. RTLD_NOLOAD only takes an object already loaded, and
// RTLD_NODELETE keeps it mapped. Returning 0 goes on to the next object.
static int pin_dri_object(struct dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so")) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}
static void keep_gl_driver_for_leak_check() { dl_iterate_phdr(pin_dri_object, nullptr); }
#else
static void keep_gl_driver_for_leak_check() {}
#endif

// Closes any earlier device, then makes a GL 4.5 core context for the window. A width or height
// below 1 comes from the desktop mode when fullscreen, else from the drawable. Objects, surfaces,
// fences, sampler and render states, the back-buffer target and the shader compiler follow in that
// order. A failure after the context exists goes through close_d3d.
bool init_d3d(SDL_Window* window, int width, int height, bool fullscreen, bool vsync) {
  close_d3d();
  if (!window) return false;
  d3d_fullscreen = fullscreen;
  d3d_vsync = vsync;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // The window gets no depth or stencil; scene depth lives in depthRb.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GLContext ctx = SDL_GL_CreateContext(window);
  if (!ctx) {
    debug("can't create GL 4.5 core context: %s", SDL_GetError());
    return false;
  }
  keep_gl_driver_for_leak_check();
  if (epoxy_gl_version() < 45) {
    // The version comes as major * 10 + minor, so 46 prints as 4.6.
    debug("GL 4.5 is required, the driver offers %d.%d", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    SDL_GL_DeleteContext(ctx);
    return false;
  }
  d3d = ctx;
  gl.window = window;
  if (fullscreen) {
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
      if (width < 1) width = dm.w;
      if (height < 1) height = dm.h;
    }
  } else {
    int dw, dh;
    drawable_size(dw, dh);
    if (width < 1) width = dw;
    if (height < 1) height = dh;
  }
  d3d_wd = width;
  d3d_ht = height;
  debug("starting d3d in %dx%d", d3d_wd, d3d_ht);
  apply_swap_interval();

  // Texture targets and back buffers hold their top row first; bind_target_fbo switches to the
  // lower-left origin only for the window's framebuffer.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  GLint double_buffered = 0;
  glGetIntegerv(GL_DOUBLEBUFFER, &double_buffered);
  // A single-buffered window draws and reads its front buffer; this choice decides how presents
  // are kept and grabbed.
  gl.windowDrawBuffer = double_buffered ? GL_BACK : GL_FRONT;
  glCreateVertexArrays(1, &gl.vao);
  glBindVertexArray(gl.vao);
  glCreateFramebuffers(1, &gl.rtFbo);
  glCreateFramebuffers(2, gl.copyFbo);
  glCreateBuffers(3, gl.ubo);
  glNamedBufferStorage(gl.ubo[UBO_VS_CONSTS], sizeof(gl.vsConsts), gl.vsConsts, GL_DYNAMIC_STORAGE_BIT);
  glNamedBufferStorage(gl.ubo[UBO_PS_CONSTS], sizeof(gl.psConsts), gl.psConsts, GL_DYNAMIC_STORAGE_BIT);
  glNamedBufferStorage(gl.ubo[UBO_DEVICE], sizeof(gl.deviceBlock), gl.deviceBlock, GL_DYNAMIC_STORAGE_BIT);
  // Binding points 0 to 2 match UBO_VS_CONSTS, UBO_PS_CONSTS and UBO_DEVICE, in that order.
  for (int i = 0; i < 3; i++) glBindBufferBase(GL_UNIFORM_BUFFER, i, gl.ubo[i]);
  glCreateSamplers(MAX_SAMPLERS, gl.samplers);
  // Each sampler object stays on its unit; later sampler state is set on the object by name.
  for (int i = 0; i < MAX_SAMPLERS; i++) glBindSampler(i, gl.samplers[i]);

  // The full-screen quad of draw_postfx, in its own vertex array.
  static const float quad[] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
  glCreateBuffers(1, &gl.postfxVb);
  // Four vertices of three floats (stride 12), in strip order (-1,-1), (-1,1), (1,-1), (1,1),
  // which covers all of clip space. The storage is immutable.
  glNamedBufferStorage(gl.postfxVb, sizeof(quad), quad, 0);
  glCreateVertexArrays(1, &gl.postfxVao);
  glEnableVertexArrayAttrib(gl.postfxVao, 0);
  glVertexArrayAttribFormat(gl.postfxVao, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(gl.postfxVao, 0, 0);
  glVertexArrayVertexBuffer(gl.postfxVao, 0, gl.postfxVb, 0, 12);

  if (!create_surfaces()) {
    debug("FAILED to create scene z-buffer surface (code 0x%08X)", glGetError());
    close_d3d();
    return false;
  }
  create_queries();
  set_default_sampler_states();
  reset_render_states();
  set_back_buffer_target();
  init_shader_compiler();
  debug("init d3d ok (%dx%d)", d3d_wd, d3d_ht);
  return true;
}

// The copy of the shown frame that present keeps (keep_window_frame).
static void release_kept_frame() {
  // Cleared with keptValid, so a grab can never read a freed copy.
  free(gl.kept);
  gl.kept = nullptr;
  gl.keptValid = false;
}

// Frees slot resources, shaders and surfaces while the context is still current, then deletes the
// context and resets the device state. Does nothing without a device.
void close_d3d() {
  if (!d3d) return;
  debug("close d3d");
  release_front_buffer();
  release_kept_frame();
  release_queries();
  for (Texture& t : d3d_textures)
    if (t.used) release_texture(&t);
  for (VertexBuffer& b : d3d_vbuffers)
    if (b.used) free_vb(&b);
  for (IndexBuffer& b : d3d_ibuffers)
    if (b.used) free_ib(&b);
  // Cached declarations are forgotten; get_vdecl refills the array from its start.
  d3d_num_vdecls = 0;
  release_all_shaders();
  release_surfaces();
  glDeleteFramebuffers(1, &gl.rtFbo);
  glDeleteFramebuffers(2, gl.copyFbo);
  glDeleteBuffers(3, gl.ubo);
  glDeleteSamplers(MAX_SAMPLERS, gl.samplers);
  glDeleteVertexArrays(1, &gl.vao);
  glDeleteVertexArrays(1, &gl.postfxVao);
  glDeleteBuffers(1, &gl.postfxVb);
  SDL_GL_DeleteContext((SDL_GLContext)d3d);
  d3d = nullptr;
  gl = GlDevice{};
}

// Releases what Direct3D keeps in the default pool (non-static buffers, default-pool textures),
// the fences, the grab and kept frames and the surfaces, then recreates them at the new size.
// Failures to recreate a texture or buffer are only logged, and that slot stays used without a GL
// object.
bool resize_d3d(int width, int height, bool fullscreen, bool force) {
  if (!d3d) return false;
  // A windowed 0 in either side keeps the whole current size; e.g. (0, 600) keeps d3d_wd x d3d_ht.
  if (!fullscreen && (width == 0 || height == 0)) width = d3d_wd, height = d3d_ht;
  if (fullscreen && (width < 1 || height < 1)) {  // no size asked: the desktop mode's
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
      if (width < 1) width = dm.w;
      if (height < 1) height = dm.h;
    }
  }
  // Without force, a request for the current size and mode changes nothing and succeeds.
  if (!force && width == d3d_wd && height == d3d_ht && fullscreen == d3d_fullscreen) return true;
  const char* mode = fullscreen ? "fullscreen" : "windowed";
  debug("=== resizing d3d to %dx%d %s", width, height, mode);
  if (fullscreen != d3d_fullscreen) {
    if (fullscreen) {
      SDL_DisplayMode want = {0, width, height, 0, nullptr}, got;
      if (SDL_GetClosestDisplayMode(0, &want, &got)) SDL_SetWindowDisplayMode(gl.window, &got);
    }
    // The window refusing the mode leaves the device as it was.
    if (SDL_SetWindowFullscreen(gl.window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0) {
      debug("Reset failed (code 0x%08X)", 0x88760868u);
      return false;
    }
  }

  // Release what Direct3D keeps in the default pool; the slots keep their parameters.
  set_ib(nullptr);
  // Streams and the index buffer are unbound before their buffers are deleted.
  for (int s = 0; s < 16; s++) set_vb(s, nullptr, 0, 0);
  for (VertexBuffer& b : d3d_vbuffers)
    if (b.used && !(b.flags & VBF_STATIC) && b.buffer) glDeleteBuffers(1, &b.buffer), b.buffer = 0;
  for (IndexBuffer& b : d3d_ibuffers)
    if (b.used && !(b.flags & VBF_STATIC) && b.buffer) glDeleteBuffers(1, &b.buffer), b.buffer = 0;
  // Units are emptied before default-pool textures are deleted.
  for (int s = 0; s < MAX_SAMPLERS; s++) glBindTextureUnit(s, 0);
  for (Texture& t : d3d_textures)
    if (t.used && t.pool == D3DPOOL_DEFAULT) {
      release_gl_texture(&t);
      free(t.lockData);
      t.lockData = nullptr;
    }
  release_queries();
  release_front_buffer();
  release_kept_frame();
  release_surfaces();

  d3d_fullscreen = fullscreen;
  d3d_wd = width;
  d3d_ht = height;
  apply_swap_interval();

  for (Texture& t : d3d_textures)
    if (t.used && t.pool == D3DPOOL_DEFAULT && !create_gl_texture(&t))
      debug("error recreating texture (code 0x%08X)", glGetError());
  for (VertexBuffer& b : d3d_vbuffers)
    if (b.used && !(b.flags & VBF_STATIC) && !create_gl_buffer(b.buffer, b.size, b.flags))
      debug("error creating VB (code 0x%08X)", glGetError());
  for (IndexBuffer& b : d3d_ibuffers)
    if (b.used && !(b.flags & VBF_STATIC) && !create_gl_buffer(b.buffer, b.size, b.flags))
      debug("error creating IB (code 0x%08X)", glGetError());
  if (!create_surfaces()) {
    debug("failed to recreate scene RT");
    // render_d3d_frame and present_d3d_frame refuse to work while this is set; check_d3d_device
    // tries the resize again.
    gl.needsReset = true;
    return false;
  }
  gl.needsReset = false;
  create_queries();
  set_default_sampler_states();
  set_back_buffer_target();
  debug("resized d3d to %dx%d %s", d3d_wd, d3d_ht, mode);
  // Bitmap text follows the new screen height.
  update_font_scale();  // the bitmap text follows the screen height
  if (d3d_resize_callback) d3d_resize_callback();
  return true;
}

// GL has no device loss; a device renders unless its last resize failed, and
// then the resize is tried again at the asked size on each check.
bool check_d3d_device() {
  if (!d3d) return false;
  if (!gl.needsReset) return true;
  // Retries at the size and mode recorded by the failed resize, with force, so it is not skipped
  // as unchanged.
  return resize_d3d(d3d_wd, d3d_ht, d3d_fullscreen, true);
}

// The two fences alternate. The one for this index was set two frames ago, and a zero-timeout poll
// that finds it unsignalled returns false without drawing, so with the limit on the CPU stays
// within two frames of the GPU. The flush bit lets a fence that was never submitted still signal.
bool render_d3d_frame(float t) {
  if (!d3d || gl.needsReset) return false;
  GLsync& q = gl.frameQuery[gl.frameQueryIndex];
  if (d3d_limit_buffered_frames && q) {
    GLenum r = glClientWaitSync(q, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (r == GL_TIMEOUT_EXPIRED || r == GL_WAIT_FAILED) return false;
  }
  // Culling is reset to its default before each frame's callback.
  set_cull_mode(1);
  if (d3d_frame_callback) d3d_frame_callback(t);
  if (q) glDeleteSync(q);
  q = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl.frameQueryIndex ^= 1;
  return true;
}

// glReadPixels gives the bottom row first. The rows are then swapped in place, y with ht-1-y; for
// a height of 5 that is 0 with 4 and 1 with 3, and row 2 stays. The read buffer is put back to the
// draw buffer afterwards.
void read_window_rows(GLenum buffer, uint8_t* out) {
  size_t row = (size_t)d3d_wd * 4;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glNamedFramebufferReadBuffer(0, buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, d3d_wd, d3d_ht, GL_BGRA, GL_UNSIGNED_BYTE, out);
  glNamedFramebufferReadBuffer(0, gl.windowDrawBuffer);
  for (int y = 0; y < d3d_ht / 2; y++) {
    uint8_t* top = out + row * y;
    std::swap_ranges(top, top + row, out + row * (d3d_ht - 1 - y));
  }
}

// Reads the window's back buffer, about to be shown, into gl.kept.
static void keep_window_frame() {
  // Allocated at the first keep at the device's size and freed at each resize, so it always
  // matches d3d_wd x d3d_ht.
  if (!gl.kept) gl.kept = (uint8_t*)malloc((size_t)d3d_wd * 4 * d3d_ht);
  if (!gl.kept) return;
  drain_gl_errors();
  read_window_rows(GL_BACK, gl.kept);
  // The copy is valid only if the read raised no GL error.
  gl.keptValid = glGetError() == GL_NO_ERROR;
}

void keep_shown_frames(bool on) { gl.keepShownFrames = on; }

bool front_buffer_readable() {
  // True in the three cases grab_front_buffer can serve: an offscreen front buffer, a
  // single-buffered window, or a kept copy.
  return !gl.presentedFromWindow || gl.windowDrawBuffer == GL_FRONT || gl.keptValid;
}

// The next present keeps its frame and then takes a screenshot, but only if that copy was read.
void take_screenshot_after_present() {
  gl.keepNextFrame = true;
  gl.screenshotAfterPresent = true;
}

// With the window as back buffer, presenting is the swap, plus an optional copy of the frame
// first. Otherwise the offscreen back buffer is blitted to the window, the window swapped and the
// two offscreen buffers exchanged.
void present_d3d_frame() {
  if (!d3d || gl.needsReset) return;
  // Recorded so grab_front_buffer knows where the shown frame is.
  gl.presentedFromWindow = gl.backIsWindow;
  // A copy kept at an earlier present no longer matches the shown frame.
  gl.keptValid = false;
  if (gl.backIsWindow) {
    // Only a double-buffered window loses its frame at the swap, so only then is a copy made.
    if (gl.windowDrawBuffer == GL_BACK && (gl.keepShownFrames || gl.keepNextFrame)) keep_window_frame();
    gl.keepNextFrame = false;
    SDL_GL_SwapWindow(gl.window);
    if (gl.screenshotAfterPresent) {
      gl.screenshotAfterPresent = false;
      if (gl.keptValid) take_screenshot();
    }
    return;
  }
  int dw, dh;
  drawable_size(dw, dh);
  // The back buffer holds its top row first; the window's row 0 is its bottom.
  GLuint back = gl.backFbo[gl.backIndex];
  // Rows are turned over (destination y from dh to 0) and scaled to the drawable. Nearest
  // filtering is used only when the sizes match; e.g. 1280 x 720 on a 1920 x 1080 drawable is
  // filtered linearly.
  glBlitNamedFramebuffer(back, 0, 0, 0, d3d_wd, d3d_ht, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                         dw == d3d_wd && dh == d3d_ht ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(gl.window);
  // The presented buffer becomes the front buffer; drawing goes on in the other.
  gl.backIndex ^= 1;
  // The draw framebuffer still names the buffer just shown, so it is rebound when the back buffer
  // is the target; a texture target stays bound.
  if (gl.targetIsBackBuffer) glBindFramebuffer(GL_FRAMEBUFFER, gl.backFbo[gl.backIndex]);
}

void render_splash_frame() {
  // Messages are pumped even without a device, so the window stays responsive.
  if (d3d_pump_messages) d3d_pump_messages();
  if (!d3d || gl.needsReset) return;
  set_back_buffer_target();
  set_cull_mode(1);
  draw_splash();
  present_d3d_frame();
}

// Lists the sizes of modes in the desktop's pixel format, dropping repeats such as refresh-rate
// variants. Adds to what the array already holds.
void get_d3d_modes(DynArray<D3dMode>& modes) {
  SDL_DisplayMode desk;
  bool haveDesk = SDL_GetDesktopDisplayMode(0, &desk) == 0;
  Uint32 format = haveDesk ? desk.format : (Uint32)SDL_PIXELFORMAT_RGB888;
  int n = SDL_GetNumDisplayModes(0), found = 0;
  for (int i = 0; i < n; i++) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0 || m.format != format || m.w < 1 || m.h < 1) continue;
    found++;
    D3dMode dm = {m.w, m.h};
    if (modes.find(dm) < 0) modes.push_back(dm);
  }
  // Drivers without a mode list (offscreen, some virtual displays) offer the desktop's.
  D3dMode dm = {desk.w, desk.h};
  // desk is read only when it was filled in, because haveDesk guards it.
  if (!found && haveDesk && modes.find(dm) < 0) modes.push_back(dm);
}

// Free texture memory in bytes: the driver's own figure where it reports one
// (NVX_gpu_memory_info, ATI_meminfo), else an estimate of half the free system
// memory, since drivers without those figures (software renderers, shared
// memory GPUs) take textures from system memory.
unsigned get_free_texmem() {
  ASSERT(d3d);
  uint64_t kb = 0;
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    GLint v = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, &v);
    kb = (uint64_t)v;
  } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    GLint v[4] = {};
    glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, v);
    kb = (uint64_t)v[0];
  } else {
    // Half the free bytes expressed in KiB: bytes / 2 / 1024 = bytes / 2048. Example: 4 GiB free
    // gives 2097152 KiB, which is 2 GiB.
    kb = (uint64_t)sysconf(_SC_AVPHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE) / 2048;
  }
  uint64_t bytes = kb * 1024;
  // Clamped to the range of unsigned; e.g. 5 GiB reports 0xFFFFFFFF.
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)bytes;
}

// Submits queued commands without waiting for them.
void submit_gpu_work() { glFlush(); }

// Replaces the flush fence with one after all commands so far, then waits in 1 ms slices until it
// signals or the wait fails.
void flush_gpu() {
  ASSERT(gl.flushQuery);
  glDeleteSync(gl.flushQuery);
  gl.flushQuery = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  while (glClientWaitSync(gl.flushQuery, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000) == GL_TIMEOUT_EXPIRED) {
  }
}
