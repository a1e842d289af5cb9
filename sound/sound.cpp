// Sound before the audio library and the sound script are started.
//
// This file holds the state of the sound layer until its start-up exists:
// the library was never initialised, so every channel operation fails (an
// unstarted library accepts no handle) and no sound event has a script
// function, so every event gives channel 0. The real wrapper over the audio
// back end and the sound script replace these bodies.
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


bool play_sound(unsigned, bool) { return false; }
bool is_sound_playing(unsigned) { return false; }
bool slide_sound_volume(unsigned, float, int) { return false; }
bool fade_out_and_stop_sound(unsigned, int) { return false; }
bool set_relative_sound_pos(unsigned, float) { return false; }
bool set_sound_3d_params(unsigned, float, float) { return false; }
bool set_sound_3d_pos(unsigned, vec4f) { return false; }
bool set_sound_3d_pos(unsigned, vec4f, vec4f) { return false; }

unsigned get_sound_event_channel(int) { return 0; }
