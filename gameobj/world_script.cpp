// The module's classes in the world script: every class of the class table
// is a script class (BaseObject, GameObj and WorldObj above them), so any
// object can be handed to a script; the living world's classes have
// methods, and a few global functions let the gameplay modes' rules place,
// count and drive the objects. Objects reach scripts through push (their
// instance is made on the first push and kept while the object lives) and
// through the events the module sends (send_world_event).
#include <cstring>
#include "module.h"
#include "objects/spells.h"
#include "script/scriptData.h"
#include "script/sqbind.h"
#include "world/worldGen.h"
#include "world/worldScript.h"

using gameobj::ConcreteClass;
using gameobj::class_info;
using gameobj::create_object;
using gameobj::surface_height;


using sqbind::SqObject;

// The script tag of each class id (this build's tags; a swap binds anew).
static SQUserPointer class_tags[NUM_CLASS_IDS] = {nullptr,
#define GAMEOBJ_CLASS_TAG(name, base, how) sqbind::class_tag<name>(),
                                                   GAMEOBJ_CLASSES(GAMEOBJ_CLASS_TAG)
#undef GAMEOBJ_CLASS_TAG
};

void gameobj::push_object(BaseObject* o, HSQUIRRELVM vm) {
  if (!o) {
    sq_pushnull(vm);
    return;
  }
  if (o->script.vm == vm && !o->script.isNull()) {
    SQInteger top = sq_gettop(vm);
    if (o->script.push(vm) && sq_gettype(vm, -1) == OT_INSTANCE) return;
    sq_settop(vm, top);
  }
  int id = o->getClassId();
  if (id <= CLS_NONE || id >= NUM_CLASS_IDS) throw sqbind::SquirrelError("Can't push BaseObject to script");
  sqbind::push_instance(vm, o, class_tags[id], class_info[id].name, nullptr);
  o->script = SqObject::fromStack(vm, -1);
}

void gameobj::send_world_event(const char* type, BaseObject* o) {
  HSQUIRRELVM vm = get_world_script_vm();
  if (!vm || !world_script_funcs.process_event.isValid()) return;
  SQInteger top = sq_gettop(vm);
  SqObject event;
  try {
    sq_newtable(vm);
    sq_pushstring(vm, "type", -1);
    sq_pushstring(vm, type, -1);
    sq_newslot(vm, -3, SQFalse);
    sq_pushstring(vm, "obj", -1);
    push_object(o, vm);
    sq_newslot(vm, -3, SQFalse);
    event = SqObject::fromStack(vm, -1);
  } catch (const sqbind::SquirrelError& e) {
    debug("gameobj: event '%s' not sent: %s", type, e.what());
    sq_settop(vm, top);
    return;
  }
  sq_settop(vm, top);
  world_script_event(event);
}

