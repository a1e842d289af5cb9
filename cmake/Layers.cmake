# The layers of the tree, lowest first. A folder may include headers of its
# own folder and of the folders before it in this list, never of a folder after
# it: the build links in one pass and each folder can be read, changed and
# tested without the ones above it. Folders on one line are peers that do not
# use each other. The game-object module (gameobj/) sits beside the host and
# binds to it by name; tests, tools and benchmarks may use any folder.
set(QV_LAYERS
  "lib squirrel"
  "platform"
  "base"
  "script"
  "sound render"
  "fx input"
  "gui"
  "world"
  "objects"
  "scene"
  "persist"
  "game"
  "app")

# QV_LAYER_RANK_<folder>: the layer's index, for the checks of the build
# (cmake/Quorvale.cmake) and of the includes (cmake/check_layers.cmake).
set(_rank 0)
foreach(_layer ${QV_LAYERS})
  string(REPLACE " " ";" _members "${_layer}")
  foreach(_folder ${_members})
    set(QV_LAYER_RANK_${_folder} ${_rank})
  endforeach()
  math(EXPR _rank "${_rank} + 1")
endforeach()
