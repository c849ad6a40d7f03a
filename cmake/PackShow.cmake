# Puts the program and its data together in OUT_DIR: the soundtrack stays a loose file beside the
# program; everything else goes into the archive appended to the program.
file(GLOB data_files LIST_DIRECTORIES false RELATIVE ${DATA_DIR} ${DATA_DIR}/*)
list(REMOVE_ITEM data_files tavelune.mp3 .stamp)
list(SORT data_files)
file(COPY_FILE ${DATA_DIR}/tavelune.mp3 ${OUT_DIR}/tavelune.mp3 ONLY_IF_DIFFERENT)
execute_process(COMMAND ${VELMORA} help pack OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE has_pack)
if(has_pack EQUAL 0)
  execute_process(COMMAND ${VELMORA} pack ${OUT_DIR}/tavelune ${PROGRAM} ${data_files}
                  WORKING_DIRECTORY ${DATA_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "velmora pack failed")
  endif()
else()
  # No packer yet: the program reads the files loose from the directory it is started in.
  file(COPY_FILE ${PROGRAM} ${OUT_DIR}/tavelune)
  foreach(f IN LISTS data_files)
    file(COPY_FILE ${DATA_DIR}/${f} ${OUT_DIR}/${f} ONLY_IF_DIFFERENT)
  endforeach()
endif()
