// The game executable end to end: a headless run of a fixed number of frames,
// its log and its settings file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>
#include "tests/support/test_support.h"
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

extern char** environ;

// Runs build/game/quorvale with the options and XDG_DATA_HOME = home;
// returns its exit status (-1 if it could not be run). With err_file, the
// error stream goes to that file. With an X display (":N") the game opens a
// real X11 window there instead of an offscreen one.
static int run_game(const std::string& home, std::vector<std::string> args, const std::string& err_file = "",
                    const std::string& display = "") {
  const char* dir = test_folder("QV_GAME_DIR");
  if (!dir) return -1;
  std::string exe = std::string(dir) + "/quorvale";
  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + home, "SDL_AUDIODRIVER=dummy"};
  if (display.empty()) {
    env_text.push_back("SDL_VIDEODRIVER=offscreen");
  } else {
    env_text.push_back("SDL_VIDEODRIVER=x11");
    env_text.push_back("DISPLAY=" + display);
  }
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "XDG_DATA_HOME=", 14) && strncmp(*e, "SDL_VIDEODRIVER=", 16) && strncmp(*e, "DISPLAY=", 8))
      env_text.push_back(*e);
  std::vector<char*> env, argv = {exe.data()};
  for (auto& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!err_file.empty()) posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(GameRun, SixtyFramesHeadlessExitZeroWithTheLogOfAWholeRun) {
  TempDir home;
  std::string shot = home.file("last.png");
  ASSERT_EQ(run_game(home.path, {"-win", "-360", "-frames", "60", "-shot", shot}), 0);
  std::string log, settings;
  ASSERT_TRUE(read_file(home.file("Quorvale/log.txt"), log));
  EXPECT_TRUE(std::regex_search(log, std::regex("^Log started [0-9/]+ [0-9:]+ in v0\\.27 DEMO\n"))) << log;
  std::string app_path = std::string(test_folder("QV_GAME_DIR")) + "/";
  EXPECT_NE(log.find("app path: '" + app_path + "'\n"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("\ntotal start-up time: [0-9]+ ms\n"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("\nfree video memory: [0-9]+ MB\n"))) << log;
  // -shot saved the last frame: a PNG of the device size.
  std::string png;
  ASSERT_TRUE(read_file(shot, png));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
           (uint32_t)(uint8_t)png[at + 2] << 8 | (uint32_t)(uint8_t)png[at + 3];
  };
  EXPECT_EQ(be32(16), 640u);  // IHDR width and height
  EXPECT_EQ(be32(20), 360u);
  // Shutdown in order, ending the log.
  std::string order[] = {"closing...", "closed scene", "closed misc stuff", "freed all meshes",
                         "freed all textures", "closed d3d", "closed all systems"};
  size_t at = 0;
  for (auto& line : order) {
    size_t p = log.find("\n" + line + "\n", at);
    EXPECT_NE(p, std::string::npos) << line << "\n" << log;
    at = p == std::string::npos ? at : p;
  }
  EXPECT_EQ(log.substr(log.size() - 20), "\nclosed all systems\n");
  ASSERT_TRUE(read_file(home.file("Quorvale/settings.cfg"), settings));
  EXPECT_EQ(settings.rfind("// Game settings\n_CONFIG_VERSION_=1\n", 0), 0u);

  // A second run keeps the first run's log as log01.txt.
  ASSERT_EQ(run_game(home.path, {"-win", "-360", "-frames", "1"}), 0);
  std::string old;
  ASSERT_TRUE(read_file(home.file("Quorvale/log01.txt"), old));
  EXPECT_EQ(old, log);
}

TEST(GameRun, BadOptionValuesStopBeforeAnythingStarts) {
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-frames", "abc"}, "bad value for -frames: 'abc'\n"},
      {{"-frames", "-5"}, "bad value for -frames: '-5'\n"},
      {{"-frames", "0"}, "bad value for -frames: '0'\n"},
      {{"-frames", "12x"}, "bad value for -frames: '12x'\n"},
      {{"-frames"}, "missing value for -frames\n"},
      {{"-frames", "5", "-shot"}, "missing value for -shot\n"},
      {{"-load", "x"}, "bad value for -load: 'x'\n"},
      {{"-load", "-1"}, "bad value for -load: '-1'\n"},
      {{"-load"}, "missing value for -load\n"},
      {{"-start", "nosuchmode"}, "no gameplay mode \"nosuchmode\" in gameModes/\n"},
  };
  for (auto& c : cases) {
    TempDir home;
    std::string err;
    EXPECT_EQ(run_game(home.path, c.args, home.file("stderr.txt")), 2) << c.message;
    ASSERT_TRUE(read_file(home.file("stderr.txt"), err));
    EXPECT_EQ(err, c.message);
  }
}

