// The game's sounds: which sound plays for each of the game's sound events.
// Each function in "events" returns a channel (0 for silence); the host
// places world sounds and starts the channel. The sound files are made at
// build time into "sounds/".

function sample(name, playbacks, flags) {
  return load_sample("sounds/" + name, playbacks, flags)
}

// Placed sounds: heard fully within min_dist, fading out to max_dist.
function placed(name, playbacks, flags, min_dist, max_dist) {
  local s = sample(name, playbacks, flags | SNDF_3D)
  if (s) set_sample_dist(s, min_dist, max_dist)
  return s
}

// A random factor in lo .. hi, so repeated sounds differ a little.
function rnd_range(lo, hi) {
  return lo + (hi - lo) * (game_rnd() / 2147483647.0)
}

// A channel of the sample at a volume; 0 when the sample did not load.
function channel(s, volume) {
  if (!s) return 0
  local c = get_channel(s)
  if (c) set_channel_volume(c, volume)
  return c
}

function varied(s, volume) {
  return channel(s, volume * rnd_range(0.8, 1.0))
}

snd <- {
  // Loops.
  land_rumble = placed("land_rumble.wav", 8, SNDF_LOOP, 12.0, 256.0)
  wind = placed("wind_loop.wav", 4, SNDF_LOOP, 10.0, 200.0)
  missile = placed("missile_loop.wav", 8, SNDF_LOOP, 6.0, 150.0)
  fire = placed("fire_loop.wav", 8, SNDF_LOOP, 6.0, 150.0)
  portal_loop = placed("portal_loop.wav", 2, SNDF_LOOP, 8.0, 120.0)
  spell_loop = placed("spell_loop.wav", 4, SNDF_LOOP, 4.0, 80.0)
  res_loop = placed("res_loop.wav", 4, SNDF_LOOP, 4.0, 80.0)
  mana_idle = placed("mana_idle.wav", 4, SNDF_LOOP, 6.0, 100.0)
  // One-shots in the world.
  portal_use = placed("portal_use.wav", 2, 0, 10.0, 200.0)
  portal_appears = placed("portal_appears.wav", 2, 0, 10.0, 200.0)
  trigger = placed("trigger.wav", 2, 0, 8.0, 150.0)
  generic_cast = placed("generic_cast.wav", 4, 0, 8.0, 150.0)
  fireball_cast = placed("fireball_cast.wav", 4, 0, 8.0, 150.0)
  meteor_cast = placed("meteor_cast.wav", 2, 0, 10.0, 200.0)
  lightning_cast = placed("lightning_cast.wav", 4, 0, 10.0, 200.0)
  thstorm_cast = placed("thstorm_cast.wav", 2, 0, 15.0, 250.0)
  spell_discharge = placed("spell_discharge.wav", 4, 0, 6.0, 120.0)
  appears = placed("appears.wav", 4, 0, 6.0, 120.0)
  summon = placed("summon.wav", 4, 0, 8.0, 150.0)
  explosion = placed("explosion.wav", 6, 0, 15.0, 256.0)
  small_hit = placed("small_hit.wav", 6, 0, 8.0, 150.0)
  hiss = placed("hiss.wav", 4, 0, 8.0, 150.0)
  thunder = placed("thunder.wav", 3, 0, 25.0, 256.0)
  volcano = placed("volcano_eruption.wav", 2, 0, 30.0, 256.0)
  tree = placed("tree_regrows.wav", 4, 0, 5.0, 100.0)
  claim = placed("claim_mana.wav", 2, 0, 8.0, 150.0)
  gatherer_death = placed("gatherer_death.wav", 3, 0, 8.0, 150.0)
  wyvern_call = placed("wyvern_call.wav", 4, 0, 12.0, 220.0)
  wyvern_attack = placed("wyvern_attack.wav", 4, 0, 12.0, 220.0)
  wyvern_hit = placed("wyvern_hit.wav", 4, 0, 10.0, 200.0)
  cat_call = placed("caterpillar_call.wav", 4, 0, 8.0, 150.0)
  cat_attack = placed("caterpillar_attack.wav", 4, 0, 8.0, 150.0)
  cat_hit = placed("caterpillar_hit.wav", 4, 0, 8.0, 150.0)
  bird_idle = placed("bird_idle.wav", 4, 0, 6.0, 120.0)
  bird_hit = placed("bird_hit.wav", 4, 0, 6.0, 120.0)
  // Heard as they are, not placed.
  enter_world = sample("enter_world.wav", 1, 0)
  player_hit = sample("player_hit.wav", 2, 0)
  combat_start = sample("combat_start.wav", 1, 0)
  combat_end = sample("combat_end.wav", 1, 0)
  pickup = sample("pickup.wav", 2, 0)
  pickup_res = sample("pickup_res.wav", 2, 0)
}

