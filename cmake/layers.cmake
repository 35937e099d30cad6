# Each layer is a library built from every source below its folder. Its headers are
# reachable only as "<layer>/..." through a folder of its own in the build tree,
# so a layer can include itself and what it links, and an upward include fails.
set(VELTRIX_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# Every target of ours builds with these warnings, and a warning in our code stops the
# build (VELTRIX_WERROR); the dependencies' headers are system headers, outside it.
# -Werror=switch holds either way: a switch over an enum that misses a case does not build.
# GCC 12 at -O3 (the benchmarks' Release) warns of a stringop-overflow or restrict in
# std::string code that cannot overflow or overlap; those stay warnings there so an -O3
# build builds.
function(veltrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual -Werror=switch
    $<$<BOOL:${VELTRIX_WERROR}>:-Werror>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-error=stringop-overflow
      -Wno-error=restrict>)
endfunction()

# The standard headers nearly every unit reads (the record and json headers pull in
# most of them), precompiled once per library: parsing them was a second or more of
# each unit. The layers whose units mostly run coroutines precompile asio's too.
set(VELTRIX_STD_PCH <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view> <system_error> <thread>
  <unordered_map> <utility> <variant> <vector>)
function(veltrix_precompile target)
  target_precompile_headers(${target} PRIVATE ${VELTRIX_STD_PCH} ${ARGN})
endfunction()

function(veltrix_link_layer_dir target layer)
  file(MAKE_DIRECTORY ${VELTRIX_LAYER_ROOT}/${layer})
  if(NOT EXISTS ${VELTRIX_LAYER_ROOT}/${layer}/${layer})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${VELTRIX_LAYER_ROOT}/${layer}/${layer} SYMBOLIC)
  endif()
endfunction()

function(veltrix_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
    veltrix_warnings(${name})
    veltrix_precompile(${name})
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  veltrix_link_layer_dir(${name} ${name})
  target_include_directories(${name} ${scope} ${VELTRIX_LAYER_ROOT}/${name})
  target_link_libraries(${name} ${scope} ${ARG_DEPENDS})
endfunction()

# The application library keeps the same rule inside: each of its layers is a library of
# its own built from the folders it names under app/, reachable as "app/<folder>/..."
# only through that layer's folder in the build tree. A layer sees its own folders and
# those of the layers it depends on, so an include of a higher layer's folder, or of a
# layer beside it that it does not depend on, is not found.
function(veltrix_app_layer name)
  cmake_parse_arguments(ARG "COROUTINES" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  set(root ${VELTRIX_LAYER_ROOT}/${name})
  # A build tree of the single app library links all of app/ here; so do folders that
  # have left the layer since.
  if(IS_SYMLINK ${root}/app)
    file(REMOVE ${root}/app)
  endif()
  file(MAKE_DIRECTORY ${root}/app)
  file(GLOB linked LIST_DIRECTORIES true ${root}/app/*)
  foreach(link IN LISTS linked)
    get_filename_component(folder ${link} NAME)
    if(NOT folder IN_LIST ARG_FOLDERS)
      file(REMOVE ${link})
    endif()
  endforeach()
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/${folder}/*.cpp)
    list(APPEND sources ${found})
    if(NOT EXISTS ${root}/app/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/app/${folder} ${root}/app/${folder} SYMBOLIC)
    endif()
  endforeach()
  add_library(${name} STATIC ${sources})
  veltrix_warnings(${name})
  if(ARG_COROUTINES)
    veltrix_precompile(${name} <asio/awaitable.hpp>)
  else()
    veltrix_precompile(${name})
  endif()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()
