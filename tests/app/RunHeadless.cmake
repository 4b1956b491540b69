# Runs the game headless for 120 frames with a screenshot and checks what it leaves behind.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/home)
set(png ${OUT}/out.png)
execute_process(
  COMMAND ${APP} --headless --frames 120 --screenshot ${png} --home ${OUT}/home --resources ${RESOURCES}
  WORKING_DIRECTORY ${OUT}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lineheroes exited with ${rc}\n${out}\n${err}")
endif()
if(NOT EXISTS ${png})
  message(FATAL_ERROR "no screenshot at ${png}\n${out}\n${err}")
endif()
file(READ ${png} header LIMIT 24 HEX)
# The PNG signature, then the IHDR chunk: 680 x 1136 pixels (the design aspect at scale 1).
if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452000002a800000470$")
  message(FATAL_ERROR "not the expected 680x1136 PNG: ${header}")
endif()