namespace {

// ---- methods

vec4f obj_get_pos(GameObj* o) {
  if (is_world_obj_class(o->getClassId())) return static_cast<WorldObj*>(o)->pos;
  return v_make(0, 0, 0, 1);
}
const char* obj_class_name(GameObj* o) { return o->getClassName(); }
// A dead object's instance has lost its native pointer: not alive, no error.
SQInteger obj_is_alive(HSQUIRRELVM v) {
  SQUserPointer p = nullptr;
  sq_getinstanceup(v, 1, &p, sqbind::class_tag<GameObj>());
  sq_pushbool(v, p && ((GameObj*)p)->state == OBJ_ALIVE ? SQTrue : SQFalse);
  return 1;
}
int obj_ser_id(GameObj* o) { return o->ser_id; }
void obj_destroy(GameObj* o) {
  o->destroy();
  remove_proximity_object(o);
}
void obj_harm(WorldObj* o, float amount) { o->harm(amount, HARM_MISSILE); }

void tree_ignite(TreeObject* t) { t->ignite(); }
bool tree_is_burning(TreeObject* t) { return t->isBurning(); }
bool tree_is_charred(TreeObject* t) { return t->charred != 0; }
float tree_growth(TreeObject* t) { return t->growth; }

bool well_is_claimed(ManaBall* w) { return w->isClaimed(); }
bool well_is_mine(ManaBall* w) { return w->claimed != 0; }
float well_income(ManaBall* w) { return w->income; }
void well_claim(ManaBall* w) { claim_mana_ball(w, local_player); }

float monster_health(BaseMonster* m) { return m->health; }
float nest_health(MonsterNest* n) { return n->health; }

void portal_open(WorldPortal* p) {
  if (!p->open) open_world_portal(p->pos);
}
bool portal_is_open(WorldPortal* p) { return p->open != 0; }

const char* res_name(GlobResObject* r) { return glob_res_info[r->res].name; }
int res_amount(GlobResObject* r) { return r->amount; }
int scroll_count(SpellObject* o) { return o->count; }
bool house_is_burning(HouseObject* h) { return h->isBurning(); }
void house_ignite(HouseObject* h) { h->ignite(); }
float castle_health(CastleObject* c) { return static_cast<CastleBuilding*>(c)->health; }

// ---- global functions

// A resource (by name of the resource table) or a spell scroll (by spell
// class name) lying at a position; an error for a name not in its table.
SQInteger script_place_pickup(HSQUIRRELVM v, bool scroll) {
  const char* name = nullptr;
  SQInteger amount = 1;
  if (sq_gettop(v) < 3 || SQ_FAILED(sq_getstring(v, 2, &name)))
    return sq_throwerror(v, scroll ? "place_spell_scroll(spell class name, position, [count])"
                                   : "place_resource(resource name, position, [amount])");
  if (sq_gettop(v) >= 4 && SQ_FAILED(sq_getinteger(v, 4, &amount))) return sq_throwerror(v, "the amount is an integer");
  vec4f p;
  try {
    p = sqbind::get_vector(v, 3);
  } catch (const sqbind::SquirrelError& e) {
    return sqbind::throw_to_script(v, e);
  }
  if (amount < 1 || amount > 1000000) return sq_throwerror(v, "the amount must lie within 1 ... 1000000");
  WorldObj* o = nullptr;
  if (scroll) {
    SpellInfo* info = get_spell_info(name);
    if (info) o = gameobj::place_spell_scroll(info->class_id, p, (int)amount);
  } else {
    o = gameobj::place_glob_res(name, p, (int)amount);
  }
  if (!o) return sq_throwerror(v, scroll ? "place_spell_scroll: no such spell" : "place_resource: no such resource");
  try {
    push_object(o, v);
  } catch (const sqbind::SquirrelError& e) {
    return sqbind::throw_to_script(v, e);
  }
  return 1;
}
SQInteger script_place_resource(HSQUIRRELVM v) { return script_place_pickup(v, false); }
SQInteger script_place_spell_scroll(HSQUIRRELVM v) { return script_place_pickup(v, true); }
void script_add_spring(vec4f pos) { gameobj::add_spring(pos); }
void script_find_village_houses() { gameobj::find_village_houses(); }
void script_toggle_object_bins_view() { gameobj::toggle_object_bins_view(); }

void script_populate_world(const char* type) { populate_world(type); }

// A new object of a class by name at a position; only world object classes.
// Pushed by hand: the result is the object's own script instance.
SQInteger script_spawn_object(HSQUIRRELVM v) {
  const char* name = nullptr;
  if (sq_gettop(v) < 3 || SQ_FAILED(sq_getstring(v, 2, &name))) return sq_throwerror(v, "spawn_object(class name, position)");
  vec4f p;
  try {
    p = sqbind::get_vector(v, 3);
  } catch (const sqbind::SquirrelError& e) {
    return sqbind::throw_to_script(v, e);
  }
  int id = gameobj::gameobj_id_by_name(name);
  WorldObj* o = nullptr;
  if (is_world_obj_class(id)) {
    if (id == CLS_LandMonster || id == CLS_WyvernMonster || id == CLS_BirdMonster || id == CLS_Tentacle)
      o = spawn_monster(id, p);
    else
      o = spawn_world_object(id, v_make(v_x(p), gameobj::get_land_height(v_x(p), v_z(p)), v_z(p), 1));
  }
  if (!o) return sq_throwerror(v, "spawn_object: not a class of the living world");
  try {
    push_object(o, v);
  } catch (const sqbind::SquirrelError& e) {
    return sqbind::throw_to_script(v, e);
  }
  return 1;
}

// The live objects of a class (by name) that sit in lists.
int script_count_objects(const char* name) {
  int id = gameobj::gameobj_id_by_name(name);
  if (id <= CLS_NONE || !class_info[id].lists[0]) return 0;
  int n = 0;
  for (BaseObject* o : *class_info[id].lists[0]) n += o->state == OBJ_ALIVE && is_kind_of(o, id);
  return n;
}

int script_count_claimed_wells() {
  int n = 0;
  for (ManaBall* w : ManaBall_list) n += w->state == OBJ_ALIVE && w->claimed;
  return n;
}

int script_count_alive_monsters() { return gameobj::count_alive_monsters(); }
void script_open_world_portal(vec4f pos) { open_world_portal(pos); }
void script_add_natural_volcano(vec4f pos) {
  vec4f p = v_make(v_x(pos), gameobj::get_land_height(v_x(pos), v_z(pos)), v_z(pos), 1);
  spawn_world_object(CLS_NaturalVolcano, p);
}
void script_burn_around(vec4f pos, float radius) { burn_around(pos, radius, 30.0f); }
void script_set_mana_cheat(bool on) { set_mana_cheat(on); }
float script_get_owned_mana() { return owned_mana_income(); }
void script_give_all_spells() { gameobj::add_all_spells(); }
void script_show_message(const char* text) { gameobj::show_screen_message(text); }

}  // namespace

