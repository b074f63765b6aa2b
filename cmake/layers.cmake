# The layers of src/: one static library per folder, linked in one direction.
#
# qirva_layer(NAME [BELOW...]) declares the folder src/NAME and the layers it
# builds on. qirva_layers(SUFFIX [UPTO NAME]) then makes a library
# qirva_NAME${SUFFIX} of each declared layer (or of NAME and the layers under
# it), from every .cc of its folder but main.cc. Each library compiles
# against a view of the include tree of its own: a directory of links to its
# own folder and the folders of the layers below it, and to nothing else. An
# include of a higher layer, or of a layer beside it, is then a missing
# header, and the build fails there, not at some later review. Calls against
# the order fail too: a library's dependencies come after it on the link
# line, never before.
#
# Variants (the tests' hooks, the fuzz targets' small blocks) call
# qirva_layers again with a suffix of their own, after setting:
#   qirva_layer_options      compile options of the layers' own sources
#   qirva_layer_definitions  compile definitions their users see as well
#   qirva_layer_public_options  compile and link options for all of it

set_property(GLOBAL PROPERTY qirva_layer_list "")

function(qirva_layer name)
  set_property(GLOBAL APPEND PROPERTY qirva_layer_list ${name})
  set_property(GLOBAL PROPERTY qirva_layer_below_${name} ${ARGN})
endfunction()

# The layer and every layer under it, each once.
function(qirva_layer_closure name out)
  set(closure ${name})
  get_property(below GLOBAL PROPERTY qirva_layer_below_${name})
  foreach(layer ${below})
    qirva_layer_closure(${layer} under)
    list(APPEND closure ${under})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# The include view of a layer: build/layers/NAME/FOLDER -> src/FOLDER.
function(qirva_layer_view name out)
  set(view ${PROJECT_BINARY_DIR}/layers/${name})
  qirva_layer_closure(${name} closure)
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${closure})
    if(NOT IS_SYMLINK ${view}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder}
           SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

function(qirva_layers suffix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "UPTO" "")
  if(arg_UPTO)
    qirva_layer_closure(${arg_UPTO} layers)
  else()
    get_property(layers GLOBAL PROPERTY qirva_layer_list)
  endif()
  foreach(name ${layers})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cc)
    list(FILTER sources EXCLUDE REGEX "/main\\.cc$")
    set(target qirva_${name}${suffix})
    add_library(${target} STATIC ${sources})
    qirva_layer_view(${name} view)
    target_include_directories(${target} PRIVATE ${view})
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE ${qirva_layer_options})
    target_compile_definitions(${target} PUBLIC ${qirva_layer_definitions})
    target_compile_options(${target} PUBLIC ${qirva_layer_public_options})
    get_property(below GLOBAL PROPERTY qirva_layer_below_${name})
    foreach(layer ${below})
      target_link_libraries(${target} PUBLIC qirva_${layer}${suffix})
    endforeach()
  endforeach()
endfunction()

# A program whose main.cc sits in the folder of layer NAME: it sees what
# that layer sees, and links it.
function(qirva_layer_program target name suffix)
  qirva_layer_view(${name} view)
  target_include_directories(${target} PRIVATE ${view})
  target_link_libraries(${target} PRIVATE qirva_${name}${suffix})
endfunction()
