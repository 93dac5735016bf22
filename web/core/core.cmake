# The page's core, morvel_core.mjs: libmorvel's own sources compiled to WebAssembly, with the WAV
# reader alone for sound files (the browser decodes the others), the command line's reading of
# its positional settings, and what the page needs besides the public functions (web/core).
# Included from the top-level CMakeLists.txt under emcmake, so that the sources keep the
# compile options that it gives them.
set(MORVEL_WEB_SOXR "" CACHE PATH "Install prefix of libsoxr built for WebAssembly")
if(NOT EXISTS "${MORVEL_WEB_SOXR}/lib/libsoxr.a")
  message(FATAL_ERROR "MORVEL_WEB_SOXR must name libsoxr built for WebAssembly "
    "(web/build_soxr.sh builds it, and web/build.sh passes it)")
endif()

set(morvel_web_sources ${morvel_core_sources})
list(REMOVE_ITEM morvel_web_sources src/sound/sound_file.cpp)
list(APPEND morvel_web_sources src/sound/sound_file_none.cpp src/cli/settings.cpp
  web/core/web_api.cpp web/core/memory_output.cpp web/core/plan_support.cpp)

# Exported: every function that a MORVEL_API line of the public header or of the page's own
# header declares, and the allocator that the engine copies values through.
set(morvel_web_headers include/morvel/morvel.h web/core/web_api.h)
set(morvel_web_exports _malloc _free)
foreach(header IN LISTS morvel_web_headers)
  file(STRINGS ${header} api_lines REGEX "^MORVEL_API ")
  foreach(line IN LISTS api_lines)
    if(NOT line MATCHES "(morvel_[a-z0-9_]+)\\(")
      message(FATAL_ERROR "${header}: no function name in: ${line}")
    endif()
    list(APPEND morvel_web_exports _${CMAKE_MATCH_1})
  endforeach()
endforeach()
list(JOIN morvel_web_exports , morvel_web_export_list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${morvel_web_headers})

add_executable(morvel_core ${morvel_web_sources})
set_target_properties(morvel_core PROPERTIES SUFFIX .mjs)
target_include_directories(morvel_core PRIVATE include src web/core ${MORVEL_WEB_SOXR}/include)
# SIMD128 carries the fast kernel's vector extensions.
target_compile_options(morvel_core PRIVATE -msimd128 -fno-exceptions)
target_link_libraries(morvel_core PRIVATE morvel_warnings ${MORVEL_WEB_SOXR}/lib/libsoxr.a)
# One file holds the module, since a separate .wasm beside it is fetched by URL, which Node's
# loader cannot parse. libsoxr calls its filters through function pointers cast to other types,
# which WebAssembly traps on unless the calls are emulated.
target_link_options(morvel_core PRIVATE -msimd128 -sEMULATE_FUNCTION_POINTER_CASTS=1
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createMorvelCore -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=4GB -sFILESYSTEM=0 -sENVIRONMENT=web,worker,node -sSINGLE_FILE=1
  "-sEXPORTED_FUNCTIONS=${morvel_web_export_list}"
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  "SHELL:--extern-pre-js ${PROJECT_SOURCE_DIR}/web/core/module_prelude.js")
set_property(TARGET morvel_core APPEND PROPERTY LINK_DEPENDS
  ${PROJECT_SOURCE_DIR}/web/core/module_prelude.js)
