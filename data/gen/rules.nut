// The world rules the gameplay modes share at play time: reactions to game
// events, tooltips and menus for objects, what a saved game keeps, and the
// live editing of the current world's palette.

// The palette of the world built last (a copy of its world_palettes row),
// edited live by set_pal_color.
cur_palette <- null;
cur_world_type <- "";

function process_event(event) {
  if (event == "enter_world" && ::cur_world_type != "")
    print("entered a world of type " + ::cur_world_type + "\n");
}

// The tooltip of an object of the living world: a line of text (null for
// objects without one). No object has a context menu yet.
function get_world_tooltip(obj) {
  if (obj == null || !("getClassName" in obj) || !obj.isAlive()) return null;
  switch (obj.getClassName()) {
    case "ManaBall":
      return "Mana well, " + obj.getIncome() + " mana a second" + (obj.isMine() ? " (yours)" : "");
    case "TreeObject":
      return obj.isBurning() ? "A burning tree" : obj.isCharred() ? "A charred tree; it will sprout again" : "A tree";
    case "MonsterNest": return "Monster nest";
    case "LandMonster": return "Caterpillar";
    case "WyvernMonster": return "Wyvern";
    case "Tentacle": return "Tentacle";
    case "GuardTower": return "Guard tower";
    case "WorldPortal": return obj.isOpen() ? "Portal (open)" : "Portal (closed)";
    case "NaturalVolcano": return "Volcano";
    case "GlobResObject":
      return resource_titles[obj.getResource()] + (obj.getAmount() > 1 ? " (" + obj.getAmount() + ")" : "");
    case "HouseObject": return obj.isBurning() ? "A burning house" : "A village house";
  }
  // A spell scroll is an object of its spell's class.
  if (obj instanceof SpellObject) return "A scroll: " + get_spell_title(obj.getClassName());
  return null;
}
resource_titles <- { shard = "Crystal shard", vortex = "Magic vortex", firebloom = "Firebloom",
                     star = "Fallen star", seed = "Rare seed" };
function get_world_ctx_menu(obj) { return null; }

// The script state a saved game keeps beside the world.
function get_savegame_globals() {
  return { cur_world_type = ::cur_world_type };
}

function set_pal_color(name, color) {
  if (::cur_palette == null || !(name in ::cur_palette)) throw "no palette colour '" + name + "'";
  ::cur_palette[name] = color;
}

function get_cur_pal_color(name) {
  if (::cur_palette == null || !(name in ::cur_palette)) throw "no palette colour '" + name + "'";
  return ::cur_palette[name];
}
