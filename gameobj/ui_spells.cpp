// The spells interface in play: the spell bar (the spells in the left and
// right hand with their icons, health and mana, the universe's resources),
// the screen messages, the pick-up animations, and behind the spell button
// (Ctrl) the spell grid with the crafting panel. A left click on a spell of
// the grid puts it in the left hand, a right click in the right hand.
#include <cmath>
#include <cstdio>
#include <cstring>
#include "base/config.h"
#include "game/game_mode.h"
#include "ui_hud.h"
#include "ui_hud_common.h"
#include "module.h"
#include "objects/spells.h"
#include "persist/savedGame.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"
#include "render/view.h"

namespace gameobj {

// Seconds a screen message stays, and of its fade in and out.
static const float MESSAGE_TIME = 4.0f, MESSAGE_FADE = 0.6f;
// Seconds of a pick-up animation.
static const float PICK_UP_TIME = 1.1f;

namespace {

// A line of screen text with its age in seconds; the starting age of 1e9 is past MESSAGE_TIME, so
// message_alpha gives 0 until show_screen_message or show_screen_sub_message sets the age to 0.
struct ScreenMessage {
  TempString<256> text;
  float age = 1e9f;  // seconds since shown
};

// An icon flying from the point on screen where something was picked up to where it is kept.
// hudStep ages it and removes it once age reaches PICK_UP_TIME; drawExtra turns target 0 into
// slots[0] and target k into resCells[k - 1].
struct PickUpAnim {
  int icon;
  float sx, sy;     // start, screen pixels
  int target;       // 0 the left spell slot, 1 + resource id the resource cell
  float age;
};

// One line of the crafting panel: the resource (an index into glob_res_info) and how much of it
// the recipe needs.
struct CraftingCost {
  int res_id, amount;
};

// State that the module functions set whether or not the screen exists yet, e.g. messages,
// crafting data and the script's actions. init_spells_ui and close_spells_ui replace all of it
// with a fresh value.
struct SpellsUiState {
  ScreenMessage message, subMessage;
  DynArray<PickUpAnim> anims;
  // What the script asked for; the panel is shown only while the grid is open as well (showGrid,
  // hudStep).
  bool craftingShown = false;
  TempString<128> craftingTitle;
  DynArray<CraftingCost> craftingCosts;
  sqbind::SqObject actions;  // the world script's actions for the interface
  // The open state of the grid as update_spells_ui last applied it; spells_ui_takes_mouse and
  // update_spells_ui_mouse report it, and draw_spells_ui keeps the map hidden while it is set.
  bool gridOpen = false;
};
SpellsUiState spells_ui;

// The HUD in play. ensure_hud makes one, keeps it in spells_gui_screen and returns it for each
// later request. The toolkit draws its elements, then drawExtra paints the gauges, the hands, the
// messages and the animations over them.
class SpellsScreen : public UiScreen {
 public:
  // The back buffer size at the last layout; draw_spells_ui lays the screen out again when d3d_wd
  // or d3d_ht no longer match.
  int laidOutWd = 0, laidOutHt = 0;
  float openTime = 0;
  UiElement* gauges;
  UiElement* resources;
  UiElement* resCells[NUM_GLOB_RES];
  UiElement* slots[2];
  UiElement* messages;
  UiElement* grid;
  UiElement* gridTitle;
  UiElement* cells[NUM_SPELLS];
  UiElement* crafting;
  UiElement* craftButton;
  // Grid rows used by the last arrange; hudStep lays out again when the spell count moves the
  // clamped row count.
  int gridRows = 0;