// Music: the menu's piece loops from 8 s (after its intro); the universe
// map's two pieces follow each other.
music_menu <- load_music("sounds/menu.ogg", 8.0)
music_universe <- [load_chained_music("sounds/universe_a.ogg"), load_chained_music("sounds/universe_b.ogg")]
universe_track <- 0
current_music <- 0

// Fades the music that plays out and makes ch the current music. 0 when ch
// is already the music playing (it goes on as it is).
function switch_music(ch) {
  if (ch == ::current_music) return 0
  if (::current_music) fade_out_and_stop(::current_music, 1500)
  ::current_music = ch
  if (ch) set_channel_volume(ch, 0.8)
  return ch
}

function stop_music() {
  if (::current_music) fade_out_and_stop(::current_music, 2000)
  ::current_music = 0
}

// A chained piece has ended: the other one follows.
function do_music_chaining(ended) {
  if (ended != ::current_music) return
  ::universe_track = 1 - ::universe_track
  local next = ::music_universe[::universe_track]
  ::current_music = next
  if (next) {
    set_channel_volume(next, 0.8)
    play_channel(next, true)
  }
}

events <- {
  use_portal = function() { return channel(snd.portal_use, 1.0) }
  enter_world = function() { stop_music(); return channel(snd.enter_world, 0.7) }
  portal_appears = function() { return channel(snd.portal_appears, 0.9) }
  portal_loop = function() { return channel(snd.portal_loop, 0.5) }
  trigger_activated = function() { return channel(snd.trigger, 0.8) }
  player_hit = function() { return varied(snd.player_hit, 0.9) }
  start_combat = function() { return channel(snd.combat_start, 0.6) }
  end_combat = function() { return channel(snd.combat_end, 0.6) }
  spell_appears = function() { return channel(snd.appears, 0.6) }
  spell_loop = function() { return channel(snd.spell_loop, 0.35) }
  spell_discharge = function() { return channel(snd.spell_discharge, 0.7) }
  pick_up_spell = function() { return channel(snd.pickup, 0.7) }
  res_appears = function() { return channel(snd.appears, 0.5) }
  res_loop = function() { return channel(snd.res_loop, 0.3) }
  res_discharge = function() { return channel(snd.spell_discharge, 0.5) }
  pick_up_res = function() { return channel(snd.pickup_res, 0.7) }
  gatherer_summon = function() { return channel(snd.summon, 0.8) }
  gatherer_death = function() { return varied(snd.gatherer_death, 0.8) }
  generic_cast = function() { return varied(snd.generic_cast, 0.8) }
  generic_missile = function() { return channel(snd.missile, 0.5) }
  fireball_cast = function() { return varied(snd.fireball_cast, 0.9) }
  fireball_missile = function() { return channel(snd.fire, 0.6) }
  fireball_hit = function() { return varied(snd.explosion, 0.8) }
  fireball_hit_water = function() { return varied(snd.hiss, 0.8) }
  meteor_cast = function() { return channel(snd.meteor_cast, 0.9) }
  meteor_missile = function() { return channel(snd.wind, 0.8) }
  meteor_hit = function() { return channel(snd.explosion, 1.0) }
  lightning_cast = function() { return varied(snd.lightning_cast, 0.9) }
  thstorm_cast = function() { return channel(snd.thstorm_cast, 0.9) }
  thstorm_missile = function() { return channel(snd.wind, 0.6) }
  thstorm_lightning = function() { return varied(snd.thunder, 1.0) }
  burn_loop = function() { return channel(snd.fire, 0.45) }
  tree_regrows = function() { return varied(snd.tree, 0.5) }
  land_moving = function() { return channel(snd.land_rumble, 0.0) }
  mana_idle = function() { return channel(snd.mana_idle, 0.25) }
  claim_mana = function() { return channel(snd.claim, 0.8) }
  wyvern_spawn = function() { return channel(snd.wyvern_call, 1.0) }
  wyvern_idle = function() { return varied(snd.wyvern_call, 0.7) }
  wyvern_attack = function() { return varied(snd.wyvern_attack, 0.9) }
  wyvern_hit = function() { return varied(snd.wyvern_hit, 0.9) }
  caterpillar_spawn = function() { return channel(snd.cat_call, 0.9) }
  caterpillar_idle = function() { return varied(snd.cat_call, 0.6) }
  caterpillar_attack = function() { return varied(snd.cat_attack, 0.9) }
  caterpillar_hit = function() { return varied(snd.cat_hit, 0.9) }
  bird_idle = function() { return varied(snd.bird_idle, 0.5) }
  bird_hit = function() { return varied(snd.bird_hit, 0.8) }
  volcano_explosion = function() { return channel(snd.explosion, 1.0) }
  volcano_eruption = function() { return channel(snd.volcano, 1.0) }
  main_menu = function() { return switch_music(music_menu) }
  universe_map = function() { return switch_music(music_universe[universe_track]) }
}
