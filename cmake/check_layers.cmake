# cmake -DROOT=<source tree> -P check_layers.cmake
# Fails when a source file includes a header of a folder in a higher layer (or
# of a peer on the same layer) than its own; the order is cmake/Layers.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

set(folders "")
foreach(layer ${QV_LAYERS})
  string(REPLACE " " ";" members "${layer}")
  list(APPEND folders ${members})
endforeach()

set(violations 0)
foreach(folder ${folders})
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
       ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
  foreach(src ${sources})
    # A folder's own tests and fuzz targets are not part of its library.
    if(src MATCHES "^[^/]+/(tests|fuzz)/")
      continue()
    endif()
    file(STRINGS ${ROOT}/${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_]+)/.*" "\\1" target "${line}")
      if(target STREQUAL folder OR NOT DEFINED QV_LAYER_RANK_${target})
        continue()
      endif()
      if(NOT QV_LAYER_RANK_${target} LESS QV_LAYER_RANK_${folder})
        message("${src}: includes ${target}/ (layer ${QV_LAYER_RANK_${target}}) from ${folder}/ (layer ${QV_LAYER_RANK_${folder}})")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the layer order of cmake/Layers.cmake")
endif()
message("layers: every include goes to the same or a lower folder")
