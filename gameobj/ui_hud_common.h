// Drawing helpers and looks of the in-play interface (the spell bar, the
// spell grid, tooltips, the world map), which draws much of itself directly
// rather than as elements of the menus' toolkit (ui_common.h), and the
// looks of spells_style and tooltip_style.
#pragma once
#include <cstring>
#include "ui_common.h"
#include "lib/color.h"
#include "lib/strings.h"

class RenderBatch;

namespace gameobj {

// Text in a rectangle of screen pixels, size in pixels. Vertically centred
// text sits on a common line whatever its letters, so words with and
// without descenders line up; dark text gets no shadow.
void hud_text(RenderBatch& batch, float x0, float y0, float x1, float y1, int align, D3dColor color, float size,
              const char* text, float alpha, bool shadow = true);
// A rounded panel with an optional outline and a soft shadow.
void hud_panel(RenderBatch& batch, float x0, float y0, float x1, float y1, float radius, D3dColor fill,
               D3dColor border, float alpha, bool shadow = true);
// An icon of ui_icons centred at (x, y), fitting a square of `size` pixels.
void hud_icon(RenderBatch& batch, int id, float x, float y, float size, D3dColor light, D3dColor dark, float alpha);
// Draws the batch with the distance-field states around it and empties it.
void hud_flush(RenderBatch& batch);
// Stores a text, cut to what fits (texts from scripts may be long).
template <int N>
void hud_set_text(TempString<N>& t, const char* s) {
  int n = s ? (int)strlen(s) : 0;
  t.set(s, n < N - 1 ? n : N - 1);
}

// Every element of the toolkit's screens is a UiElement.
inline UiElement* ui(BaseGuiElement* e) { return static_cast<UiElement*>(e); }
inline void ui_listen(DynArray<GuiListener>& list, void* user, void (*fn)(void*, BaseGuiElement*, int)) {
  list.push_back(GuiListener{fn, user});
}
// Calls fn with the slider whenever the player moves it.
inline void ui_listen_slider(UiElement* slider, void (*fn)(BaseGuiElement*)) {
  slider->onSlider.push_back(GuiListener{[](void* f, BaseGuiElement* e, int) { ((void (*)(BaseGuiElement*))f)(e); },
                                         (void*)fn});
}

// The looks of spells_style and tooltip_style, and the option screens'
// additions to common_style; made with the menus' look (init_ui_style).
void setup_hud_styles();
// The factories of the in-play and option screens (link_gui).
void link_hud_screens();

}  // namespace gameobj
