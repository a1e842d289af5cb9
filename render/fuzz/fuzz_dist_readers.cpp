// libFuzzer target over the distance-field font and icon description
// readers: every input is parsed from an exactly sized buffer by both
// readers, and whatever parses is laid out and drawn into a batch, checking
// that the glyph count of the text box matches the quads written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "render/distFont.h"
#include "render/renderBatch.h"

static BaseRenderBatchState fuzz_state;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const char* text = (const char*)data;
  DistFont font;
  if (font.parse(text, (int)size, "fuzz", nullptr)) {
    // The input's last bytes double as the text to lay out.
    int len = size < 32 ? (int)size : 32;
    const char* sample = text + size - len;
    int n = 0;
    font.calcTextBox(sample, len, &n);
    RenderBatch batch(4096);
    for (int flags = 0; flags < 16; flags += 5)
      font.renderText(batch, 0, 0, 100, 100, flags, 0xFFFFFFFF, 12, sample, len, 0, 1, 1, 2, 0, &fuzz_state);
    int quads = 0;
    for (RenderBatch::Group& g : batch.groups)
      for (RenderBatch::Entry* e = g.first; e; e = e->next) quads += e->size / DIST_GLYPH_BYTES;
    if (quads != 4 * n) abort();
  }
  DistIcons icons;
  if (icons.parse(text, (int)size, "fuzz", nullptr)) {
    RenderBatch batch(4096);
    for (int id = -1; id <= icons.icons.count() && id < 64; id++)
      icons.renderIcon(batch, 10, 10, 0.8f, 0.6f, 1, id, 0, 1, 1, 1, 0, 0, 0, 0, 0, &fuzz_state);
    icons.getIconId("a");
  }
  return 0;
}
