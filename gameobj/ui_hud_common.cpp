// Drawing helpers and looks of the in-play interface.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "ui_hud.h"
#include "ui_hud_common.h"
#include "module.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"

namespace gameobj {

// ---------------------------------------------------------------- drawing

void hud_text(RenderBatch& b, float x0, float y0, float x1, float y1, int align, D3dColor color, float size,
              const char* text, float alpha, bool shadow) {
  // Draws nothing for null or empty text, a size under one pixel, or a font without a size, which
  // would otherwise divide by zero in k below.
  if (!text || !*text || size < 1 || default_font.size <= 0) return;
  // Weighted brightness out of ten times 255: white gives 2550 and keeps its shadow, while
  // anything under 1200 (an average near 120) counts as dark text and is drawn without one.
  if (color.r() * 3 + color.g() * 6 + color.b() < 1200) shadow = false;
  // Bits 2 and 3 of align hold the vertical mode; for modes 0 and 3 on a single line, the box is
  // rebuilt below.
  int v = (align >> 2) & 3;
  if ((v == 0 || v == 3) && !strchr(text, '\n')) {
    float k = size / (float)default_font.size;
    DistTextBox ref = default_font.calcTextBox("Ag", -1, nullptr), own = default_font.calcTextBox(text, -1, nullptr);
    // The reference string "Ag" fixes a shared origin whose middle lands on the rectangle's
    // middle. For example, with a font size of 32 and a size of 64, k is 2; if "Ag" spans 4 to 28,
    // its middle is 16 and the origin is the rectangle's middle minus 32.
    float origin = (y0 + y1) * 0.5f - (ref.y0 + ref.y1) * 0.5f * k;
    // The text's own extents are offset from that shared origin, so words without descenders keep
    // the same line instead of being centred on themselves.
    y0 = origin + own.y0 * k;
    y1 = y0 + (own.y1 - own.y0) * k;
    // Keeps the horizontal bits and switches to top alignment, because y0 is now the exact top.
    align = (align & 3) | DIST_ALIGN_TOP;
  }
  // The shadow fades with both alpha and the text colour's own opacity.
  D3dColor under = ui_fade(D3dColor(0xB0000000), alpha * (color.a() / 255.0f));
  // The shadow offset is 6% of the size but never under one pixel; 30 px text gets 1.8.
  float off = shadow ? fmaxf(1.0f, size * 0.06f) : 0;
  default_font.renderText(b, x0, y0, x1, y1, align, ui_fade(color, alpha), size, text, -1, 0, off, off,
                          shadow ? 3 : 0, shadow ? under : D3dColor(0));
}

void hud_panel(RenderBatch& b, float x0, float y0, float x1, float y1, float radius, D3dColor fill, D3dColor border,
               float alpha, bool shadow) {
  float r[4] = {radius, radius, radius, radius};
  // Stays -1 when there is no shadow, matching the final -1 passed below.
  float sh = shadow ? fmaxf(2.0f, radius * 0.6f) : -1;
  D3dColor shade = ui_fade(D3dColor(0x90000000), alpha);
  if (border.a()) {
    render_rounded_box(b, x0, y0, x1, y1, r, ui_fade(border, alpha), 1, 0, sh * 0.5f, sh, shade, shadow ? 0 : -1);
    // The outline width is 3% of the panel height, clamped to 1..3 px; a 60 px panel gets 1.8.
    float w = fminf(fmaxf(1.0f, (y1 - y0) * 0.03f), 3.0f);
    float ri[4];
    // The inner corners shrink by the outline width so the ring stays even; they are never
    // negative.
    for (int i = 0; i < 4; i++) ri[i] = fmaxf(radius - w, 0);
    // The fill is drawn inset by w over the outline box, leaving a ring w wide, and gets no shadow
    // of its own.
    render_rounded_box(b, x0 + w, y0 + w, x1 - w, y1 - w, ri, ui_fade(fill, alpha), 1, 0, 0, 0, D3dColor(0), -1);
  } else {
    render_rounded_box(b, x0, y0, x1, y1, r, ui_fade(fill, alpha), 1, 0, sh * 0.5f, sh, shade, shadow ? 0 : -1);
  }
}

void hud_icon(RenderBatch& b, int id, float x, float y, float size, D3dColor light, D3dColor dark, float alpha) {
  // Negative ids and icons of zero size draw nothing; the scale divides by the larger original
  // side, so the icon fits the square.
  if (id < 0) return;
  float ow = ui_icons.getOrgW(id), oh = ui_icons.getOrgH(id), org = ow > oh ? ow : oh;
  if (org <= 0) return;
  // The atlas keeps each icon's origin at its centre.
  ui_icons.renderIcon(b, x, y, 1, 0, size / org, id, 0, 1, 1, 2, light, dark, D3dColor(0xFF2A1400),
                      ui_fade(D3dColor(0x90000000), alpha), ui_fade(D3dColor(0xFFFFFFFF), alpha));
}

void hud_flush(RenderBatch& b) {
  // Renders into the back buffer inside the font states, then clears, so the next caller starts
  // with an empty batch.
  set_back_buffer_target();
  start_dist_font_render();
  b.render();
  end_dist_font_render();
  b.clear();
}

// ---------------------------------------------------------------- looks

namespace {

// Bit flags; HudRule::states combines them.
enum { HUD_HOVER = 1, HUD_PRESSED = 2, HUD_CHECKED = 4 };

// Matches elements of one style class that are in all the given states.
class HudStateSelector : public GuiSelector {
 public:
  const char* cls;
  int states, prio;
  HudStateSelector(const char* c, int s, int p) : cls(c), states(s), prio(p) {}
  bool matches(BaseGuiElement* el) override {
    // Elements without a style class never match.
    if (!el->styleClass || strcmp(el->styleClass, cls)) return false;
    int have = 0;
    // Keyboard focus counts as hover.
    if (el->getBool(GUI_PROP_HOVER) || el->getBool(UI_PROP_FOCUS)) have |= HUD_HOVER;
    if (el->getBool(GUI_PROP_PRESSED)) have |= HUD_PRESSED;
    if (el->getBool(GUI_PROP_CHECKED)) have |= HUD_CHECKED;
    // Every required bit must be present, but extra states are allowed: a HUD_HOVER rule also
    // matches a hovered, checked cell.
    return (have & states) == states;
  }
  int priority() override { return prio; }
};

struct HudRule {
  const char* cls;
  int states;
  // Zero means a colour is not set; a fill or border of 1 stands for a fully transparent colour.
  uint32_t fill, border, text;
  // A negative radius or shift, and a textSize of zero or less, mean the value is not set.
  float radius, textSize, shift;
};

// What the sheets refer to; made again at every load, freed with the module.
struct HudStyleStore {
  std::vector<std::unique_ptr<GuiSelector>> selectors;
  std::vector<std::unique_ptr<BaseGuiProperty>> props;
  std::unique_ptr<GuiTransition> fade;
};
// Owns every selector, property and transition that the style sheets point to.
HudStyleStore hud_store;

// In play the menus' clock stands still, so these looks fade on the frame
// clock (the runtime's linear transition).
void add_rules(GuiStyle& style, const HudRule* rules, int n) {
  // The properties that fade; the list ends with 0.
  static const char ids[] = {UI_PROP_FILL + 1, UI_PROP_BORDER + 1, UI_PROP_TEXT_COLOR + 1, UI_PROP_SHIFT + 1, 0};
  for (int i = 0; i < n; i++) {
    const HudRule& r = rules[i];
    BaseGuiProperty* list = nullptr;
    auto add = [&](BaseGuiProperty* p) {
      hud_store.props.emplace_back(p);
      // Each property is prepended to the list while its ownership stays with hud_store.
      p->next = list;
      list = p;
    };
    if (r.fill) add(new GuiColorProperty(UI_PROP_FILL, D3dColor(r.fill == 1 ? 0 : r.fill)));
    if (r.border) add(new GuiColorProperty(UI_PROP_BORDER, D3dColor(r.border == 1 ? 0 : r.border)));
    if (r.text) add(new GuiColorProperty(UI_PROP_TEXT_COLOR, D3dColor(r.text)));
    if (r.radius >= 0) add(new GuiFloatProperty(UI_PROP_RADIUS, r.radius));
    if (r.textSize > 0) add(new GuiFloatProperty(UI_PROP_TEXT_SIZE, r.textSize));
    if (r.shift >= 0) add(new GuiFloatProperty(UI_PROP_SHIFT, r.shift));
    // Every rule gets the shared linear fade.
    add(new GuiTransitionEntry(ids, hud_store.fade.get()));
    int bits = 0;
    // Counts the state bits: HUD_HOVER | HUD_CHECKED gives priority 12, which ranks above 11 for
    // hover alone.
    for (int s = r.states; s; s &= s - 1) bits++;
    hud_store.selectors.emplace_back(new HudStateSelector(r.cls, r.states, 10 + bits));
    style.addSheet(hud_store.selectors.back().get(), list);
  }
}

}  // namespace

void setup_hud_styles() {
  // Frees the objects made by the previous load before new ones are made.
  hud_store = HudStyleStore();
  hud_store.fade.reset(new GuiLinearTransition(0.12f));
  const uint32_t ink = 0xFFF2E6C8, gold = 0xFFFFCF6E;
  // Key boxes in the menus' look; an armed one (waiting for a key) glows red.
  static const HudRule common_rules[] = {
      {"keybox", 0, 0xC8182238, 0xFF2E3B58, 0xFFFFE7A0, 12, 34, 0},
      {"keybox", HUD_HOVER, 0xF02C4066, gold, 0xFFFFFFFF, -1, 0, 0},
      {"keybox", HUD_CHECKED, 0xFF7A2A18, 0xFFFFB060, 0xFFFFFFFF, -1, 0, 0},
      {"section", 0, 0, 0, 0xFFE8C070, -1, 40, -1},
      // The options' choices: the menus' radio look with smaller text.
      {"option", 0, 0xC8182238, 0xFF2E3B58, ink, 10, 27, 0},
      {"option", HUD_HOVER, 0xF02C4066, gold, 0xFFFFFFFF, -1, 0, 0},
      {"option", HUD_CHECKED, 0xFF3A5480, gold, 0xFFFFFFFF, -1, 0, 0},
  };
  // The spell bar: dark glass; the grid's cells light up under the mouse,
  // the spells in hand are warm.
  static const HudRule spells_rules[] = {
      {"hud_panel", 0, 0xB0101420, 0x60A0B0D0, ink, 14, 30, -1},
      {"hud_label", 0, 0, 0, ink, -1, 30, -1},
      {"grid_cell", 0, 0xE0283452, 0xA06A7CA8, ink, 12, 22, 0},
      {"grid_cell", HUD_HOVER, 0xF03A4C78, gold, 0xFFFFFFFF, -1, 0, 3},
      {"grid_cell", HUD_CHECKED, 0xF05A4424, 0xFFE0B050, ink, -1, 0, 0},
      {"grid_cell", HUD_HOVER | HUD_CHECKED, 0xF06A5430, 0xFFFFF0C0, 0xFFFFFFFF, -1, 0, 3},
      {"grid_cell", HUD_PRESSED, 0xF01A2236, gold, 0xFFFFFFFF, -1, 0, 0},
      {"hud_button", 0, 0xFF2C3A58, 0xFF5A6A8A, ink, 12, 30, 0},
      {"hud_button", HUD_HOVER, 0xFF3E5580, gold, 0xFFFFFFFF, -1, 0, 0},
      {"hud_button", HUD_PRESSED, 0xFF7A5218, gold, 0xFFFFFFFF, -1, 0, 0},
  };
  // Tooltips: light parchment with dark text.
  static const HudRule tooltip_rules[] = {
      {"tooltip", 0, 0xF4F0E4C8, 0xFF8A6A30, 0xFF20160A, 10, 28, -1},
  };
  add_rules(common_style, common_rules, sizeof common_rules / sizeof common_rules[0]);
  // Only these two styles are cleared; common_style keeps the menus' look and only receives
  // additions.
  spells_style.clear();
  tooltip_style.clear();
  add_rules(spells_style, spells_rules, sizeof spells_rules / sizeof spells_rules[0]);
  add_rules(tooltip_style, tooltip_rules, sizeof tooltip_rules / sizeof tooltip_rules[0]);
}

void link_hud_screens() {
  link_options_screens();
  link_spells_screens();
  link_tooltip_screen();
  link_cheat_screen();
}

}  // namespace gameobj
