// The names of the game's sound events, in the order of their indices.
#include "sound/sound.h"

const char* const sound_event_name[NUM_SOUND_EVENTS] = {
    "use_portal",        "enter_world",      "portal_appears",    "portal_loop",       "trigger_activated",
    "player_hit",        "start_combat",     "end_combat",        "spell_appears",     "spell_loop",
    "spell_discharge",   "pick_up_spell",    "res_appears",       "res_loop",          "res_discharge",
    "pick_up_res",       "gatherer_summon",  "gatherer_death",    "generic_cast",      "generic_missile",
    "fireball_cast",     "fireball_missile", "fireball_hit",      "fireball_hit_water", "meteor_cast",
    "meteor_missile",    "meteor_hit",       "lightning_cast",    "thstorm_cast",      "thstorm_missile",
    "thstorm_lightning", "burn_loop",        "tree_regrows",      "land_moving",       "mana_idle",
    "claim_mana",        "wyvern_spawn",     "wyvern_idle",       "wyvern_attack",     "wyvern_hit",
    "caterpillar_spawn", "caterpillar_idle", "caterpillar_attack", "caterpillar_hit",  "bird_idle",
    "bird_hit",          "volcano_explosion", "volcano_eruption", "main_menu",         "universe_map",
};
