// Fuzzes the distance-field font and icon description readers: seeds (a
// small font, an icon list, and the generated files when given) are mutated
// for a bounded time, each result parsed from an exactly sized buffer, and
// whatever parses is laid out and drawn into a batch. Built with the address
// and undefined-behaviour sanitizers, so any read past a buffer stops the run.
//   fuzz_dist_readers [seconds] [seed files...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "render/distFont.h"
#include "render/renderBatch.h"

namespace {

uint64_t rng_state = 0x9E3779B97F4A7C15ull;
uint32_t rnd() {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return (uint32_t)(rng_state >> 11);
}

std::string seed_font() {
  std::string s = "info face=\"F\" size=10 spread=2\ncommon lineHeight=12 base=0 scaleW=64 scaleH=64\n"
                  "page id=0 file=\"f\"\nchars count=4\n";
  for (int c : {32, 65, 66, 169})
    s += "char id=" + std::to_string(c) + " x=1 y=2 width=6 height=8 xoffset=-1 yoffset=8 xadvance=5\n";
  return s + "kernings count=2\nkerning first=65 second=66 amount=-1\nkerning first=65 second=169 amount=0.5\n";
}

std::string seed_icons() {
  return "info file=\"i\" scaleW=64 scaleH=64 spread=3\nicons count=2\n"
         "icon \"a\" 16 16 0 0 16 16 -8 8\nicon \"b\" 16 16 16 0 16 16 -8 8\n";
}

const char* const nasty[] = {"-2147483648", "2147483647", "99999999999", "nan", "inf", "1e39", "-0", "0x10",
                             "65535", "65536", "-1", "\"", "", " ", "\t", "\r"};

std::string mutate(std::string s) {
  int n = 1 + (int)(rnd() % 4);
  for (int i = 0; i < n; i++) {
    size_t at = s.empty() ? 0 : rnd() % (s.size() + 1);
    switch (rnd() % 7) {
      case 0:
        if (!s.empty() && at < s.size()) s[at] = (char)(rnd() & 255);
        break;
      case 1:
        s.insert(at, 1, (char)(rnd() % 2 ? rnd() & 255 : "0123456789 \n\"=-."[rnd() % 16]));
        break;
      case 2:
        if (at < s.size()) s.erase(at, 1 + rnd() % 16);
        break;
      case 3:
        s.insert(at, nasty[rnd() % (sizeof nasty / sizeof nasty[0])]);
        break;
      case 4: {  // a number replaced by an extreme one
        size_t d = s.find_first_of("0123456789", at);
        if (d == std::string::npos) break;
        size_t e = s.find_first_not_of("0123456789.", d);
        s.replace(d, (e == std::string::npos ? s.size() : e) - d, nasty[rnd() % 10]);
        break;
      }
      case 5: {  // a line repeated
        size_t b = s.rfind('\n', at ? at - 1 : 0), e = s.find('\n', at);
        b = b == std::string::npos ? 0 : b + 1;
        if (e != std::string::npos) s.insert(b, s.substr(b, e - b + 1));
        break;
      }
      case 6:
        s.resize(at);
        break;
    }
  }
  return s;
}

BaseRenderBatchState state;

void run_one(const std::string& input) {
  // An exactly sized heap copy, so reading one byte too far is caught.
  char* buf = (char*)malloc(input.size() ? input.size() : 1);
  memcpy(buf, input.data(), input.size());
  DistFont font;
  if (font.parse(buf, (int)input.size(), "fuzz", nullptr)) {
    RenderBatch batch(4096);
    char text[24];
    for (char& c : text) c = (char)(rnd() % 5 == 0 ? '\n' : rnd() & 255);
    int n = 0;
    font.calcTextBox(text, sizeof text, &n);
    font.renderText(batch, 0, 0, 100, 100, (int)(rnd() & 15), 0xFFFFFFFF, 12, text, sizeof text, 0, 1, 1, 2, 0,
                    &state);
    int written = 0;
    for (RenderBatch::Group& g : batch.groups)
      for (RenderBatch::Entry* e = g.first; e; e = e->next) written += e->size / DIST_GLYPH_BYTES;
    if (written != n) {
      fprintf(stderr, "glyph count %d but %d quads written\n", n, written);
      abort();
    }
  }
  DistIcons icons;
  if (icons.parse(buf, (int)input.size(), "fuzz", nullptr)) {
    RenderBatch batch(4096);
    for (int id = -1; id <= icons.icons.count(); id++)
      icons.renderIcon(batch, 10, 10, 0.8f, 0.6f, 1, id, 0, 1, 1, 1, 0, 0, 0, 0, 0, &state);
    icons.getIconId("a");
  }
  free(buf);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 10;
  std::vector<std::string> seeds = {seed_font(), seed_icons()};
  for (int i = 2; i < argc; i++) {
    FILE* f = fopen(argv[i], "rb");
    if (!f) continue;
    std::string s;
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    fclose(f);
    seeds.push_back(s);
  }
  for (const std::string& s : seeds) run_one(s);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0, parsed = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::string in = mutate(seeds[rnd() % seeds.size()]);
    DistFont probe;
    parsed += probe.parse(in.data(), (int)in.size(), "fuzz", nullptr);
    run_one(in);
    runs++;
  }
  printf("fuzz_dist_readers: %ld inputs, %ld parsed as fonts\n", runs, parsed);
  return 0;
}
