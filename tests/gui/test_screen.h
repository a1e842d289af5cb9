// A screen of every standard behaviour (button, checkbox, a radio group with
// a plain checkbox among the radios, a slider, a key box, a tooltip area),
// whose listeners record what happened as lines of text. Shared by the GUI
// tests and the picture tool.
#pragma once
#include <string>
#include <vector>
#include "gui/gui.h"

class RenderBatch;

struct TestScreen : BaseGuiScreen {
  GuiElement* button = nullptr;
  GuiElement* checkbox = nullptr;
  GuiElement* radios[3] = {};
  GuiElement* groupCheckbox = nullptr;  // a sibling of the radios without the radio behaviour
  GuiElement* slider = nullptr;
  GuiElement* knob = nullptr;
  GuiElement* keybox = nullptr;
  GuiElement* tooltipArea = nullptr;
  bool keyboxWaiting = false;  // the key box was clicked and waits for a key
  int rebindButton = 9;        // the game button the key box rebinds (B_map)
  std::vector<std::string> log;

  // Builds the elements (layout units: one unit is one pixel at scale 1).
  TestScreen();
  // Lays the screen out at the given size, scale 1.
  void layoutAt(float width, float height);
  // Draws every element with the interface's drawing helpers and, when
  // loaded, default_font and ui_icons.
  void draw(RenderBatch& batch);
};
