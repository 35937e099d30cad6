# The interface embedded in the executable. With VELTRIX_UI the Vite build of ui/ runs
# into the build tree whenever a file of ui/ changes; without it a placeholder page is
# embedded and no Node is needed. Either folder becomes the Brotli asset table that
# tools/embed_assets.cpp generates and the shell layer (`app_shell`) compiles.
option(VELTRIX_UI "Build the interface from ui/ and embed it" ON)

add_executable(veltrix-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp ${CMAKE_SOURCE_DIR}/app/shell/page_policy.cpp)
target_include_directories(veltrix-embed-assets PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(veltrix-embed-assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)
veltrix_warnings(veltrix-embed-assets)

if(VELTRIX_UI)
  find_program(NPM_PROGRAM npm REQUIRED)
  # Addresses of the deployment that the first-run wizard and the version banner open.
  set(VELTRIX_DATA_REPOSITORY_URL "https://github.test/acme/veldata" CACHE STRING
    "Web page of the shared data repository; its clone address adds .git")
  set(VELTRIX_DOWNLOADS_URL "https://downloads.test/veltrix" CACHE STRING "Downloads page of the application")
  set(VELTRIX_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
  list(APPEND ui_inputs ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/package.json
    ${CMAKE_SOURCE_DIR}/ui/package-lock.json ${CMAKE_SOURCE_DIR}/ui/vite.config.ts
    ${CMAKE_SOURCE_DIR}/ui/tsconfig.json)
  set(ui_stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  add_custom_command(OUTPUT ${ui_stamp}
    COMMAND ${CMAKE_COMMAND} -E env VELTRIX_UI_OUT=${VELTRIX_UI_DIST}
      VELTRIX_DATA_REPOSITORY_URL=${VELTRIX_DATA_REPOSITORY_URL} VELTRIX_DOWNLOADS_URL=${VELTRIX_DOWNLOADS_URL}
      ${NPM_PROGRAM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_stamp}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${ui_inputs}
    COMMENT "Building the interface (Vite)"
    VERBATIM)
  set(asset_inputs ${ui_stamp})
else()
  set(VELTRIX_UI_DIST ${CMAKE_SOURCE_DIR}/cmake/placeholder_ui)
  file(GLOB_RECURSE asset_inputs CONFIGURE_DEPENDS ${VELTRIX_UI_DIST}/*)
endif()

set(ui_assets_cpp ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
set(ui_assets_bin ${CMAKE_BINARY_DIR}/generated/ui_assets.bin)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(OUTPUT ${ui_assets_cpp} ${ui_assets_bin}
  COMMAND veltrix-embed-assets ${VELTRIX_UI_DIST} ${ui_assets_cpp} ${ui_assets_bin}
  DEPENDS veltrix-embed-assets ${asset_inputs}
  COMMENT "Embedding the interface assets"
  VERBATIM)
target_sources(app_shell PRIVATE ${ui_assets_cpp})
# The blob enters the object through `.incbin`, which the compiler's scan cannot see.
set_source_files_properties(${ui_assets_cpp} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${ui_assets_bin})
