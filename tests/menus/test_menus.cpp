// The menus of the real game, played through real input: the whole game is
// started in this process (window, render device, module, menu world), SDL
// events are pushed into the event queue the window procedure reads, and
// each click goes to the middle of an element found in the front screen's
// layout. A picture of every step goes to the test's data folder
// (test-home/test_menus/shots in the build folder) for looking at.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "app/app.h"
#include "game/camera.h"
#include "base/config.h"
#include "game/game_mode.h"
#include "gui/gui.h"
#include "gameobj/classes.h"
#include "objects/base_object.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "objects/object_lists.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "persist/savedGame.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "tests/support/sdl_events.h"
#include "tests/support/test_support.h"
#include "world/heightmap.h"

namespace {

using FindElement = bool (*)(const char* key, float rect[4], char* text, int text_size);
FindElement find_element = nullptr;
std::string shots;  // the pictures' folder
std::string saves;  // the saves folder
bool game_started = false;

// The game, started once for all the tests of this program and closed after them.
class GameSession : public testing::Environment {
 public:
  void SetUp() override {
    snprintf(app_path, sizeof(app_path), "%s/", test_folder("QV_GAME_DIR"));
    const char* home = getenv("XDG_DATA_HOME");
    ASSERT_TRUE(home && *home);
    shots = std::string(home) + "/shots";
    saves = std::string(home) + "/Quorvale/saves";
    // A fresh data folder: no settings, no saved games of an earlier run.
    std::filesystem::remove_all(std::string(home) + "/Quorvale");
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    // The developer keys are on (a setting), for the cheat menu's spells.
    std::filesystem::create_directories(std::string(home) + "/Quorvale");
    ASSERT_TRUE(write_file(std::string(home) + "/Quorvale/settings.cfg", "devkeys=1\n"));
    char a0[] = "quorvale", a1[] = "-win", a2[] = "-720";
    char* argv[] = {a0, a1, a2};
    ASSERT_TRUE(read_app_config(3, argv));
    ASSERT_TRUE(use_dev_keys);
    isFullscreen = false;
    ASSERT_TRUE(open_main_window());
    open_frame_drawing();
    init_game_systems();
    void* module = dlopen(make_full_path(GAMEOBJ_MODULE_FILE).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(module);
    auto by_name = (void* (*)(const char*))dlsym(module, "get_gameobj_func_by_name");
    ASSERT_TRUE(by_name);
    find_element = (FindElement)by_name("ui_find_element");
    dlclose(module);  // the game keeps its own reference
    ASSERT_TRUE(find_element);
    // The window gets the focus, as a player's click on it gives it.
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    focus.window.windowID = SDL_GetWindowID(main_window);
    SDL_PushEvent(&focus);
    dispatch_window_messages();
    ASSERT_TRUE(isAppActive);
    game_started = true;
  }
  void TearDown() override {
    if (game_started) close_all_systems();
  }
};

// One simulation step with the events queued before it, as the main loop runs it.
void step(int n = 1) {
  for (int i = 0; i < n; i++) {
    dispatch_window_messages();
    update_app(0.05f);
    clear_input_step_state();
  }
}

// A frame of the current mode, saved as <name>.png in the pictures' folder.
void picture(const std::string& name) {
  step(5);  // the screen's fade-in and transitions done
  ASSERT_TRUE(render_d3d_frame(0.0f));
  present_d3d_frame();
  EXPECT_TRUE(save_screenshot_png((shots + "/" + name + ".png").c_str())) << name;
}

void push_event(SDL_Event e) { SDL_PushEvent(&e); }

void push_mouse(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
  if (type == SDL_MOUSEMOTION)
    push_event(move_event(x, y));
  else
    push_event(button_event(type == SDL_MOUSEBUTTONDOWN, button, x, y));
}

void push_key(SDL_Scancode sc) {
  push_event(key_event(true, sc));
  push_event(key_event(false, sc));
}

// The element of the front screen with that id or text, or an empty rectangle.
struct Found {
  bool ok = false;
  float rect[4] = {};
  std::string text;
};
Found find(const char* key) {
  Found f;
  char text[512] = "";
  f.ok = find_element(key, f.rect, text, sizeof text);
  f.text = text;
  return f;
}

// Moves the mouse onto the element (one step, so it is hovered) and clicks
// it with that button (the next step). False when the front screen (or the
// open spell grid) has no such element.
bool click(const char* key, Uint8 button = SDL_BUTTON_LEFT) {
  Found f = find(key);
  if (!f.ok) return false;
  float x = (f.rect[0] + f.rect[2]) * 0.5f, y = (f.rect[1] + f.rect[3]) * 0.5f;
  push_mouse(SDL_MOUSEMOTION, x, y);
  step();
  push_mouse(SDL_MOUSEBUTTONDOWN, x, y, button);
  push_mouse(SDL_MOUSEBUTTONUP, x, y, button);
  step();
  return true;
}

void push_key_edge(SDL_Scancode sc, bool down) { push_event(key_event(down, sc)); }

// A step and a frame, as the main loop runs them in play: the frame's mouse
// look turns the view by the mouse's move and holds the cursor at the centre.
void play_frame(int n = 1) {
  for (int i = 0; i < n; i++) {
    step();
    render_d3d_frame(0.0f);
    present_d3d_frame();
  }
}

// Moves the mouse away from the centre by (dx, dy) pixels: the view turns
// in the next frame, which puts the pointer back at the centre.
void turn_view(float dx, float dy) {
  push_mouse(SDL_MOUSEMOTION, (float)(d3d_wd / 2) + dx, (float)(d3d_ht / 2) + dy);
  play_frame();
}

// Where the cursor's ray meets the land: the cursor is held at the centre
// while the mouse steers, so along the view's axis. In map cells.
bool cursor_point(float& x, float& z) {
  vec4f from = cur_view_itm.row(3), dir = cur_view_itm.row(2);
  float t = 200.0f;
  if (!trace_hmap_ray(from, dir, t)) return false;
  auto wrap = [](float v) { return v - 256.0f * floorf(v / 256.0f); };
  x = wrap(v_x(from) + v_x(dir) * t);
  z = wrap(v_z(from) + v_z(dir) * t);
  return true;
}

// Distance on the wrapping map.
float map_dist(float ax, float az, float bx, float bz) {
  auto d = [](float a, float b) {
    float v = fabsf(a - b);
    return v > 128 ? 256 - v : v;
  };
  return sqrtf(d(ax, bx) * d(ax, bx) + d(az, bz) * d(az, bz));
}

PlayerObject* god() { return static_cast<PlayerObject*>(local_player); }

// Lets the world run until the god has the mana and no spell is cooling
// down; false when that does not come within a few minutes of play.
bool wait_for_mana(float mana) {
  for (int i = 0; i < 20 * 240; i++) {
    bool cool = true;
    for (float c : god()->cooldown) cool = cool && c <= 0;
    if (cool && god()->mana >= mana) return true;
    step();
  }
  return false;
}

// Opens the spell grid (Ctrl held), clicks the spell's cell with the mouse
// button of the hand, closes the grid.
bool take_spell(const char* spell, Uint8 button) {
  push_key_edge(SDL_SCANCODE_LCTRL, true);
  step();
  bool ok = click(spell, button);
  push_key_edge(SDL_SCANCODE_LCTRL, false);
  step();
  return ok;
}

// Presses and releases the mouse button of the hand at the centre.
void cast(Uint8 button) {
  float x = (float)(d3d_wd / 2), y = (float)(d3d_ht / 2);
  push_mouse(SDL_MOUSEBUTTONDOWN, x, y, button);
  push_mouse(SDL_MOUSEBUTTONUP, x, y, button);
  play_frame();
}

int live_of_class(const char* name) {
  int id = gameobj_id_by_name(name), n = 0;
  for (const ObjectListRef& l : object_lists)
    for (BaseObject* o : *l.list) n += o->getClassId() == id && o->state == OBJ_ALIVE;
  return n;
}

// The water (sign 1) or lava (sign -1) within r cells of a point.
float fluid_near(float x, float z, float r, float sign) {
  using namespace HeightmapData;
  double sum = 0;
  for (int dz = -(int)r; dz <= (int)r; dz++)
    for (int dx = -(int)r; dx <= (int)r; dx++) {
      if (dx * dx + dz * dz > r * r) continue;
      float a = water[hmap_index((int)x + dx, (int)z + dz)].amount * sign;
      if (a > 0) sum += a;
    }
  return (float)sum;
}

// The cell whose target height moved most in the sign's direction since
// `before`, and how far.
struct Moved {
  float most = 0;
  int x = 0, z = 0;
  float reach = 0;  // the farthest moved cell from (x, z)
};
Moved moved_land(const std::vector<float>& before, float sign) {
  using namespace HeightmapData;
  Moved m;
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      float d = (target_hmap[hmap_index(x, z)] - before[hmap_index(x, z)]) * sign;
      if (d > m.most) m.most = d, m.x = x, m.z = z;
    }
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++)
      if (fabsf(target_hmap[hmap_index(x, z)] - before[hmap_index(x, z)]) > 1e-4f)
        m.reach = fmaxf(m.reach, map_dist((float)x, (float)z, (float)m.x, (float)m.z));
  return m;
}

