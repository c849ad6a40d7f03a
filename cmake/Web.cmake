# The show for web browsers, built with emscripten (emcmake cmake ...): the engine as natively,
# with the browser's platform layer (platform/web/) in place of the SDL one. scripts/web.sh
# configures this and puts the page, the program and its data together in build-web/site/.
set(TAVELUNE_WEB_DEPS "${CMAKE_SOURCE_DIR}/build-web/deps" CACHE PATH
    "libopenmpt built to WebAssembly (include/, lib/); without it the hidden show cannot play its module")

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS
  frame/*.cpp platform/*.cpp resources/*.cpp pictures/*.cpp script/*.cpp
  geometry/*.cpp passes/*.cpp raster/*.cpp scenes/*.cpp)
# The native side of the platform layer (platform/native/: SDL, libmpg123, libpng) and capture
# through ffmpeg; platform/web/ stands in for them.
list(FILTER WEB_SOURCES EXCLUDE REGEX "/platform/native/")
list(REMOVE_ITEM WEB_SOURCES ${CMAKE_SOURCE_DIR}/frame/video_capture.cpp)

# xxHash is one header, inlined; the system's copy is taken alone, not the system's include path.
find_file(XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${XXHASH_HEADER} DESTINATION ${CMAKE_BINARY_DIR}/include)

add_executable(tavelune_web ${WEB_SOURCES})
# The show's main runs under the page's entry (platform/web/main_web.cpp).
set_source_files_properties(frame/main.cpp PROPERTIES COMPILE_DEFINITIONS main=tavelune_main)
set_target_properties(tavelune_web PROPERTIES OUTPUT_NAME tavelune SUFFIX .js)
target_include_directories(tavelune_web PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/include)
# Its C++ library lacks std::bit_cast.
target_compile_options(tavelune_web PRIVATE -include ${CMAKE_SOURCE_DIR}/platform/web/compat.h)

if(EXISTS ${TAVELUNE_WEB_DEPS}/lib/libopenmpt.a)
  target_include_directories(tavelune_web PRIVATE ${TAVELUNE_WEB_DEPS}/include)
  target_link_libraries(tavelune_web PRIVATE ${TAVELUNE_WEB_DEPS}/lib/libopenmpt.a)
  # libopenmpt throws and catches while it reads a module.
  target_link_options(tavelune_web PRIVATE -fexceptions)
  foreach(extra IN ITEMS libz.a libogg.a libvorbis.a libvorbisfile.a libmpg123.a)
    if(EXISTS ${TAVELUNE_WEB_DEPS}/lib/${extra})
      target_link_libraries(tavelune_web PRIVATE ${TAVELUNE_WEB_DEPS}/lib/${extra})
    endif()
  endforeach()
else()
  message(WARNING "No libopenmpt in ${TAVELUNE_WEB_DEPS}: the hidden show will refuse to play")
endif()

# Asyncify lets the show give the browser its turn inside v_present without threads (threads
# would need cross-origin isolation headers that a plain static server does not send).
# The page makes a fresh instance for each play (MODULARIZE), passes the query string as the
# command line, and writes the data archive into the instance's file system before main.
target_link_options(tavelune_web PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=8MB
  -sMODULARIZE=1 -sEXPORT_NAME=createTavelune -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sENVIRONMENT=web -sFILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS']"
  "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']")