TEST(GameRun, AShotThatCannotBeSavedEndsTheRunWithExitCode3AfterAWholeShutdown) {
  TempDir home;
  std::string log;
  EXPECT_EQ(run_game(home.path, {"-win", "-360", "-frames", "2", "-shot", home.file("no/such/folder/x.png")}), 3);
  ASSERT_TRUE(read_file(home.file("Quorvale/log.txt"), log));
  EXPECT_NE(log.find("-shot: can't save '" + home.file("no/such/folder/x.png") + "'"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 20), "\nclosed all systems\n");
}

// Every path the game builds from the data folder (log, settings, shader
// cache, screenshot) works past the old 260-character limit.
TEST(GameRun, ADataFolderOf300CharactersWorksEndToEnd) {
  TempDir base;
  std::string home = base.path;
  while (home.size() < 300) home += "/" + std::string(std::min<size_t>(60, 300 - home.size()), 'd');
  std::filesystem::create_directories(home);
  std::string shot = home + "/" + std::string(40, 's') + ".png";
  ASSERT_EQ(run_game(home, {"-win", "-360", "-frames", "3", "-shot", shot}), 0);
  std::string log, png;
  ASSERT_TRUE(read_file(home + "/Quorvale/log.txt", log));
  EXPECT_EQ(log.substr(log.size() - 20), "\nclosed all systems\n");
  EXPECT_TRUE(read_file(home + "/Quorvale/settings.cfg", png));
  EXPECT_TRUE(read_file(shot, png));
}

// Paths longer than the system allows: a clear error, never an internal check.
TEST(GameRun, PathsTooLongForTheSystemGiveAClearError) {
  TempDir home;
  std::string err, log;
  std::string long_folder = home.path + "/" + std::string(5000, 'x');
  EXPECT_EQ(run_game(long_folder, {"-frames", "1"}, home.file("stderr.txt")), 100);
  ASSERT_TRUE(read_file(home.file("stderr.txt"), err));
  EXPECT_NE(err.find("The data folder's path is too long: '" + long_folder + "'"), std::string::npos);
  EXPECT_EQ(err.find("ASSERT"), std::string::npos) << err;

  std::string long_shot = home.path + "/" + std::string(5000, 's') + ".png";
  EXPECT_EQ(run_game(home.path, {"-win", "-360", "-frames", "1", "-shot", long_shot}, home.file("stderr.txt")), 3);
  ASSERT_TRUE(read_file(home.file("stderr.txt"), err));
  EXPECT_NE(err.find("-shot: can't save '" + long_shot + "'"), std::string::npos);
  EXPECT_EQ(err.find("ASSERT"), std::string::npos) << err;
  ASSERT_TRUE(read_file(home.file("Quorvale/log.txt"), log));
  EXPECT_EQ(log.substr(log.size() - 20), "\nclosed all systems\n");
}

// A double-buffered X11 window: frames are drawn straight into it, and the
// shown frame cannot be read back after the swap, so -shot must save the
// copy kept when it was presented (reading the front buffer gave black).
TEST(GameRun, AShotOfADoubleBufferedWindowIsTheShownFrame) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  std::string display = ":" + std::to_string(100 + getpid() % 400);
  std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
  std::vector<std::string> xargs = {xvfb, display, "-screen", "0", "800x600x24", "-nolisten", "tcp"};
  std::vector<char*> xargv;
  for (auto& a : xargs) xargv.push_back(a.data());
  xargv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t server;
  int spawned = posix_spawn(&server, xvfb, &quiet, nullptr, xargv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; i++) usleep(100000);
  TempDir home;
  std::string shot = home.file("x11.png");
  int status = run_game(home.path, {"-win", "-360", "-start", "story", "-slot", "0", "-frames", "30", "-shot", shot}, "",
                        display);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  ASSERT_EQ(status, 0);
  int w, h, n;
  uint8_t* rgb = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 360);
  int dark = 0;
  for (int i = 0; i < w * h; i++) dark += rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2] < 30;
  EXPECT_LT(dark, w * h / 10);
  // The right way up: the sky (blue) above the player's castle and land.
  const uint8_t* top = rgb + (10 * w + w / 2) * 3;
  EXPECT_GT(top[2], top[0] + 40) << (int)top[0] << " " << (int)top[1] << " " << (int)top[2];
  const uint8_t* bottom = rgb + ((h - 10) * w + w / 2) * 3;
  EXPECT_LT(bottom[2], bottom[0] + 40) << (int)bottom[0] << " " << (int)bottom[1] << " " << (int)bottom[2];
  stbi_image_free(rgb);
}
