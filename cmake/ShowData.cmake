# Generates every data file of the show with the toolkit, then packs them into build/tavelune.
# The generator writes the same bytes on every run, so this only reruns when the toolkit changes.
set(SHOW_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(SHOW_DATA_STAMP ${SHOW_DATA_DIR}/.stamp)

add_custom_command(
  OUTPUT ${SHOW_DATA_STAMP}
  COMMAND $<TARGET_FILE:velmora> gen ${SHOW_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${SHOW_DATA_STAMP}
  DEPENDS velmora
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "velmora gen: making the show's data"
  VERBATIM)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tavelune ${CMAKE_BINARY_DIR}/tavelune.mp3
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tavelune_program> -DVELMORA=$<TARGET_FILE:velmora>
          -DDATA_DIR=${SHOW_DATA_DIR} -DOUT_DIR=${CMAKE_BINARY_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/PackShow.cmake
  DEPENDS tavelune_program velmora ${SHOW_DATA_STAMP} ${CMAKE_SOURCE_DIR}/cmake/PackShow.cmake
  COMMENT "velmora pack: build/tavelune"
  VERBATIM)

add_custom_target(show ALL DEPENDS ${CMAKE_BINARY_DIR}/tavelune ${CMAKE_BINARY_DIR}/tavelune.mp3)
