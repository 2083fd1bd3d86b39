# The web page: build/web/ holds index.html, its script, korax.js, korax.wasm and korax.data (the
# diskette and the fault catalogue's scenarios, which korax.js loads into the page's file system;
# the benches' recordings stay out, they are megabytes).
#
# The machine, the card, the diagnostics, the operator and the launcher are the same sources as
# the native build's; the host's side that needs libraries Emscripten has no Debian build of
# (libpng, libsndfile, libsamplerate, SDL, curses) is the browser's here: host/web/ holds the
# page's front end and the stand-ins for those users.

# nlohmann-json and CLI11 are header-only: Debian's headers alone on the include path, not all of
# /usr/include.
set(KORAX_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${KORAX_JSON_INCLUDE})
foreach(headers nlohmann CLI)
  if(NOT EXISTS ${KORAX_JSON_INCLUDE}/${headers})
    file(CREATE_LINK /usr/include/${headers} ${KORAX_JSON_INCLUDE}/${headers} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KORAX_JSON_INCLUDE})

# The programs end a run by throwing machine::Halt: C++ exceptions on. The optimiser needs acorn
# (Debian's node-acorn, found through NODE_PATH).
add_compile_options(-fexceptions -O3)
add_link_options(-fexceptions -O3)

add_subdirectory(machine)
add_subdirectory(diag)

# The diskette comes from the native generator (korax-mkdisk of the default build, or of
# KORAX_HOST_TOOLS): the logic image, the parrot and the tune.
set(KORAX_HOST_TOOLS ${PROJECT_SOURCE_DIR}/build/default/host CACHE PATH
    "Folder of the native korax-mkdisk that writes the page's diskette")
set(KORAX_WEB_DISK ${CMAKE_BINARY_DIR}/disk)
set(KORAX_WEB_DISK_FILES ${KORAX_WEB_DISK}/korax.raw ${KORAX_WEB_DISK}/korax.pic ${KORAX_WEB_DISK}/KORAX.DAT)
add_custom_command(OUTPUT ${KORAX_WEB_DISK_FILES}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${KORAX_WEB_DISK}
                   COMMAND ${KORAX_HOST_TOOLS}/korax-mkdisk ${KORAX_WEB_DISK}
                   DEPENDS ${KORAX_HOST_TOOLS}/korax-mkdisk
                   COMMENT "Writing the page's diskette with the native korax-mkdisk")
add_custom_target(korax_web_disk DEPENDS ${KORAX_WEB_DISK_FILES})

set(HOST ${PROJECT_SOURCE_DIR}/host)
file(GLOB KORAX_WEB_OPERATOR CONFIGURE_DEPENDS ${HOST}/operator/*.cpp)
file(GLOB KORAX_WEB_LAUNCHER CONFIGURE_DEPENDS ${HOST}/launcher/*.cpp)
# The launcher's users of SDL, curses, libpng, libsndfile, libsamplerate and FFmpeg: host/web/ has
# the page's own.
foreach(native terminal_frontend window_frontend graphics_view sound_output speaker_resampler
        audio_out png_encode page_sound video_out)
  list(REMOVE_ITEM KORAX_WEB_LAUNCHER ${HOST}/launcher/${native}.cpp)
endforeach()
file(GLOB KORAX_WEB_PAGE CONFIGURE_DEPENDS ${HOST}/web/*.cpp)

add_executable(korax ${KORAX_WEB_OPERATOR} ${KORAX_WEB_LAUNCHER} ${KORAX_WEB_PAGE}
               ${HOST}/disk/parrot.cpp ${HOST}/disk/tune.cpp ${HOST}/output_file.cpp
               ${HOST}/machine_log_output.cpp ${HOST}/cli.cpp)
# FFTW's and libebur128's interfaces as far as the operator uses them, the page's own
# (host/web/include/, computed in fftw_web.cpp and ebur128_web.cpp).
target_include_directories(korax BEFORE PRIVATE ${HOST}/web/include)
target_include_directories(korax PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(korax PRIVATE korax_diag korax_machine korax_card_formats nlohmann_json::nlohmann_json)
target_compile_definitions(korax PRIVATE KORAX_DEFAULT_DISK="/disk")
add_dependencies(korax korax_web_disk)
# The operator's parrot: the diskette's picture file as data (as in the native build).
set(KORAX_PARROT_INC ${CMAKE_BINARY_DIR}/generated/korax_pic.inc)
add_custom_command(OUTPUT ${KORAX_PARROT_INC}
                   COMMAND ${CMAKE_COMMAND} -DIN=${KORAX_WEB_DISK}/korax.pic -DOUT=${KORAX_PARROT_INC}
                           -P ${HOST}/disk/bytes_to_cpp.cmake
                   DEPENDS ${KORAX_WEB_DISK}/korax.pic ${HOST}/disk/bytes_to_cpp.cmake
                   COMMENT "The diskette's parrot as the operator's data")
target_sources(korax PRIVATE ${KORAX_PARROT_INC})
target_include_directories(korax PRIVATE ${CMAKE_BINARY_DIR}/generated)
# The run loop: the person loop yields to the browser at its waits (Asyncify), so the page keeps
# the diagnostics' blocking procedures as they are, on the page's own thread, with no worker.
# Asyncify instruments every function that might be on the stack when the page sleeps; the
# card's sampling of a source frame and the monitor's composing never are (they compute and
# return), and they run for every picture of live video: left as they are. (C++ exceptions are
# JavaScript-based: wasm-opt of this Emscripten aborts on Asyncify with WebAssembly's own.)
target_link_options(korax PRIVATE
  -sASYNCIFY "-sASYNCIFY_IMPORTS=['page_turn','page_nap_for_key']" -sASYNCIFY_STACK_SIZE=1048576 -sALLOW_MEMORY_GROWTH
  "-sASYNCIFY_REMOVE=['korax::machine::sample_into*','korax::machine::compose*','korax::machine::KeyedPicture::*','korax::machine::SourceFrame::*']"
  -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=['_main','_korax_page_run','_malloc','_free']"
  "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','cwrap','UTF8ToString','stringToUTF8','lengthBytesUTF8','HEAPU8']"
  "SHELL:--preload-file ${KORAX_WEB_DISK}@/disk"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/scenarios/catalogue@/scenarios/catalogue")
set_target_properties(korax PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The page itself: copied beside korax.js.
file(GLOB KORAX_WEB_STATIC CONFIGURE_DEPENDS ${HOST}/web/page/*)
foreach(file ${KORAX_WEB_STATIC})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${CMAKE_BINARY_DIR}/${name} COPYONLY)
endforeach()