// The script classes, bases first.
static void bind_classes(HSQUIRRELVM vm) {
  using namespace sqbind;
  // Script data recognises game objects by the host's tag of BaseObject.
  SQUserPointer base_tag = script_data_natives.gameobj_tag ? script_data_natives.gameobj_tag : class_tag<BaseObject>();
  create_class(vm, "BaseObject", nullptr, base_tag);
  SqObject gameobj = create_class(vm, "GameObj", "BaseObject", class_tag<GameObj>());
  register_this_function(gameobj, "getPos", &obj_get_pos);
  register_this_function(gameobj, "getClassName", &obj_class_name);
  register_raw(gameobj, "isAlive", &obj_is_alive);
  register_this_function(gameobj, "getSerId", &obj_ser_id);
  register_this_function(gameobj, "destroy", &obj_destroy);
  SqObject world = create_class(vm, "WorldObj", "GameObj", class_tag<WorldObj>());
  register_this_function(world, "harm", &obj_harm);

  // Base classes of the table before the classes derived from them (a
  // building is a sensor).
  const char* bases[] = {"SpellObject", "BaseMissile", "BaseMonster", "Sensor", "BuildingObject"};
  for (const char* b : bases) {
    int id = gameobj::gameobj_id_by_name(b);
    const char* parent = id == CLS_BuildingObject ? "Sensor" : is_world_obj_class(id) ? "WorldObj" : "BaseObject";
    create_class(vm, b, parent, class_tags[id]);
  }
  const char* row_bases[NUM_CLASS_IDS] = {nullptr,
#define GAMEOBJ_ROW_BASE(name, base, how) #base,
                                          GAMEOBJ_CLASSES(GAMEOBJ_ROW_BASE)
#undef GAMEOBJ_ROW_BASE
  };
  for (int id = 1; id < NUM_CLASS_IDS; id++) {
    const char* base = row_bases[id];
    // Classes of the module that sort before their base are bound above;
    // the host's Player and CastleObject hang from BaseObject.
    if (strcmp(base, "GameObj") != 0 && strcmp(base, "WorldObj") != 0 && strcmp(base, "BaseObject") != 0 &&
        gameobj::gameobj_id_by_name(base) == 0)
      base = "BaseObject";
    create_class(vm, class_info[id].name, base, class_tags[id]);
  }

  SqObject tree = getGlobal(vm, "TreeObject");
  register_this_function(tree, "ignite", &tree_ignite);
  register_this_function(tree, "isBurning", &tree_is_burning);
  register_this_function(tree, "isCharred", &tree_is_charred);
  register_this_function(tree, "getGrowth", &tree_growth);
  SqObject well = getGlobal(vm, "ManaBall");
  register_this_function(well, "isClaimed", &well_is_claimed);
  register_this_function(well, "isMine", &well_is_mine);
  register_this_function(well, "getIncome", &well_income);
  register_this_function(well, "claim", &well_claim);
  register_this_function(getGlobal(vm, "BaseMonster"), "getHealth", &monster_health);
  register_this_function(getGlobal(vm, "MonsterNest"), "getHealth", &nest_health);
  SqObject res = getGlobal(vm, "GlobResObject");
  register_this_function(res, "getResource", &res_name);
  register_this_function(res, "getAmount", &res_amount);
  register_this_function(getGlobal(vm, "SpellObject"), "getCount", &scroll_count);
  SqObject house = getGlobal(vm, "HouseObject");
  register_this_function(house, "isBurning", &house_is_burning);
  register_this_function(house, "ignite", &house_ignite);
  register_this_function(getGlobal(vm, "CastleObject"), "getHealth", &castle_health);
  SqObject portal = getGlobal(vm, "WorldPortal");
  register_this_function(portal, "open", &portal_open);
  register_this_function(portal, "isOpen", &portal_is_open);
}

void gameobj::bind_gameobj(HSQUIRRELVM vm) {
  using namespace sqbind;
  if (!vm) return;
  SQInteger top = sq_gettop(vm);
  bind_classes(vm);
  SqObject root = SqObject::root(vm);
  register_function(root, "populate_world", &script_populate_world);
  register_raw(root, "spawn_object", &script_spawn_object);
  register_function(root, "count_objects", &script_count_objects);
  register_function(root, "count_claimed_wells", &script_count_claimed_wells);
  register_function(root, "count_alive_monsters", &script_count_alive_monsters);
  register_function(root, "open_world_portal", &script_open_world_portal);
  register_function(root, "add_natural_volcano", &script_add_natural_volcano);
  register_function(root, "burn_around", &script_burn_around);
  register_function(root, "set_mana_cheat", &script_set_mana_cheat);
  register_function(root, "get_owned_mana", &script_get_owned_mana);
  register_function(root, "give_all_spells", &script_give_all_spells);
  register_function(root, "show_message", &script_show_message);
  register_raw(root, "place_resource", &script_place_resource);
  register_raw(root, "place_spell_scroll", &script_place_spell_scroll);
  register_function(root, "add_spring", &script_add_spring);
  register_function(root, "find_village_houses", &script_find_village_houses);
  register_function(root, "toggle_object_bins_view", &script_toggle_object_bins_view);
  sq_settop(vm, top);
}

