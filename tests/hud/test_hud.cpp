// The module's options, controls, cheat and spells screens in the running
// game: real input events, the real settings file, the real device.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "app/app.h"
#include "base/config.h"
#include "game/game_mode.h"
#include "gameobj/ui_common.h"
#include "gui/gui.h"
#include "input/input.h"
#include "objects/gameobj_ops.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "sound/sound.h"
#include "tests/hud/hud_fixture.h"
#include "tests/support/test_support.h"

using gameobj::UiElement;

extern char** environ;

namespace {

// Every element of the toolkit's screens is a UiElement.
UiElement* ui(BaseGuiElement* e) { return static_cast<UiElement*>(e); }

void collect(BaseGuiElement* e, std::vector<UiElement*>& out) {
  if (e->isHidden()) return;
  out.push_back(ui(e));
  for (BaseGuiElement* c : e->children) collect(c, out);
}

std::vector<UiElement*> elements(BaseGuiScreen* s) {
  std::vector<UiElement*> out;
  if (s && s->root) collect(s->root, out);
  return out;
}

// The visible elements of that kind, in tree order.
std::vector<UiElement*> of_kind(BaseGuiScreen* s, int kind) {
  std::vector<UiElement*> out;
  for (UiElement* e : elements(s))
    if (e->kind == kind && e != s->root) out.push_back(e);
  return out;
}

UiElement* with_text(BaseGuiScreen* s, const char* text) {
  for (UiElement* e : elements(s))
    if (e->text == text) return e;
  return nullptr;
}

// The visible elements of a style class, in tree order.
std::vector<UiElement*> of_class(BaseGuiScreen* s, const char* cls) {
  std::vector<UiElement*> out;
  for (UiElement* e : elements(s))
    if (!strcmp(e->styleClass, cls)) out.push_back(e);
  return out;
}

// Clicks the element of the screen in front that shows this text.
void click_text(const char* text, Uint8 button = SDL_BUTTON_LEFT) {
  UiElement* e = with_text(cur_game_screen, text);
  ASSERT_TRUE(e) << text;
  hud_click(e, button);
}

bool ancestor(BaseGuiElement* a, BaseGuiElement* b) {
  for (BaseGuiElement* p = b->parent; p; p = p->parent)
    if (p == a) return true;
  return false;
}

// Width in pixels of an element's text at its style's size.
float text_width(UiElement* e, const char* text) {
  float size = _mm_cvtss_f32(e->resolved(gameobj::UI_PROP_TEXT_SIZE)) * e->uiScale;
  DistTextBox b = default_font.calcTextBox(text, -1, nullptr);
  return (b.x1 - b.x0) * size / (float)default_font.size;
}

// What is wrong with a screen's layout at the device's size: elements that
// overlap (other than an element and what it holds), that leave the screen,
// or whose text does not fit them.
std::vector<std::string> layout_faults(BaseGuiScreen* s) {
  std::vector<std::string> faults;
  std::vector<UiElement*> els;
  for (UiElement* e : elements(s))
    if (e != s->root && e->kind != gameobj::UI_KNOB) els.push_back(e);
  auto name = [](UiElement* e) { return std::string(e->styleClass) + " '" + e->text.c_str() + "'"; };
  for (UiElement* e : els) {
    const float* r = e->rect;
    if (r[0] < -0.5f || r[1] < -0.5f || r[2] > d3d_wd + 0.5f || r[3] > d3d_ht + 0.5f || r[2] <= r[0] || r[3] <= r[1])
      faults.push_back(name(e) + " leaves the screen");
    bool keybox = !strcmp(e->styleClass, "keybox");
    bool label = e->kind == gameobj::UI_LABEL || e->kind == gameobj::UI_TITLE;
    if (!label && !keybox && e->kind != gameobj::UI_BUTTON && e->kind != gameobj::UI_RADIO) continue;
    float pad = label ? 0 : 2 * (keybox ? 16 : 24) * e->uiScale;
    std::vector<std::string> texts = {e->text.c_str()};
    // A key box must hold the longest key name too.
    if (keybox) texts = {"Middle Mouse Button", "Press a key"};
    for (auto& t : texts)
      if (!t.empty() && text_width(e, t.c_str()) > r[2] - r[0] - pad + 0.5f)
        faults.push_back(name(e) + " is too narrow for '" + t + "'");
  }
  for (size_t i = 0; i < els.size(); i++)
    for (size_t j = i + 1; j < els.size(); j++) {
      UiElement *a = els[i], *b = els[j];
      if (ancestor(a, b) || ancestor(b, a)) continue;
      float w = fminf(a->rect[2], b->rect[2]) - fmaxf(a->rect[0], b->rect[0]);
      float h = fminf(a->rect[3], b->rect[3]) - fmaxf(a->rect[1], b->rect[1]);
      if (w > 0.5f && h > 0.5f) faults.push_back(name(a) + " overlaps " + name(b));
    }
  return faults;
}

// Runs the built game with XDG_DATA_HOME as this test has it; its exit status.
int run_game(const std::vector<std::string>& args) {
  std::string exe = std::string(test_folder("QV_GAME_DIR")) + "/quorvale";
  std::vector<std::string> a = {exe};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

uint32_t png_be32(const std::string& png, size_t at) {
  return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 | (uint32_t)(uint8_t)png[at + 2] << 8 |
         (uint32_t)(uint8_t)png[at + 3];
}

// Presses the slider at a fraction of its free track and lets go.
void drag_slider(UiElement* s, float t) {
  float knob = s->children[0]->rect[2] - s->children[0]->rect[0];
  float x = s->rect[0] + knob / 2 + t * (s->rect[2] - s->rect[0] - knob), y = (s->rect[1] + s->rect[3]) * 0.5f;
  hud_step({move_event(x, y)});
  hud_step({button_event(true, SDL_BUTTON_LEFT, x, y)});
  hud_step({button_event(false, SDL_BUTTON_LEFT, x, y)});
}

class Hud : public testing::Test {
 protected:
  static void SetUpTestSuite() { start_hud_game({"-win", "-360", "-start", "sandbox"}); }
  // The game is closed as at exit, so its world and objects are freed.
  static void TearDownTestSuite() { close_all_systems(); }
  void TearDown() override {
    // Back to play, every menu closed.
    if (cur_game_mode == game_menu_mode) set_game_mode(play_mode);
    hud_steps(2);
  }
  // Play, then the game menu behind Escape.
  void open_menu() {
    hud_enter_play();
    ASSERT_EQ(cur_game_mode, play_mode);
    hud_tap(SDL_SCANCODE_ESCAPE);
    hud_step();
    ASSERT_EQ(cur_game_mode, game_menu_mode);
    ASSERT_EQ(cur_game_screen, game_menu_screen);
  }
};

TEST_F(Hud, OptionsWriteOnlyWhatThePlayerChangesApplyAtOnceAndSurviveARestart) {
  open_menu();
  flush_app_config();
  const std::string before = hud_settings_text();

  // Opening the options and leaving with Escape writes nothing.
  click_text("Options");
  ASSERT_TRUE(game_options_screen);
  ASSERT_EQ(cur_game_screen, game_options_screen);
  hud_steps(4);
  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_steps(2);
  EXPECT_EQ(cur_game_screen, game_menu_screen);
  flush_app_config();
  EXPECT_EQ(hud_settings_text(), before);

  click_text("Options");
  BaseGuiScreen* s = cur_game_screen;
  ASSERT_EQ(s, game_options_screen);
  hud_steps(4);
  // The radio groups in order: size, window, quality, antialiasing, vsync, inversion.
  std::vector<UiElement*> groups = of_class(s, "group");
  ASSERT_EQ(groups.size(), 6u);
  int sound_before = get_global_sample_volume(), music_before = get_global_stream_volume();
  hud_click(with_text(s, "1280 \xD7 720"));
  EXPECT_EQ(d3d_wd, 1280);  // the device was reset to the new size at once
  EXPECT_EQ(d3d_ht, 720);
  hud_step();  // the screen follows the new size
  hud_click(ui(groups[4]->children[1]));  // vsync on
  EXPECT_TRUE(app_use_vsync);
  EXPECT_TRUE(d3d_vsync);
  hud_click(ui(groups[5]->children[1]));  // invert on
  EXPECT_TRUE(invert_mouse_y);
  EXPECT_TRUE(groups[5]->children[1]->getBool(GUI_PROP_CHECKED));
  std::vector<UiElement*> sliders = of_kind(s, gameobj::UI_SLIDER);
  ASSERT_EQ(sliders.size(), 3u);
  drag_slider(sliders[0], 0.25f);
  EXPECT_NEAR(get_global_sample_volume(), 2500, 60);
  drag_slider(sliders[2], 1.0f);
  EXPECT_FLOAT_EQ(mouse_sensitivity, 3.0f);
  // The keyboard reaches the options too: Tab to the music slider, Left lowers it.
  for (int i = 0; i < 30 && !sliders[1]->getBool(gameobj::UI_PROP_FOCUS); i++) hud_tap(SDL_SCANCODE_TAB);
  ASSERT_TRUE(sliders[1]->getBool(gameobj::UI_PROP_FOCUS));
  hud_tap(SDL_SCANCODE_LEFT);
  EXPECT_EQ(get_global_stream_volume(), music_before - 500);
  EXPECT_NE(get_global_sample_volume(), sound_before);
  flush_app_config();
  std::string text = hud_settings_text();
  for (const char* line : {"screen_wd=1280\n", "screen_ht=720\n", "vsync=1\n", "invert_mouse_y=1\n",
                           "mouse_sensitivity=3\n", "music_volume=9500\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  size_t at = text.find("sound_volume=");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(atoi(text.c_str() + at + 13), get_global_sample_volume());
  for (const char* key : {"fullscreen", "antialias", "gfx_quality"})
    EXPECT_EQ(text.find(key), std::string::npos) << key << " was not changed\n" << text;

  // The settings as the next start reads them.
  reset_app_config();
  app_screen_wd = app_screen_ht = 0;
  invert_mouse_y = false;
  mouse_sensitivity = 1;
  char prog[] = "quorvale";
  char* argv[] = {prog, nullptr};
  ASSERT_TRUE(read_app_config(1, argv));
  EXPECT_EQ(app_screen_wd, 1280);
  EXPECT_EQ(app_screen_ht, 720);
  EXPECT_TRUE(app_use_vsync);
  EXPECT_TRUE(invert_mouse_y);
  EXPECT_FLOAT_EQ(mouse_sensitivity, 3.0f);
  // And the game itself, started again, opens its window at that size.
  TempDir tmp;
  std::string png;
  ASSERT_EQ(run_game({"-win", "-frames", "3", "-shot", tmp.file("shot.png")}), 0);
  ASSERT_TRUE(read_file(tmp.file("shot.png"), png));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png_be32(png, 16), 1280u);
  EXPECT_EQ(png_be32(png, 20), 720u);

  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_steps(2);
  EXPECT_EQ(cur_game_screen, game_menu_screen);
}

TEST_F(Hud, KeyBoxesRebindEveryButtonAndTheBindingsSurviveARestart) {
  open_menu();
  click_text("Controls");
  BaseGuiScreen* s = cur_game_screen;
  ASSERT_TRUE(s);
  ASSERT_EQ(s, game_controls_screen);
  hud_steps(4);
  std::vector<UiElement*> boxes = of_class(s, "keybox");
  ASSERT_EQ(boxes.size(), (size_t)NUM_GAME_BUTTONS);
  auto armed = [&](int b) { return boxes[b]->getBool(GUI_PROP_CHECKED); };
  hud_click(boxes[B_map]);
  EXPECT_TRUE(armed(B_map));
  hud_tap(SDL_SCANCODE_M);
  EXPECT_FALSE(armed(B_map));
  EXPECT_EQ(get_button_key(B_map), 'M');
  EXPECT_STREQ(boxes[B_map]->text.c_str(), "M");
  // A key another button has moves that button to this one's old key.
  hud_click(boxes[B_map]);
  hud_tap(SDL_SCANCODE_W);
  EXPECT_EQ(get_button_key(B_map), 'W');
  EXPECT_EQ(get_button_key(B_forward), 'M');
  // A mouse button binds as well: click to arm, then the right button on it.
  hud_click(boxes[B_spells]);
  hud_click(boxes[B_spells], SDL_BUTTON_RIGHT);
  EXPECT_EQ(get_button_key(B_spells), VK_RBUTTON);
  EXPECT_EQ(get_button_key(B_rspell), VK_CONTROL);
  // Escape cancels an armed box without binding, and leaves the screen open.
  hud_click(boxes[B_turbo]);
  hud_tap(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(armed(B_turbo));
  EXPECT_EQ(get_button_key(B_turbo), VK_SHIFT);
  ASSERT_EQ(cur_game_screen, s);
  // From the keyboard alone: Up from the turbo box to "Down", Enter, a key.
  hud_tap(SDL_SCANCODE_UP);
  hud_tap(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(armed(B_down));
  hud_tap(SDL_SCANCODE_X);
  EXPECT_EQ(get_button_key(B_down), 'X');

  flush_app_config();
  std::string text = hud_settings_text();
  for (const char* line : {"B_map=#87\n", "B_forward=#77\n", "B_spells=#2\n", "B_rspell=#17\n", "B_down=#88\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("B_turbo"), std::string::npos) << text;
  // The bindings as the next start reads them.
  reset_app_config();
  init_controls();
  EXPECT_EQ(get_button_key(B_map), 'W');
  EXPECT_EQ(get_button_key(B_forward), 'M');
  EXPECT_EQ(get_button_key(B_spells), VK_RBUTTON);
  EXPECT_EQ(get_button_key(B_rspell), VK_CONTROL);
  EXPECT_EQ(get_button_key(B_down), 'X');

  // Defaults puts every key back (and keeps that too).
  click_text("Defaults");
  EXPECT_EQ(get_button_key(B_map), VK_TAB);
  EXPECT_EQ(get_button_key(B_spells), VK_CONTROL);
  EXPECT_EQ(get_button_key(B_forward), 'W');
  click_text("Back");
  hud_steps(2);
  EXPECT_EQ(cur_game_screen, game_menu_screen);
}

TEST_F(Hud, TheSpellGridPutsSpellsInTheHandsOfTheMouseButtons) {
  hud_enter_play();
  ASSERT_EQ(cur_game_mode, play_mode);
  ASSERT_TRUE(local_player);
  EXPECT_FALSE(update_spells_ui_mouse(0));
  hud_step({key_event(true, SDL_SCANCODE_LCTRL)});
  EXPECT_TRUE(update_spells_ui_mouse(0));  // the grid takes the mouse
  BaseGuiScreen* s = spells_gui_screen;
  ASSERT_TRUE(s);
  UiElement *fireball = nullptr, *castle = nullptr;
  for (UiElement* e : of_class(s, "grid_cell")) {
    if (e->value == get_spell_info("FireballSpell")->class_id) fireball = e;
    if (e->value == get_spell_info("CastleSpell")->class_id) castle = e;
  }
  ASSERT_TRUE(fireball && castle);
  hud_click(fireball, SDL_BUTTON_LEFT);
  hud_click(castle, SDL_BUTTON_RIGHT);
  EXPECT_EQ(local_player->selected_spell[0], get_spell_info("FireballSpell")->class_id);
  EXPECT_EQ(local_player->selected_spell[1], get_spell_info("CastleSpell")->class_id);
  hud_step({key_event(false, SDL_SCANCODE_LCTRL)});
  EXPECT_FALSE(update_spells_ui_mouse(0));
  EXPECT_TRUE(of_class(s, "grid_cell").empty());  // the grid is hidden again
}

TEST_F(Hud, EveryScreenIsLaidOutWithoutOverlapsFromSmallToLargeWindows) {
  open_menu();
  show_crafting_ui("Fire tower");
  add_crafting_cost(0, 3);
  show_screen_message("Greenhollow");
  show_screen_sub_message("Claim the mana wells");
  int wd = d3d_wd, ht = d3d_ht;
  auto check = [&](const char* name, BaseGuiScreen* s) {
    ASSERT_TRUE(s) << name;
    for (auto size : {std::pair{640, 360}, std::pair{2560, 1440}, std::pair{1280, 1024}}) {
      d3d_wd = size.first, d3d_ht = size.second;
      s->setGeometry();
      for (const std::string& f : layout_faults(s))
        ADD_FAILURE() << name << " at " << d3d_wd << "x" << d3d_ht << ": " << f;
    }
    d3d_wd = wd, d3d_ht = ht;
    s->setGeometry();
  };
  click_text("Options");
  check("options", cur_game_screen);
  click_text("Controls");
  check("controls", cur_game_screen);
  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_tap(SDL_SCANCODE_ESCAPE);
  open_cheat_menu();
  check("cheats", cur_game_screen);
  EXPECT_EQ(cur_game_screen, cheat_menu_screen);
  click_text("All spells");  // a full grid
  set_game_mode(play_mode);
  hud_step({key_event(true, SDL_SCANCODE_LCTRL)});  // the spell grid and crafting panel show
  EXPECT_EQ(of_class(spells_gui_screen, "grid_cell").size(), (size_t)NUM_SPELLS);
  check("spells", spells_gui_screen);
  hud_step({key_event(false, SDL_SCANCODE_LCTRL)});
  hide_crafting_ui();
}

}  // namespace
