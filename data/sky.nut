// Sky colours: get_sky_colors(zenith angle of the sun in degrees, sky name)
// returns the ten rows the renderer lights the world with:
//   0 sun light, 1 sky light from above, 2 light from the ground, 3 fog,
//   4 sky at the zenith, 5 sky at the horizon, 6 sun disc,
//   7 [fog density x 1000, haze falloff x 100, glow exponent],
//   8 glow around the sun, 9 [disc brightness, stars, 0].
// Three key looks - day, sunset and night - are blended by the sun's
// elevation; the sky name tints them per world.

function clamp01(v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v) }
function smooth(a, b, v) { local t = clamp01((v - a) / (b - a)); return t * t * (3.0 - 2.0 * t) }
function mix3(a, b, t) { return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t] }
function mul3(a, b) { return [a[0] * b[0], a[1] * b[1], a[2] * b[2]] }

sky_day <- [
  [1.12, 1.06, 0.95],   // sun
  [0.26, 0.32, 0.42],   // sky light
  [0.13, 0.11, 0.08],   // ground light
  [0.64, 0.73, 0.84],   // fog
  [0.17, 0.37, 0.72],   // zenith
  [0.64, 0.76, 0.90],   // horizon
  [1.7, 1.6, 1.4],      // sun disc
  [2.0, 3.0, 10.0],
  [0.40, 0.37, 0.30],   // glow
  [1.0, 0.0, 0.0]
]
sky_sunset <- [
  [1.15, 0.66, 0.36],
  [0.26, 0.24, 0.32],
  [0.16, 0.10, 0.07],
  [0.78, 0.55, 0.42],
  [0.16, 0.22, 0.45],
  [0.98, 0.58, 0.32],
  [1.8, 0.95, 0.45],
  [2.6, 3.0, 6.0],
  [0.95, 0.45, 0.16],
  [1.2, 0.0, 0.0]
]
sky_night <- [
  [0.16, 0.20, 0.32],   // moonlight
  [0.05, 0.07, 0.12],
  [0.02, 0.02, 0.03],
  [0.05, 0.06, 0.10],
  [0.010, 0.016, 0.045],
  [0.05, 0.07, 0.12],
  [0.5, 0.5, 0.6],
  [2.0, 3.0, 20.0],
  [0.05, 0.06, 0.10],
  [0.3, 0.9, 0.0]
]

// Per-world tints: multipliers of [sun, sky light, fog/horizon] and fog density.
sky_tints <- {
  normal = { sun = [1.0, 1.0, 1.0], sky = [1.0, 1.0, 1.0], haze = [1.0, 1.0, 1.0], fog = 1.0 },
  day = { sun = [1.0, 1.0, 1.0], sky = [1.0, 1.0, 1.0], haze = [1.0, 1.0, 1.0], fog = 1.0 },
  desert = { sun = [1.08, 1.0, 0.88], sky = [1.05, 0.98, 0.9], haze = [1.12, 1.0, 0.85], fog = 1.5 },
  dusk = { sun = [1.0, 0.9, 0.85], sky = [1.0, 0.95, 1.05], haze = [1.05, 0.95, 0.95], fog = 1.2 },
  cold = { sun = [0.92, 0.97, 1.08], sky = [0.92, 1.0, 1.12], haze = [0.95, 1.0, 1.08], fog = 1.3 },
  sunset = { sun = [1.0, 1.0, 1.0], sky = [1.0, 1.0, 1.0], haze = [1.0, 1.0, 1.0], fog = 1.0 },
  night = { sun = [1.0, 1.0, 1.0], sky = [1.0, 1.0, 1.0], haze = [1.0, 1.0, 1.0], fog = 1.0 }
}

function get_sky_colors(zenith, name) {
  local elevation = 90.0 - zenith
  // Named looks fix the time of day; other names follow the sun.
  if (name == "sunset" || name == "dusk") elevation = elevation > 8.0 ? 8.0 + (elevation - 8.0) * 0.15 : elevation
  if (name == "night") elevation = -20.0
  local to_sunset = smooth(-9.0, -1.0, elevation)
  local to_day = smooth(4.0, 28.0, elevation)
  local tint = (name in sky_tints) ? sky_tints[name] : sky_tints.normal
  local rows = []
  for (local i = 0; i < 10; i++) {
    local c = mix3(mix3(sky_night[i], sky_sunset[i], to_sunset), sky_day[i], to_day)
    if (i == 0 || i == 6) c = mul3(c, tint.sun)
    if (i == 1 || i == 4) c = mul3(c, tint.sky)
    if (i == 3 || i == 5) c = mul3(c, tint.haze)
    if (i == 7) c[0] = c[0] * tint.fog
    rows.append(c)
  }
  return rows
}
