# engine_layer(<folder> [BELOW <folder>...])
#
# Adds audioengine/<folder> as the static library audioengine_<folder>, linked to the layers
# named below it (and so to theirs). The engine_layers test then holds its sources to including
# only from its own folder and the folders below it.
function(engine_layer folder)
  cmake_parse_arguments(LAYER "" "" "BELOW" ${ARGN})
  add_subdirectory(${PROJECT_SOURCE_DIR}/audioengine/${folder} ${PROJECT_BINARY_DIR}/audioengine/${folder})
  set(target audioengine_${folder})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/audioengine)
  # Linked into a shared library whose only visible symbols are the exports.
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  foreach(lower IN LISTS LAYER_BELOW)
    target_link_libraries(${target} PUBLIC audioengine_${lower})
  endforeach()
  string(REPLACE ";" "," below "${LAYER_BELOW}")
  set_property(GLOBAL APPEND PROPERTY ENGINE_LAYERS "${folder}=${below}")
endfunction()

# Registers the include check over every layer added so far.
function(add_engine_layer_test)
  get_property(layers GLOBAL PROPERTY ENGINE_LAYERS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME engine_layers
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_engine_layers.py
            ${PROJECT_SOURCE_DIR}/audioengine ${layers})
endfunction()