std::vector<float> target_heights() {
  using namespace HeightmapData;
  return std::vector<float>(target_hmap, target_hmap + HMAP_CELLS);
}

uint64_t fnv1a(uint64_t h, const void* p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ ((const uint8_t*)p)[i]) * 1099511628211ull;
  return h;
}

// The saved grids and the classes of every object, in list order.
struct WorldState {
  uint64_t grids = 0;
  std::vector<int> objects;
  bool operator==(const WorldState& o) const { return grids == o.grids && objects == o.objects; }
};
WorldState world_state() {
  using namespace HeightmapData;
  WorldState w;
  uint64_t h = 14695981039346656037ull;
  h = fnv1a(h, hmap, HMAP_CELLS * sizeof(float));
  h = fnv1a(h, target_hmap, HMAP_CELLS * sizeof(float));
  h = fnv1a(h, water, HMAP_CELLS * sizeof(Water));
  w.grids = fnv1a(h, surface, HMAP_CELLS * sizeof(Surface));
  for (const ObjectListRef& l : object_lists) {
    for (BaseObject* o : *l.list) w.objects.push_back(o->getClassId());
    w.objects.push_back(-1);
  }
  return w;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
std::string slot_file(int slot, const char* name) { return saves + "/" + std::to_string(slot) + "/" + name; }

// ---------------------------------------------------------------- the road

TEST(MenuRoad, StoryGameFromTheMainMenuIsSavedAndLoadsBackTheSameWorld) {
  ASSERT_TRUE(game_started);
  step(3);
  ASSERT_EQ(cur_game_mode, main_menu_mode);
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  picture("01_main_menu");

  // New game: the gameplay modes open beside the menu; the story asks for a slot.
  ASSERT_TRUE(click("New game"));
  picture("02_new_game_modes");
  ASSERT_TRUE(find("Sandbox").ok);
  ASSERT_TRUE(click("Story"));
  ASSERT_EQ(cur_game_screen, game_slot_screen);
  EXPECT_EQ(find("slot0").text, "Slot 1: empty");
  picture("03_new_game_slots");
  ASSERT_TRUE(click("slot0"));
  ASSERT_EQ(cur_game_screen, new_game_note_screen);
  picture("04_new_game_note");
  ASSERT_TRUE(click("Begin"));
  step(2);

  // The universe: a new story has no world entered yet.
  ASSERT_EQ(cur_game_mode, universe_mode);
  ASSERT_EQ(cur_game_screen, universe_screen);
  EXPECT_EQ(cur_game_slot, 0);
  EXPECT_EQ(get_entered_world(), -1);
  picture("05_universe");
  // The last world is not next to any reached one: locked.
  ASSERT_TRUE(click("marker4"));
  EXPECT_EQ(cur_game_screen, universe_screen);
  ASSERT_TRUE(click("marker0"));
  ASSERT_EQ(cur_game_screen, enter_world_screen);
  picture("06_enter_world");
  ASSERT_TRUE(click("Enter world"));
  step(1);
  ASSERT_EQ(cur_game_mode, play_mode);
  EXPECT_EQ(get_entered_world(), 0);
  EXPECT_TRUE(exists(slot_file(0, "w000")));
  step(10);
  picture("07_world");

  // The developer's cheat menu (Ctrl+F12) gives every spell, the volcano too.
  push_key_edge(SDL_SCANCODE_LCTRL, true);
  push_key(SDL_SCANCODE_F12);
  step();
  push_key_edge(SDL_SCANCODE_LCTRL, false);
  step();
  ASSERT_EQ(cur_game_mode, game_menu_mode);
  ASSERT_EQ(cur_game_screen, cheat_menu_screen);
  ASSERT_TRUE(click("All spells"));
  EXPECT_TRUE(find("Every spell is in the spell grid").ok);
  picture("07a_cheats");
  ASSERT_TRUE(click("Back"));
  ASSERT_EQ(cur_game_screen, game_menu_screen);
  ASSERT_TRUE(click("Resume"));
  step();
  ASSERT_EQ(cur_game_mode, play_mode);

  // The spell grid: the hill in the left hand, the pit in the right.
  push_key_edge(SDL_SCANCODE_LCTRL, true);
  step();
  ASSERT_TRUE(find("VolcanoSpell").ok);
  picture("07b_spell_grid");
  push_key_edge(SDL_SCANCODE_LCTRL, false);
  step();
  ASSERT_TRUE(take_spell("HillSpell", SDL_BUTTON_LEFT));
  ASSERT_TRUE(take_spell("PitSpell", SDL_BUTTON_RIGHT));
  EXPECT_EQ(local_player->selected_spell[0], get_spell_info("HillSpell")->class_id);
  EXPECT_EQ(local_player->selected_spell[1], get_spell_info("PitSpell")->class_id);
  EXPECT_FALSE(find("HillSpell").ok);  // the grid is closed again

  // Look down at the land: the mouse moved down turns the view. The middle
  // button (the zoom) is held meanwhile: a held button keeps the mouse over
  // the window, which the offscreen window has no pointer for otherwise.
  push_mouse(SDL_MOUSEBUTTONDOWN, (float)(d3d_wd / 2), (float)(d3d_ht / 2), SDL_BUTTON_MIDDLE);
  play_frame();
  ASSERT_TRUE(play_control.mouse_captured);
  for (int i = 0; i < 40 && camera_pitch > -0.35f; i++) turn_view(0, 40);
  float hx = 0, hz = 0;
  ASSERT_TRUE(cursor_point(hx, hz)) << "pitch " << camera_pitch;
  picture("07c_aimed_down");

  // Hill at the cursor: the target heights rise in a disc around it.
  ASSERT_TRUE(wait_for_mana(90));
  ASSERT_TRUE(cursor_point(hx, hz));
  std::vector<float> before = target_heights();
  cast(SDL_BUTTON_LEFT);
  step(40);
  Moved hill = moved_land(before, 1);
  EXPECT_GT(hill.most, 1.0f);
  EXPECT_LE(map_dist((float)hill.x, (float)hill.z, hx, hz), 4.0f) << hx << "," << hz;
  EXPECT_LE(hill.reach, 16.0f);
  EXPECT_LE(moved_land(before, -1).most, 1e-4f);  // nothing sank
  picture("07d_hill");

  // Pit, the view turned aside: the target heights sink around the new point.
  turn_view(500, 0);
  float px = 0, pz = 0;
  ASSERT_TRUE(cursor_point(px, pz));
  EXPECT_GT(map_dist(px, pz, hx, hz), 8.0f);  // another point
  ASSERT_TRUE(wait_for_mana(90));
  ASSERT_TRUE(cursor_point(px, pz));
  before = target_heights();
  cast(SDL_BUTTON_RIGHT);
  step(40);
  Moved pit = moved_land(before, -1);
  EXPECT_LT(-pit.most, -1.0f);
  EXPECT_LE(map_dist((float)pit.x, (float)pit.z, px, pz), 4.0f) << px << "," << pz;
  EXPECT_LE(pit.reach, 16.0f);
  picture("07e_pit");

  // Water source in the left hand, volcano in the right.
  ASSERT_TRUE(take_spell("WaterSourceSpell", SDL_BUTTON_LEFT));
  ASSERT_TRUE(take_spell("VolcanoSpell", SDL_BUTTON_RIGHT));
  EXPECT_EQ(local_player->selected_spell[0], get_spell_info("WaterSourceSpell")->class_id);
  EXPECT_EQ(local_player->selected_spell[1], get_spell_info("VolcanoSpell")->class_id);

  // The spring: a water source at the cursor, and water around it that grows.
  turn_view(300, 0);
  float wx = 0, wz = 0;
  ASSERT_TRUE(wait_for_mana(90));
  ASSERT_TRUE(cursor_point(wx, wz));
  int springs = live_of_class("WaterSource");
  float water_before = fluid_near(wx, wz, 4, 1);
  cast(SDL_BUTTON_LEFT);
  step(40);
  EXPECT_EQ(live_of_class("WaterSource"), springs + 1);
  EXPECT_GT(fluid_near(wx, wz, 4, 1), water_before + 0.1f);
  // It keeps flowing (the water runs off downhill, the spring gives more).
  step(40);
  EXPECT_EQ(live_of_class("WaterSource"), springs + 1);
  EXPECT_GT(fluid_near(wx, wz, 4, 1), water_before + 0.1f);
  picture("07f_spring");

  // The volcano: a lava source at the cursor, lava around it, the cone rising.
  turn_view(300, 0);
  float vx = 0, vz = 0;
  ASSERT_TRUE(wait_for_mana(90));
  ASSERT_TRUE(cursor_point(vx, vz));
  int lava_sources = live_of_class("LavaSource");
  before = target_heights();
  cast(SDL_BUTTON_RIGHT);
  step(60);
  EXPECT_EQ(live_of_class("LavaSource"), lava_sources + 1);
  EXPECT_GT(fluid_near(vx, vz, 10, -1), 0.0f);
  Moved cone = moved_land(before, 1);
  EXPECT_GT(cone.most, 1.0f);
  EXPECT_LE(map_dist((float)cone.x, (float)cone.z, vx, vz), 6.0f) << vx << "," << vz;
  picture("07g_volcano");
  push_mouse(SDL_MOUSEBUTTONUP, (float)(d3d_wd / 2), (float)(d3d_ht / 2), SDL_BUTTON_MIDDLE);
  step();

  // Escape: the game menu over the frozen world; save there.
  push_key(SDL_SCANCODE_ESCAPE);
  step();
  ASSERT_EQ(cur_game_mode, game_menu_mode);
  step();
  ASSERT_EQ(cur_game_screen, game_menu_screen);
  WorldState saved = world_state();
  ASSERT_EQ(remove(slot_file(0, "w000").c_str()), 0);
  ASSERT_TRUE(click("Save game"));
  EXPECT_TRUE(exists(slot_file(0, "w000")));
  EXPECT_TRUE(find("Game saved.").ok);
  picture("08_game_menu_saved");
  EXPECT_TRUE(world_state() == saved);

  // Back to the main menu; Continue now offers the game.
  ASSERT_TRUE(click("Main menu"));
  step();
  ASSERT_EQ(cur_game_mode, main_menu_mode);
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  EXPECT_FALSE(world_state() == saved);
  picture("09_back_in_main_menu");

  // Load the slot: the same world, as it was saved.
  ASSERT_TRUE(click("Load game"));
  ASSERT_EQ(cur_game_screen, game_slot_screen);
  EXPECT_EQ(find("slot0").text, "Slot 1: Story");
  picture("10_load_slots");
  ASSERT_TRUE(click("slot0"));
  picture("11_load_slot_chosen");
  ASSERT_TRUE(click("Load"));
  ASSERT_EQ(cur_game_mode, play_mode);
  EXPECT_EQ(cur_game_slot, 0);
  EXPECT_EQ(get_entered_world(), 0);
  EXPECT_TRUE(world_state() == saved);
  EXPECT_GE(live_of_class("WaterSource"), 1);
  EXPECT_GE(live_of_class("LavaSource"), 1);
  step(5);
  picture("12_loaded_world");

  // Leaving for the main menu saves the game; Continue brings it back as it was left.
  push_key(SDL_SCANCODE_ESCAPE);
  step(2);
  ASSERT_EQ(cur_game_screen, game_menu_screen);
  WorldState left = world_state();
  ASSERT_TRUE(click("Main menu"));
  step();
  ASSERT_EQ(cur_game_mode, main_menu_mode);
  ASSERT_TRUE(click("Continue"));
  ASSERT_EQ(cur_game_mode, play_mode);
  EXPECT_TRUE(world_state() == left);

  // The cases below start from the main menu.
  push_key(SDL_SCANCODE_ESCAPE);
  step(2);
  ASSERT_TRUE(click("Main menu"));
  step();
  ASSERT_EQ(cur_game_mode, main_menu_mode);
}

// ---------------------------------------------------------------- slots

// A slot of another version and a slot whose info is garbage are listed as
// such and load as nothing; an occupied slot is overwritten only after a yes.
TEST(MenuSlots, OutdatedAndDamagedSlotsAndTheOverwriteQuestion) {
  ASSERT_TRUE(game_started);
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  std::string info;
  ASSERT_TRUE(read_file(slot_file(0, "info"), info));
  mkdir((saves + "/1").c_str(), 0755);
  mkdir((saves + "/2").c_str(), 0755);
  std::string old = info;
  old[4] ^= 0x01;  // another version
  ASSERT_TRUE(write_file(slot_file(1, "info"), old));
  ASSERT_TRUE(write_file(slot_file(2, "info"), std::string("\x00\x04\x11\x13garbage", 11)));

  ASSERT_TRUE(click("Load game"));
  ASSERT_EQ(cur_game_screen, game_slot_screen);
  EXPECT_EQ(find("slot1").text, "Slot 2: Story (outdated)");
  EXPECT_EQ(find("slot2").text, "Slot 3: Damaged saved game");
  picture("20_slots_outdated_damaged");
  for (const char* slot : {"slot1", "slot2"}) {
    ASSERT_TRUE(click(slot));
    ASSERT_TRUE(click("Load"));
    EXPECT_EQ(cur_game_screen, game_slot_screen) << slot;
    EXPECT_EQ(cur_game_mode, main_menu_mode) << slot;
  }
  // The damaged slot can be erased, after a question.
  ASSERT_TRUE(click("Erase"));
  picture("21_erase_question");
  ASSERT_TRUE(click("Erase"));
  EXPECT_FALSE(exists(slot_file(2, "info")));
  EXPECT_EQ(find("slot2").text, "Slot 3: empty");
  push_key(SDL_SCANCODE_ESCAPE);
  step();
  ASSERT_EQ(cur_game_screen, main_menu_screen);

  // A new story into slot 0, which holds the game: asked first.
  ASSERT_TRUE(click("New game"));
  ASSERT_TRUE(click("Story"));
  ASSERT_TRUE(click("slot0"));
  ASSERT_TRUE(find("Overwrite").ok);
  picture("22_overwrite_question");
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(cur_game_screen, game_slot_screen);
  ASSERT_TRUE(click("slot0"));
  ASSERT_TRUE(click("Overwrite"));
  EXPECT_EQ(cur_game_screen, new_game_note_screen);
  // Nothing is erased before the game begins.
  ASSERT_TRUE(click("Back"));
  EXPECT_EQ(cur_game_screen, game_slot_screen);
  std::string now;
  ASSERT_TRUE(read_file(slot_file(0, "info"), now));
  EXPECT_EQ(now, info);
  EXPECT_TRUE(exists(slot_file(0, "w000")));
  push_key(SDL_SCANCODE_ESCAPE);
  step();
  EXPECT_EQ(cur_game_screen, main_menu_screen);
}

// ---------------------------------------------------------------- keyboard

// The arrows move the focus over the buttons that can be used (disabled ones
// are passed over), Enter uses the focused one and Escape goes back.
TEST(MenuKeys, TheKeyboardAloneWalksTheMenus) {
  ASSERT_TRUE(game_started);
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  push_key(SDL_SCANCODE_ESCAPE);  // folds the modes away; the menu stays
  step();
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  // The focus is on Continue (a game exists); down once is Load game.
  push_key(SDL_SCANCODE_DOWN);
  push_key(SDL_SCANCODE_RETURN);
  step();
  ASSERT_EQ(cur_game_screen, game_slot_screen);
  push_key(SDL_SCANCODE_ESCAPE);
  push_key(SDL_SCANCODE_ESCAPE);
  step();
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  // Continue, Load game, then Credits (Options and Controls are skipped
  // while they have no screen; with them it is two more steps).
  int downs = 2 + (game_options_screen_Class::createScreen ? 1 : 0) + (game_controls_screen_Class::createScreen ? 1 : 0);
  for (int i = 0; i < downs; i++) push_key(SDL_SCANCODE_DOWN);
  push_key(SDL_SCANCODE_RETURN);
  step();
  ASSERT_EQ(cur_game_screen, credits_screen);
  picture("30_credits");
  push_key(SDL_SCANCODE_RETURN);  // its only button, Back
  step();
  EXPECT_EQ(cur_game_screen, main_menu_screen);
}

// ---------------------------------------------------------------- layout

// Visible elements of one parent do not overlap, and every element lies
// inside its parent and the window.
void check_layout(BaseGuiElement* e, const char* screen, int w, int h) {
  const float eps = 0.5f;
  std::string where = std::string(screen) + " at " + std::to_string(w) + "x" + std::to_string(h);
  EXPECT_GE(e->rect[0], -eps) << where;
  EXPECT_GE(e->rect[1], -eps) << where;
  EXPECT_LE(e->rect[2], w + eps) << where;
  EXPECT_LE(e->rect[3], h + eps) << where;
  std::vector<BaseGuiElement*> shown;
  for (BaseGuiElement* c : e->children)
    if (!c->isHidden() && !c->isKnob) shown.push_back(c);
  for (size_t i = 0; i < shown.size(); i++) {
    const float* a = shown[i]->rect;
    EXPECT_LT(a[0], a[2]) << where;
    EXPECT_LT(a[1], a[3]) << where;
    if (e->parent) {  // the root's children may be placed anywhere in the window
      EXPECT_GE(a[0], e->rect[0] - eps) << where << " child " << i;
      EXPECT_LE(a[2], e->rect[2] + eps) << where << " child " << i;
      EXPECT_GE(a[1], e->rect[1] - eps) << where << " child " << i;
      EXPECT_LE(a[3], e->rect[3] + eps) << where << " child " << i;
    }
    for (size_t j = i + 1; j < shown.size(); j++) {
      const float* b = shown[j]->rect;
      bool apart = a[2] <= b[0] + eps || b[2] <= a[0] + eps || a[3] <= b[1] + eps || b[3] <= a[1] + eps;
      EXPECT_TRUE(apart) << where << ": children " << i << " and " << j << " overlap";
    }
    check_layout(shown[i], screen, w, h);
  }
}

TEST(MenuLayout, EveryScreenFitsSmallAndLargeWindowsWithoutOverlaps) {
  ASSERT_TRUE(game_started);
  ASSERT_EQ(cur_game_screen, main_menu_screen);
  ASSERT_TRUE(click("New game"));  // the modes' panel shown too
  struct {
    const char* name;
    BaseGuiScreen* screen;
  } screens[] = {
      {"main menu", main_menu_screen}, {"slots", game_slot_screen}, {"note", new_game_note_screen},
      {"credits", credits_screen ? credits_screen : credits_screen_Class::createScreen()},
      {"game menu", game_menu_screen}, {"universe", universe_screen}, {"enter world", enter_world_screen},
  };
  int keep_w = d3d_wd, keep_h = d3d_ht;
  for (auto& s : screens) {
    ASSERT_TRUE(s.screen) << s.name;
    for (auto size : {std::pair<int, int>{640, 360}, {2560, 1440}, {1280, 1024}}) {
      d3d_wd = size.first, d3d_ht = size.second;
      s.screen->setGeometry();
      check_layout(s.screen->root, s.name, d3d_wd, d3d_ht);
    }
  }
  d3d_wd = keep_w, d3d_ht = keep_h;
  for (auto& s : screens) s.screen->setGeometry();
  if (!credits_screen) {
    // Made here only for the check: not one of the game's.
    for (auto& s : screens)
      if (!strcmp(s.name, "credits")) delete s.screen;
  }
}

}  // namespace

// The game starts before the first test and closes after the last.
testing::Environment* const game_session = testing::AddGlobalTestEnvironment(new GameSession);
