// The settings grammar, the settings store and its file, ConfigNode, and the
// command line.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "base/config.h"
#include "base/log.h"
#include "tests/support/test_support.h"

// Joins the entries in stored order as "[key=value]", so order, duplicates and empty values all
// show in one string; a node with no entries gives "".
static std::string dump(const ConfigNode& n) {
  std::string s;
  for (const ConfigNode::Entry& e : n.entries) s += std::string("[") + e.key.c_str() + "=" + e.value.c_str() + "]";
  return s;
}

// Each case pairs raw text with the dump it must produce, covering comment lines, trimming of
// spaces, tabs and CR, words without "=", the hidden version key and text that ends without a
// newline.
TEST(ConfigGrammar, LinesToEntries) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"_CONFIG_VERSION_=7\nscreen_wd = 1600  \n// a comment = 1\n", "[screen_wd=1600]"},
      {"a=1 // note", "[a=1 // note]"},  // a comment after "=" is part of the value
      {"\t  key\t=\t v a l \t\r\nnext=2\r\n", "[key=v a l][next=2]"},
      {"no equals here\n", ""},
      {"a b=c\n", "[b=c]"},  // words without "=" are skipped, scanning goes on
      {"x // y=1\n", ""},    // "//" after a word starts a comment
      {"=empty key\n", "[=empty key]"},
      {"k=\nk2=  \n", "[k=][k2=]"},
      {"dup=1\ndup=0", "[dup=1][dup=0]"},
      {"\r\n\n   \n\t\n", ""},
      {"_CONFIG_VERSION_X=1\n_CONFIG_VERSION_ = 2\n", "[_CONFIG_VERSION_X=1]"},
      {"a=b=c\n", "[a=b=c]"},
      {"trail", ""},
  };
  // A fresh node per case keeps entries from one case out of the next.
  for (auto& c : cases) {
    ConfigNode n;
    n.parse(c.text, (int)strlen(c.text));
    EXPECT_EQ(dump(n), c.want) << c.text;
  }
  ConfigNode n;  // the length bounds the text: nothing past it is read
  // A length of 4 covers only "a=12", so the value stops at "12" even though the string goes on.
  n.parse("a=12345", 4);
  EXPECT_EQ(dump(n), "[a=12]");
}

TEST(ConfigNode, TypedGettersAndFiles) {
  ConfigNode n;
  // "hex" appears twice, and "big" is outside the range of int.
  const char* text = "hex=0x10\noct=010\nneg=-5\nf=2.5e1\nword=yes\nempty=\nbig=99999999999\nhex=1\n";
  n.parse(text, (int)strlen(text));
  EXPECT_EQ(n.getInt("hex", -1), 16);  // the first of two wins
  // Number prefixes follow C: "0x" is hexadecimal and a leading 0 is octal, so "010" gives 8.
  EXPECT_EQ(n.getInt("oct", -1), 8);
  EXPECT_EQ(n.getInt("neg", 0), -5);
  // "yes" is not a number, so the default comes back.
  EXPECT_EQ(n.getInt("word", 7), 7);
  EXPECT_EQ(n.getInt("missing", 3), 3);
  // 99999999999 does not fit an int and is clamped to the largest int, 2147483647.
  EXPECT_EQ(n.getInt("big", 0), 2147483647);
  EXPECT_DOUBLE_EQ(n.getFloat("f", 0), 25.0);
  EXPECT_DOUBLE_EQ(n.getFloat("word", 1.5), 1.5);
  // A key that is present with an empty value gives "", not the default.
  EXPECT_STREQ(n.getStr("empty", "def"), "");
  EXPECT_STREQ(n.getStr("missing", "def"), "def");
  // The index of the first matching entry comes back, and -1 when none matches.
  EXPECT_EQ(n.findEntry("hex"), 0);
  EXPECT_EQ(n.findEntry("HEX"), -1);  // keys are case-sensitive
  EXPECT_TRUE(n.hasValue("empty"));

  TempDir dir;
  EXPECT_EQ(ConfigNode::fromFile(dir.file("missing.cfg").c_str()), nullptr);
  EXPECT_EQ(ConfigNode::fromFile(dir.path.c_str()), nullptr);  // a folder is not a file
  ASSERT_TRUE(write_file(dir.file("a.cfg"), "x = 1\r\ny = two\r\n"));
  // fromFile returns a node on the heap that the caller owns and must delete.
  ConfigNode* f = ConfigNode::fromFile(dir.file("a.cfg").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->load(dir.file("a.cfg").c_str()));  // load appends
  // The CRLF line ends are trimmed, and the second load adds its two entries after the first two.
  EXPECT_EQ(dump(*f), "[x=1][y=two][x=1][y=two]");
  f->clear();
  EXPECT_EQ(f->entries.count(), 0);
  delete f;
}