  SpellsScreen();
  ~SpellsScreen() override {
    // Cleared only when the shared pointer is this screen, so ensure_hud makes a new screen on the
    // next call instead of using a deleted one.
    if (spells_gui_screen == this) spells_gui_screen = nullptr;
  }
  void arrange(float w, float h) override;
  void setGeometry() override {
    laidOutWd = d3d_wd, laidOutHt = d3d_ht;
    UiScreen::setGeometry();
  }
  void hudStep(float dt);
  // The spell grid cells are UI_CUSTOM, so the base draw paints them through drawCustom before
  // drawExtra adds the rest.
  void draw(RenderBatch& b, float alpha) override {
    UiScreen::draw(b, alpha);
    drawExtra(b, alpha);
  }
  void drawCustom(RenderBatch& b, UiElement* e, float a) override;
  void drawExtra(RenderBatch& b, float a);
  void refreshGrid();
  void showGrid(bool on);
};

// Each resource cell takes its tooltip from glob_res_info; each grid cell gets the button and
// tooltip behaviours. The grid starts hidden.
SpellsScreen::SpellsScreen() {
  style = &spells_style;
  gauges = ui_add(root, UI_PANEL, "hud_panel");
  resources = ui_add(root, UI_PANEL, "hud_panel");
  for (int i = 0; i < NUM_GLOB_RES; i++) {
    resCells[i] = ui_add(resources, UI_BOX, "hud_res");
    attach_behavior(resCells[i], get_behavior("tooltip_box"));
    resCells[i]->setText(GUI_PROP_TOOLTIP, glob_res_info[i].title);
  }
  for (int i = 0; i < 2; i++) slots[i] = ui_add(root, UI_PANEL, "hud_panel");
  messages = ui_add(root, UI_BOX, "hud_messages");
  grid = ui_add(root, UI_PANEL, "hud_panel");
  gridTitle = ui_add(grid, UI_LABEL, "hud_label", "Spells");
  gridTitle->align = DIST_ALIGN_HCENTER;
  for (int i = 0; i < NUM_SPELLS; i++) {
    cells[i] = ui_add(grid, UI_CUSTOM, "grid_cell");
    attach_behavior(cells[i], get_behavior("button"));
    attach_behavior(cells[i], get_behavior("tooltip_box"));
    // Left button: left hand; right button: right hand.
    ui_listen(cells[i]->onClick, this, [](void*, BaseGuiElement* e, int key) {
      auto* c = (UiElement*)e;
      if (local_player && c->value) local_player->selectSpell(key == VK_RBUTTON ? 1 : 0, c->value);
    });
  }
  crafting = ui_add(root, UI_PANEL, "hud_panel");
  craftButton = ui_add(crafting, UI_BUTTON, "hud_button", "Craft");
  craftButton->id = "craft";
  // The crafting itself is left to the world script, through its "craft" action.
  ui_listen(craftButton->onClick, this, [](void*, BaseGuiElement*, int) { spells_ui_action("craft"); });
  attach_behavior(root, get_behavior("tooltip_box"));
  showGrid(false);
}

// The crafting panel needs both the open grid and craftingShown. Closing the grid also resets the
// screen's state and hides the tooltip.
void SpellsScreen::showGrid(bool on) {
  grid->hidden = !on;
  crafting->hidden = !on || !spells_ui.craftingShown;
  if (!on) {
    resetState();
    hide_tooltip();
  }
}

// Cell i shows grid entry i while i < spell_grid_size(); later cells keep id 0. Any id without
// SpellInfo hides the cell and sets its value to 0.
void SpellsScreen::refreshGrid() {
  int n = spell_grid_size();
  for (int i = 0; i < NUM_SPELLS; i++) {
    int id = 0, count = 0;
    UiElement* c = cells[i];
    if (i < n) spell_grid_entry(i, &id, &count);
    SpellInfo* info = get_spell_info(id);
    c->value = info ? id : 0;
    c->hidden = !info;
    c->setText(GUI_PROP_TOOLTIP, info ? info->title : "");
    // The icon and the count are drawn over the cell (drawExtra); the
    // element's text keeps the count for whoever reads the grid.
    char n[16] = "";
    // Only stacks get a number: a count of 3 shows "3", a count of 1 shows nothing.
    if (info && count > 1) snprintf(n, sizeof n, "%d", count);
    c->text = n;
    bool left = local_player && local_player->selected_spell[0] == id;
    bool right = local_player && local_player->selected_spell[1] == id;
    // Marked as checked when either hand holds the spell.
    c->setBool(GUI_PROP_CHECKED, info && (left || right));
  }
}

void SpellsScreen::arrange(float w, float h) {
  ui_place(gauges, 24, 24, 440, 118);
  // The resource strip is sized for five cells placed 104 pixels apart.
  float rw = 5 * 104 + 24;
  ui_place(resources, w - 24 - rw, 24, rw, 84);
  for (int i = 0; i < NUM_GLOB_RES; i++) ui_place(resCells[i], 12 + 104 * (float)i, 8, 100, 68);
  ui_place(slots[0], 24, h - 24 - 140, 390, 140);
  ui_place(slots[1], w - 24 - 390, h - 24 - 140, 390, 140);
  ui_place(messages, w * 0.5f - 560, 150, 1120, 118);
  // The grid: four cells a row, as many rows as the spells need (at least
  // two, so the crafting panel on its right has room), between the spells
  // in hand at the bottom corners.
  int rows = (spell_grid_size() + 3) / 4;
  // Example: 5 spells give (5 + 3) / 4 = 2 rows, 1 spell rounds up to 2, 20 spells clamp to 4.
  rows = rows < 2 ? 2 : rows > 4 ? 4 : rows;
  gridRows = rows;
  // With 2 rows: gw = 4 * 110 + 3 * 14 + 48 = 530, gh = 2 * 124 - 14 + 150 = 384. The 150 covers
  // the title at the top and the hint line that drawExtra puts at the bottom.
  float cell = 110, gap = 14, gw = 4 * cell + 3 * gap + 48, gh = (float)rows * (cell + gap) - gap + 150;
  float cw = 340, total = gw + 24 + cw;
  // The grid and the crafting panel are centred as one block, 530 + 24 + 340 = 894 pixels wide.
  float gx = (w - total) * 0.5f, gy = 278;
  ui_place(grid, gx, gy, gw, gh);
  ui_place(gridTitle, 0, 10, gw, 60);
  // Cells past the clamped rows are still placed; refreshGrid hides those that have no spell.
  for (int i = 0; i < NUM_SPELLS; i++)
    ui_place(cells[i], 24 + (cell + gap) * (float)(i % 4), 80 + (cell + gap) * (float)(i / 4), cell, cell);
  ui_place(crafting, gx + gw + 24, gy, cw, gh);
  ui_place(craftButton, 40, gh - 100, cw - 80, 70);
}

// Runs each frame from update_spells_ui. It ages the messages and animations, lays out again if
// the row count changed, and reapplies the grid and crafting visibility because the script can
// change craftingShown at any time.
void SpellsScreen::hudStep(float dt) {
  openTime += dt;
  spells_ui.message.age += dt;
  spells_ui.subMessage.age += dt;
  for (int i = 0; i < spells_ui.anims.count(); i++)
    if ((spells_ui.anims[i].age += dt) >= PICK_UP_TIME) spells_ui.anims.erase(i--);
  int rows = (spell_grid_size() + 3) / 4;
  if ((rows < 2 ? 2 : rows > 4 ? 4 : rows) != gridRows) setGeometry();
  refreshGrid();
  crafting->hidden = grid->hidden || !spells_ui.craftingShown;
}

// The fade-in takes 0.25 s and the fade-out takes the last MESSAGE_FADE seconds; the smaller of
// the two wins, capped at 1. At age 0.1: in 0.4, out 6.5, so alpha 0.4. At age 3.7: out (4 - 3.7)
// / 0.6 = 0.5.
float message_alpha(const ScreenMessage& m) {
  if (m.age >= MESSAGE_TIME || !m.text[0]) return 0;
  float in = m.age / 0.25f, out = (MESSAGE_TIME - m.age) / MESSAGE_FADE;
  float a = in < out ? in : out;
  return a > 1 ? 1 : a;
}

// A horizontal gauge: a dark track, the filled part, the value as text.
void gauge(RenderBatch& b, float x0, float y0, float x1, float y1, float frac, D3dColor lit, D3dColor dim,
           const char* text, float a) {
  // A radius of half the height makes the corners round into a pill.
  float r = (y1 - y0) * 0.5f, rr[4] = {r, r, r, r};
  render_rounded_box(b, x0, y0, x1, y1, rr, ui_fade(0xFF0A0E18, a), 1, 0, 0, 0, D3dColor(0), -1);
  frac = frac < 0 ? 0 : frac > 1 ? 1 : frac;
  if (frac > 0) {
    float xf = x0 + (x1 - x0) * frac;
    // The fill is never narrower than its two rounded ends: a 36-pixel bar shows at least 36
    // pixels of fill whenever frac > 0.
    if (xf - x0 < 2 * r) xf = x0 + 2 * r;
    render_rounded_box(b, x0, y0, xf, y1, rr, ui_fade(dim, a), 1, 0, 0, 0, D3dColor(0), -1);
    // A lighter band along the top gives the bar some depth.
    render_rounded_box(b, x0 + 2, y0 + 2, xf - 2, (y0 + y1) * 0.5f, rr, ui_fade(lit, a * 0.55f), 1, 0, 0, 0,
                       D3dColor(0), -1);
  }
  hud_text(b, x0, y0, x1, y1, DIST_ALIGN_HCENTER, D3dColor(0xFFFFFFFF), (y1 - y0) * 0.78f, text, a);
}

// Where a world position shows on the screen; false behind the camera.
bool project(vec4f p, float& sx, float& sy) {
  Matrix44 glob;
  get_glob_tm(glob);
  // The world wraps: take the copy of the point nearest the camera.
  vec4f cam = cur_view_itm.row(3);
  float c[3] = {v_x(cam), v_y(cam), v_z(cam)}, q[3] = {v_x(p), v_y(p), v_z(p)};
  for (int i : {0, 2}) {
    float d = q[i] - c[i];
    // A signed remainder using truncf, which keeps the sign of d, so the two checks below only
    // need to move d by one period.
    d = (d / 256 - truncf(d / 256)) * 256;
    if (d > 128) d -= 256;
    if (d <= -128) d += 256;
    q[i] = c[i] + d;
  }
  vec4f clip = mat_transform(v_make(q[0], q[1], q[2], 1), glob);
  float w = v_w(clip);
  // Points behind the camera or almost on its plane give no position.
  if (w <= 0.01f) return false;
  // Clip space to pixels; y is flipped because clip y points up and screen y points down.
  sx = (v_x(clip) / w * 0.5f + 0.5f) * (float)d3d_wd;
  sy = (0.5f - v_y(clip) / w * 0.5f) * (float)d3d_ht;
  return true;
}

// A grid cell: its box in the look of spells_style, the spell's icon, the
// count and which hand holds it.
void SpellsScreen::drawCustom(RenderBatch& b, UiElement* c, float a) {
  float s = unitScale();
  const float* cr = c->rect;
  // The animated shift grows the box and the icon together when the cell is lifted.
  float lift = _mm_cvtss_f32(c->animated(UI_PROP_SHIFT)) * s;
  hud_panel(b, cr[0] - lift, cr[1] - lift, cr[2] + lift, cr[3] + lift, 12 * s, ui_color(c->animated(UI_PROP_FILL), 1),
            ui_color(c->animated(UI_PROP_BORDER), 1), a, false);
  SpellInfo* info = get_spell_info(c->value);
  if (info)
    hud_icon(b, info->icon_id, (cr[0] + cr[2]) * 0.5f, (cr[1] + cr[3]) * 0.5f, (cr[3] - cr[1]) * 0.66f + 2 * lift,
             D3dColor(0xFFFFF0C0), D3dColor(0xFFE07010), a);
  hud_text(b, cr[0], cr[3] - 34 * s, cr[2] - 10 * s, cr[3] - 4 * s, DIST_ALIGN_RIGHT, D3dColor(0xFFF2E6C8), 24 * s,
           c->text.c_str(), a);
  // If both hands hold this spell, both L and R are drawn.
  for (int hand = 0; hand < 2; hand++)
    if (local_player && local_player->selected_spell[hand] == c->value)
      hud_text(b, cr[0] + 8 * s, cr[1] + 4 * s, cr[2] - 8 * s, cr[1] + 34 * s, hand ? DIST_ALIGN_RIGHT : DIST_ALIGN_LEFT,
               D3dColor(0xFFFFD27A), 24 * s, hand ? "R" : "L", a);
}

void SpellsScreen::drawExtra(RenderBatch& b, float a) {
  float s = unitScale();
  const D3dColor ink(0xFFF2E6C8), soft(0xFFB8C0D0);
  // Health and mana.
  HudGauges g = hud_gauges();
  const float* r = gauges->rect;
  char t[64];
  float gx0 = r[0] + 70 * s, gx1 = r[2] - 18 * s;
  hud_icon(b, ui_icons.getIconId("healing"), r[0] + 38 * s, r[1] + 36 * s, 40 * s, D3dColor(0xFFFFB0B0),
          D3dColor(0xFFC02030), a);
  // Health is rounded up, so any health above zero shows at least 1; mana is rounded down.
  snprintf(t, sizeof t, "%d / %d", (int)ceilf(g.health), (int)g.health_max);
  // A zero maximum gives an empty bar instead of a division by zero.
  gauge(b, gx0, r[1] + 18 * s, gx1, r[1] + 54 * s, g.health_max > 0 ? g.health / g.health_max : 0,
        D3dColor(0xFFFF9090), D3dColor(0xFFB02030), t, a);
  hud_icon(b, ui_icons.getIconId("mana"), r[0] + 38 * s, r[1] + 84 * s, 40 * s, D3dColor(0xFFB0D8FF),
          D3dColor(0xFF2050C0), a);
  snprintf(t, sizeof t, "%d / %d", (int)floorf(g.mana), (int)g.mana_max);
  gauge(b, gx0, r[1] + 66 * s, gx1, r[1] + 102 * s, g.mana_max > 0 ? g.mana / g.mana_max : 0, D3dColor(0xFF90C8FF),
        D3dColor(0xFF2050B0), t, a);
  // Resources of the universe.
  for (int i = 0; i < NUM_GLOB_RES; i++) {
    const float* c = resCells[i]->rect;
    int amount = get_glob_res_amount(glob_res_info[i].name);
    // Resources the player has none of are drawn at 40% opacity.
    float ra = amount > 0 ? a : a * 0.4f;
    hud_icon(b, glob_res_info[i].icon_id, c[0] + 30 * s, (c[1] + c[3]) * 0.5f, 44 * s, D3dColor(0xFFFFF0C0),
            D3dColor(0xFFB07020), ra);
    snprintf(t, sizeof t, "%d", amount);
    hud_text(b, c[0] + 58 * s, c[1], c[2], c[3], DIST_ALIGN_LEFT, ink, 30 * s, t, ra);
  }
  // The spells in the two hands.
  for (int hand = 0; hand < 2; hand++) {
    const float* c = slots[hand]->rect;
    SpellInfo* info = local_player ? get_spell_info(local_player->selected_spell[hand]) : nullptr;
    // The icon sits toward the outer edge of its slot and the text on the inner side: the left
    // slot mirrors the right one.
    float ix = hand == 0 ? c[0] + 70 * s : c[2] - 70 * s, iy = (c[1] + c[3]) * 0.5f;
    float rr[4] = {44 * s, 44 * s, 44 * s, 44 * s};
    render_rounded_box(b, ix - 54 * s, iy - 54 * s, ix + 54 * s, iy + 54 * s, rr, ui_fade(0xFF0A0E18, a), 1, 0, 0, 0,
                       D3dColor(0), -1);
    if (info) hud_icon(b, info->icon_id, ix, iy, 84 * s, D3dColor(0xFFFFF0C0), D3dColor(0xFFE07010), a);
    float tx0 = hand == 0 ? ix + 66 * s : c[0] + 16 * s, tx1 = hand == 0 ? c[2] - 16 * s : ix - 66 * s;
    int al = hand == 0 ? DIST_ALIGN_LEFT : DIST_ALIGN_RIGHT;
    hud_text(b, tx0, c[1] + 22 * s, tx1, iy, al, ink, 32 * s, info ? info->title : "No spell", a);
    // The key for the hand's cast button, as bound on the controls screen.
    TempString<260> key = get_button_key_name(hand == 0 ? B_lspell : B_rspell);
    hud_text(b, tx0, iy + 4 * s, tx1, c[3] - 22 * s, al, soft, 22 * s, key.c_str(), a);
  }
  // Screen messages.
  const float* m = messages->rect;
  float ma = message_alpha(spells_ui.message), sa = message_alpha(spells_ui.subMessage);
  if (button_state(B_map)) ma = sa = 0;  // the map is in front of them
  if (ma > 0)
    hud_text(b, m[0], m[1], m[2], m[1] + 80 * s, DIST_ALIGN_HCENTER, D3dColor(0xFFFFD98A), 64 * s,
            spells_ui.message.text, a * ma);
  if (sa > 0)
    hud_text(b, m[0], m[1] + 84 * s, m[2], m[3], DIST_ALIGN_HCENTER, ink, 34 * s, spells_ui.subMessage.text, a * sa);
  // The hint line fills the bottom of the space that arrange leaves below the cells.
  if (!grid->hidden) {
    hud_text(b, grid->rect[0], grid->rect[3] - 40 * s, grid->rect[2], grid->rect[3] - 10 * s, DIST_ALIGN_HCENTER, soft,
            22 * s, "Left click: left hand \xB7 Right click: right hand", a);
  }
  if (!crafting->hidden) {
    const float* c = crafting->rect;
    hud_text(b, c[0] + 20 * s, c[1] + 10 * s, c[2] - 20 * s, c[1] + 70 * s, DIST_ALIGN_HCENTER, D3dColor(0xFFFFD98A),
            32 * s, spells_ui.craftingTitle, a);
    float y = c[1] + 90 * s;
    for (const CraftingCost& k : spells_ui.craftingCosts) {
      if (k.res_id < 0 || k.res_id >= NUM_GLOB_RES) continue;
      int have = get_glob_res_amount(glob_res_info[k.res_id].name);
      hud_icon(b, glob_res_info[k.res_id].icon_id, c[0] + 50 * s, y + 28 * s, 44 * s, D3dColor(0xFFFFF0C0),
              D3dColor(0xFFB07020), a);
      snprintf(t, sizeof t, "%d / %d", have, k.amount);
      // Green once the universe holds enough of this resource, red otherwise.
      hud_text(b, c[0] + 86 * s, y, c[2] - 20 * s, y + 56 * s, DIST_ALIGN_LEFT,
              have >= k.amount ? D3dColor(0xFFB0F0A0) : D3dColor(0xFFFF9080), 30 * s, t, a);
      y += 66 * s;
    }
  }
  // The crosshair while the mouse steers.
  if (grid->hidden) {
    float cx = (float)(d3d_wd / 2), cy = (float)(d3d_ht / 2), cr = 7 * s + 3;
    render_world_icon(b, cx, cy, cr, D3dColor(0x00FFFFFF), D3dColor(0x00000000), ui_fade(0xC0FFF0D0, a));
  }
  // Pick-ups flying to where they are kept.
  for (const PickUpAnim& p : spells_ui.anims) {
    // Cubic ease-out: at k = 0.5, e = 1 - 0.125 = 0.875, so most of the flight is over by the
    // halfway point.
    float k = p.age / PICK_UP_TIME, e = 1 - (1 - k) * (1 - k) * (1 - k);
    const float* tr = p.target == 0 ? slots[0]->rect : resCells[p.target - 1]->rect;
    float tx = (tr[0] + tr[2]) * 0.5f, ty = (tr[1] + tr[3]) * 0.5f;
    // A spell flies to the icon centre of the left slot, 70 units in, which matches drawExtra.
    if (p.target == 0) tx = tr[0] + 70 * s;
    // The arc rises to 120 * s above the straight path at k = 0.5 and comes back to it at the end.
    float x = p.sx + (tx - p.sx) * e, y = p.sy + (ty - p.sy) * e - sinf(k * 3.14159f) * 120 * s;
    float size = (60 + 50 * sinf(k * 3.14159f)) * s;
    // Fades out over the last 15%: at k = 0.9 the alpha is 0.1 / 0.15 ≈ 0.67.
    hud_icon(b, p.icon, x, y, size, D3dColor(0xFFFFF8E0), D3dColor(0xFFFFA030), a * (k < 0.85f ? 1 : (1 - k) / 0.15f));
  }
}

// Casts the shared pointer; while no screen exists it stays nullptr.
SpellsScreen* hud() { return static_cast<SpellsScreen*>(spells_gui_screen); }

}  // namespace

// ---------------------------------------------------------------- what the bar shows

HudGauges hud_gauges() {
  // All zero without a local player or module player, so the bar shows "0 / 0" with empty gauges.
  HudGauges g = {};
  if (!local_player) return g;
  PlayerObject* p = module_player();
  if (!p) return g;
  g.health = p->health;
  g.health_max = PLAYER_MAX_HEALTH;
  g.mana = p->mana;
  g.mana_max = PLAYER_MAX_MANA;
  return g;
}

// Looks up the action by name in the script's table. If it is a closure, it is called with the
// table as its only argument, no result is kept and errors are raised. sq_settop restores the
// stack on every path, and a missing VM or null table does nothing.
void spells_ui_action(const char* name) {
  HSQUIRRELVM v = spells_ui.actions.vm;
  if (!v || spells_ui.actions.isNull()) return;
  SQInteger top = sq_gettop(v);
  spells_ui.actions.push(v);
  sq_pushstring(v, name, -1);
  if (SQ_SUCCEEDED(sq_get(v, -2)) && sq_gettype(v, -1) == OT_CLOSURE) {
    spells_ui.actions.push(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) debug("gameobj: spells interface action '%s' failed", name);
  }
  sq_settop(v, top);
}

bool spells_ui_takes_mouse() { return spells_ui.gridOpen; }

// ---------------------------------------------------------------- the module's operations

void init_spells_ui() {
  // Tooltips and the map are set up along with the fresh state.
  spells_ui = SpellsUiState();
  init_tooltip();
  init_map_ui();
}

void close_spells_ui() {
  // The screen is closed first; the reset then drops messages, animations, crafting data and the
  // script's actions.
  if (spells_gui_screen) spells_gui_screen->close();
  spells_ui = SpellsUiState();
}

void spells_ui_after_resize() {
  if (spells_gui_screen) spells_gui_screen->setGeometry();
}

void set_spells_ui_actions(const sqbind::SqObject& actions) { spells_ui.actions = actions; }

// A new message replaces the old one, and the age of 0 starts its fade-in again.
void show_screen_message(const char* text) {
  hud_set_text(spells_ui.message.text, text);
  spells_ui.message.age = 0;
}

void show_screen_sub_message(const char* text) {
  hud_set_text(spells_ui.subMessage.text, text);
  spells_ui.subMessage.age = 0;
}

// Made, laid out and styled only once, on the first request from update, draw or the screen
// factory.
static SpellsScreen* ensure_hud() {
  if (!spells_gui_screen) {
    spells_gui_screen = new SpellsScreen;
    spells_gui_screen->setGeometry();
    spells_gui_screen->restyle();
  }
  return hud();
}

void update_spells_ui(float dt) {
  SpellsScreen* h = ensure_hud();
  // The grid is open only while the spells button is held and the app is active, so switching away
  // closes it.
  bool open = button_state(B_spells) && isAppActive;
  if (open != spells_ui.gridOpen) {
    spells_ui.gridOpen = open;
    h->showGrid(open);
  }
  // The runtime's own input loop: the toolkit's is for the menus' stack.
  if (open) h->BaseGuiScreen::processInput();
  h->hudStep(dt);
  h->restyle();
  update_tooltip(dt);
}

bool update_spells_ui_mouse(float t) { return spells_ui.gridOpen; }

void draw_spells_ui(float t) {
  SpellsScreen* h = ensure_hud();
  // Catches a back buffer resize before anything is drawn with stale rectangles.
  if (h->laidOutWd != d3d_wd || h->laidOutHt != d3d_ht) h->setGeometry();
  RenderBatch& b = gui_batch;
  h->draw(b, 1);
  hud_flush(b);
  // The map covers the middle of the screen, over the bar's messages.
  if (button_state(B_map) && !spells_ui.gridOpen) render_world_map(t);
  render_tooltip(t);
}

void start_spell_pick_up_anim(int spell_class_id, vec4f pos) {
  SpellInfo* info = get_spell_info(spell_class_id);
  float sx, sy;
  // Unknown spells and points behind the camera get no animation.
  if (!info || !project(pos, sx, sy)) return;
  spells_ui.anims.push_back(PickUpAnim{info->icon_id, sx, sy, 0, 0});
}

void start_res_pick_up_anim(int res_id, vec4f pos) {
  float sx, sy;
  if (res_id < 0 || res_id >= NUM_GLOB_RES || !project(pos, sx, sy)) return;
  spells_ui.anims.push_back(PickUpAnim{glob_res_info[res_id].icon_id, sx, sy, 1 + res_id, 0});
}

// Clears the costs and the title but leaves craftingShown unchanged.
void reset_crafting_ui() {
  spells_ui.craftingCosts.clear();
  spells_ui.craftingTitle = "";
}

void show_crafting_ui(const char* title) {
  hud_set_text(spells_ui.craftingTitle, title);
  spells_ui.craftingShown = true;
}

void add_crafting_cost(int res_id, int amount) {
  // Out-of-range resources and amounts of zero or less are dropped, so the panel lists only real
  // costs.
  if (res_id < 0 || res_id >= NUM_GLOB_RES || amount <= 0) return;
  spells_ui.craftingCosts.push_back(CraftingCost{res_id, amount});
}

void hide_crafting_ui() { spells_ui.craftingShown = false; }

// The factory gives the one spells interface, made when first asked for.
void link_spells_screens() {
  // Every request for this screen returns the same object that update_spells_ui and draw_spells_ui
  // use.
  spells_gui_screen_Class::createScreen = [] { return (BaseGuiScreen*)ensure_hud(); };
}

}  // namespace gameobj