// Each test gets a private per-user folder and a store that reads it afresh.
struct Settings : testing::Test {
  TempDir dir;
  std::string keep;
  // Points the per-user data folder at the temp dir, so the store's file is
  // dir/Quorvale/settings.cfg. Reset makes the store read that file afresh.
  void SetUp() override {
    // An unset variable is kept as an empty string.
    keep = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    std::filesystem::create_directories(dir.file("Quorvale"));
    reset_app_config();
  }
  void TearDown() override {
    // Resets again so the next test never sees this store, and closes the log that may sit in the
    // same folder.
    reset_app_config();
    close_debug_log();
    setenv("XDG_DATA_HOME", keep.c_str(), 1);
  }
  std::string path() { return dir.file("Quorvale/settings.cfg"); }
  // A failed ASSERT here returns from this helper only, not from the test.
  void file(const std::string& text) { ASSERT_TRUE(write_file(path(), text)); }
  std::string read() {
    std::string s;
    return read_file(path(), s) ? s : "<none>";
  }
};

TEST_F(Settings, TypedGettersFollowTheGrammarAndTheCRules) {
  file("_CONFIG_VERSION_=7\nscreen_wd=1600  \n// screen_ht=5\na=1 // note\nfullscreen=yes\n"
       "vsync=1\nvsync=0\nf=0.25\nhex=0x1F\n");
  char buf[64];
  ASSERT_TRUE(get_config_str("screen_wd", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "1600");
  // The version line is not an entry, so lookups never find it.
  EXPECT_FALSE(get_config_str("_CONFIG_VERSION_", buf, sizeof(buf)));
  EXPECT_FALSE(get_config_str("screen_ht", buf, sizeof(buf)));
  int i = -1;
  // "1 // note" reads as 1, because the number ends at the first character that is not a digit.
  ASSERT_TRUE(get_config_int("a", i));
  EXPECT_EQ(i, 1);
  ASSERT_TRUE(get_config_int("hex", i));
  EXPECT_EQ(i, 31);
  bool b = true;
  // Returns false and leaves b untouched.
  EXPECT_FALSE(get_config_bool("fullscreen", b));  // no number: the default stays
  EXPECT_TRUE(b);
  ASSERT_TRUE(get_config_bool("vsync", b));  // the first of two wins
  EXPECT_TRUE(b);
  float f = 0;
  ASSERT_TRUE(get_config_float("f", f));
  EXPECT_FLOAT_EQ(f, 0.25f);
  // The value and its terminator must fit the buffer.
  ASSERT_TRUE(get_config_str("screen_wd", buf, 5));
  EXPECT_FALSE(get_config_str("screen_wd", buf, 4));
}

TEST_F(Settings, LongValuesAreAbsentForTypedGetters) {
  // One digit plus 62 zeros gives 63 characters, and 64 with the terminator; the "long" value adds
  // one more zero.
  std::string v63(62, '0');
  v63 = "7" + v63;  // 63 characters: fits 64 bytes
  file("fits=" + v63 + "\nlong=" + v63 + "0\n");
  int i = 5;
  EXPECT_TRUE(get_config_int("fits", i));
  i = 5;
  // A value too long for the typed getter's buffer counts as missing, and i keeps 5.
  EXPECT_FALSE(get_config_int("long", i));
  EXPECT_EQ(i, 5);
}

TEST_F(Settings, FlushWritesOnlyAfterAChangeAndKeepsEveryEntry) {
  file("vsync=1\nvsync=0\nname = a b \n");
  // An unchanged store is not written back, so the file stays byte for byte as it was.
  EXPECT_TRUE(flush_app_config());  // nothing changed: nothing written
  EXPECT_EQ(read(), "vsync=1\nvsync=0\nname = a b \n");
  ASSERT_TRUE(set_config_int("screen_wd", 800));
  ASSERT_TRUE(flush_app_config());
  // A rewrite adds the header and version line, trims the spaces around "=" and the value, keeps
  // both duplicates and appends the new key at the end.
  EXPECT_EQ(read(), "// Game settings\n_CONFIG_VERSION_=1\n\nvsync=1\nvsync=0\nname=a b\nscreen_wd=800\n");
  std::filesystem::remove(path());
  EXPECT_TRUE(flush_app_config());  // no change since: not written again
  EXPECT_EQ(read(), "<none>");
  set_config_int("screen_wd", 800);  // the same value still counts as a change
  set_config_bool("vsync", false);   // replaces the first entry only
  set_config_float("gamma", 1.5f);
  // A length of 3 stores only "abc".
  set_config_str("raw", "abcdef", 3);
  // A null value is stored as an empty value.
  set_config_str("nothing", nullptr);
  ASSERT_TRUE(flush_app_config());
  EXPECT_EQ(read(), "// Game settings\n_CONFIG_VERSION_=1\n\nvsync=0\nvsync=0\nname=a b\nscreen_wd=800\n"
                    "gamma=1.5\nraw=abc\nnothing=\n");
  for (auto& e : std::filesystem::directory_iterator(dir.file("Quorvale")))  // renamed: no temporary file is left
    EXPECT_TRUE(e.path().filename() == "settings.cfg" || e.path().filename() == "log.txt") << e.path();
}

TEST_F(Settings, MissingFileIsCreatedByTheFirstFlush) {
  int i = 9;
  // With no file the getter returns false and i keeps 9.
  EXPECT_FALSE(get_config_int("screen_wd", i));
  EXPECT_EQ(i, 9);
  ASSERT_TRUE(flush_app_config());
  // A store with no entries writes just the header lines.
  EXPECT_EQ(read(), "// Game settings\n_CONFIG_VERSION_=1\n\n");
}

TEST_F(Settings, FailedWriteIsNotRetriedBeforeTheNextChange) {
  file("keep=1\n");
  set_config_int("a", 1);
  // Make the file impossible to replace: a folder stands where it goes.
  std::filesystem::remove(path());
  // A folder at the file's path makes the write fail.
  std::filesystem::create_directories(path());
  EXPECT_FALSE(flush_app_config());
  // The failure cleared the pending change, so this flush writes nothing and reports success.
  EXPECT_TRUE(flush_app_config());  // not tried again
  set_config_int("a", 2);
  EXPECT_FALSE(flush_app_config());
  std::filesystem::remove(path());
  set_config_int("a", 3);
  ASSERT_TRUE(flush_app_config());
  // The last value of "a" replaced the earlier ones, and "keep" survives from the first read.
  EXPECT_EQ(read(), "// Game settings\n_CONFIG_VERSION_=1\n\nkeep=1\na=3\n");
}

TEST_F(Settings, StartUpSettings) {
  file("screen_wd=1600\nscreen_ht=900\nfullscreen=0\ngfx_quality=LOW\nprocess_priority=0\n"
       "land_shadows=1\ninvert_mouse_y=1\n");
  // These are set to true first, so the test shows the settings turning anti-aliasing off and
  // "-vs" turning vsync on.
  use_ppaa = app_use_vsync = true;
  gfx_quality = 1;
  char arg0[] = "quorvale", arg1[] = "-vs";
  char* argv[] = {arg0, arg1};
  read_app_config(2, argv);
  EXPECT_EQ(app_screen_wd, 1600);
  EXPECT_EQ(app_screen_ht, 900);
  EXPECT_FALSE(want_fullscreen);
  // "LOW" gives quality 0.
  EXPECT_EQ(gfx_quality, 0);
  EXPECT_FALSE(use_ppaa);      // off unless the settings say otherwise
  EXPECT_TRUE(app_use_vsync);  // the command line overrides
  EXPECT_EQ(land_shadow_quality, 1);
  EXPECT_TRUE(invert_mouse_y);
  EXPECT_EQ(process_priority, 0);
  EXPECT_EQ(read(), "screen_wd=1600\nscreen_ht=900\nfullscreen=0\ngfx_quality=LOW\nprocess_priority=0\n"
                    "land_shadows=1\ninvert_mouse_y=1\n");  // options are never written back
  // Puts the globals back to their defaults so later tests start from a known state.
  app_screen_wd = app_screen_ht = 0;
  want_fullscreen = true;
  gfx_quality = 1;
  land_shadow_quality = 2;
  invert_mouse_y = false;
}

// Runs the argument parser alone, with no settings file.
TEST(CommandLine, Options) {
  struct Want {
    int wd = 0, ht = 0;
    bool fullscreen = true, ppaa = false, vsync = false, devmode = false;
    int gfx = 1, slot = -1, frames = 0;
    const char* start = "";
    const char* shot = "";
    int load = -1;
  };
  struct Case {
    std::vector<const char*> args;
    Want want;
  };
  // Builds the expected state from the defaults below, with one edit applied.
  auto w = [](auto edit) {
    Want x;
    edit(x);
    return x;
  };
  // "-start" takes the next word even when it looks like an option, and that word is still read as
  // an option. "-slot" reads "x" as 0 and "010" as 10, in decimal.
  Case cases[] = {
      {{"-720"}, w([](Want& x) { x.wd = 1280, x.ht = 720; })},
      {{"-360"}, w([](Want& x) { x.wd = 640, x.ht = 360; })},
      {{"-1024", "-360"}, w([](Want& x) { x.wd = 640, x.ht = 360; })},  // the later one wins
      {{"-aa"}, w([](Want& x) { x.ppaa = true; })},
      {{"-aa", "-noaa"}, w([](Want&) {})},
      {{"-vs"}, w([](Want& x) { x.vsync = true; })},
      {{"-vs", "-novs"}, w([](Want&) {})},
      {{"-win"}, w([](Want& x) { x.fullscreen = false; })},
      {{"-win", "-fullscr"}, w([](Want&) {})},
      {{"-gfx-low"}, w([](Want& x) { x.gfx = 0; })},
      {{"-gfx-low", "-gfx-high"}, w([](Want&) {})},
      {{"-devmode"}, w([](Want& x) { x.devmode = true; })},
      {{"-start", "sandbox"}, w([](Want& x) { x.start = "sandbox"; })},
      {{"-start", "-win"}, w([](Want& x) { x.start = "-win", x.fullscreen = false; })},
      {{"-start"}, w([](Want&) {})},  // no argument follows: nothing
      {{"-slot", "3"}, w([](Want& x) { x.slot = 3; })},
      {{"-slot", "x"}, w([](Want& x) { x.slot = 0; })},
      {{"-slot", "010"}, w([](Want& x) { x.slot = 10; })},
      {{"-slot"}, w([](Want&) {})},
      {{"-load", "0"}, w([](Want& x) { x.load = 0; })},
      {{"-load", "12"}, w([](Want& x) { x.load = 12; })},
      {{"-frames", "60"}, w([](Want& x) { x.frames = 60; })},
      {{"-shot", "out.png"}, w([](Want& x) { x.shot = "out.png"; })},
      {{"-WIN", "win", "--win", "-unknown"}, w([](Want&) {})},  // exact matches only
  };
  for (const Case& c : cases) {
    // The parser only changes what the arguments name, so every global is reset before each case.
    app_screen_wd = app_screen_ht = 0;
    want_fullscreen = true, use_ppaa = false, app_use_vsync = false, start_in_dev_mode = false;
    gfx_quality = 1, start_game_slot = -1, quit_after_frames = 0, start_load_slot = -1;
    start_game_mode = "";
    shot_path = "";
    // argv[0] is the program name, as in a real launch.
    std::vector<char*> argv = {(char*)"quorvale"};
    std::string label;
    // The label names the case in any failure message.
    for (const char* a : c.args) argv.push_back((char*)a), label += std::string(a) + " ";
    parse_command_line((int)argv.size(), argv.data());
    const Want& x = c.want;
    EXPECT_EQ(app_screen_wd, x.wd) << label;
    EXPECT_EQ(app_screen_ht, x.ht) << label;
    EXPECT_EQ(want_fullscreen, x.fullscreen) << label;
    EXPECT_EQ(use_ppaa, x.ppaa) << label;
    EXPECT_EQ(app_use_vsync, x.vsync) << label;
    EXPECT_EQ(start_in_dev_mode, x.devmode) << label;
    EXPECT_EQ(gfx_quality, x.gfx) << label;
    EXPECT_EQ(start_game_slot, x.slot) << label;
    EXPECT_EQ(quit_after_frames, x.frames) << label;
    EXPECT_EQ(start_load_slot, x.load) << label;
    EXPECT_STREQ(start_game_mode.c_str(), x.start) << label;
    EXPECT_STREQ(shot_path.c_str(), x.shot) << label;
  }
  // Restores the globals the cases changed, for the tests that follow.
  app_screen_wd = app_screen_ht = 0;
  want_fullscreen = true, start_in_dev_mode = false, start_game_slot = -1, quit_after_frames = 0;
  start_load_slot = -1;
  start_game_mode = "";
  shot_path = "";
}
