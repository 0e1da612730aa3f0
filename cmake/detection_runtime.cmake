# ONNX Runtime beside the programs that build detection sessions, and the synthetic models
# the tests and benchmarks run.
#
#   pixelshroud_copy_runtime(<target>)      copies ONNX Runtime's libraries beside the program
#   pixelshroud_use_test_models(<target>)   the same, plus the synthetic models, whose folder
#                                           the program finds as PIXELSHROUD_TEST_MODELS

# ONNX Runtime's libraries, unpacked by scripts/setup.sh; a program finds them in its own
# folder, so each program (or test program) that builds sessions gets a copy beside it.
set(PIXELSHROUD_ORT_DIR "${CMAKE_SOURCE_DIR}/third_party/onnxruntime")
if(PIXELSHROUD_WINDOWS)
  set(PIXELSHROUD_ORT_FILES "${PIXELSHROUD_ORT_DIR}/win-x64/onnxruntime.dll"
    "${PIXELSHROUD_ORT_DIR}/win-x64/DirectML.dll")
else()
  set(PIXELSHROUD_ORT_FILES "${PIXELSHROUD_ORT_DIR}/linux-x64/libonnxruntime.so.1")
endif()

function(pixelshroud_copy_runtime target)
  foreach(file IN LISTS PIXELSHROUD_ORT_FILES)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${file} is missing: run scripts/setup.sh")
    endif()
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PIXELSHROUD_ORT_FILES} "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()

# The synthetic models (scripts/make_models.py) are written into the build tree at build time.
set(PIXELSHROUD_MODELS_DIR "${CMAKE_BINARY_DIR}/models")
set(models_script "${CMAKE_SOURCE_DIR}/scripts/make_models.py")
add_custom_command(
  OUTPUT "${PIXELSHROUD_MODELS_DIR}/nudenet_640m.onnx" "${PIXELSHROUD_MODELS_DIR}/face_yunet.onnx"
         "${PIXELSHROUD_MODELS_DIR}/face_mesh_v2.onnx"
  COMMAND /usr/bin/python3 "${models_script}" "${PIXELSHROUD_MODELS_DIR}"
  DEPENDS "${models_script}"
  COMMENT "Writing the synthetic test models"
  VERBATIM)
add_custom_target(vision_test_models
  DEPENDS "${PIXELSHROUD_MODELS_DIR}/nudenet_640m.onnx" "${PIXELSHROUD_MODELS_DIR}/face_yunet.onnx"
          "${PIXELSHROUD_MODELS_DIR}/face_mesh_v2.onnx")

# The models folder is given relative to the program's folder, so the same text works under
# Wine.
function(pixelshroud_use_test_models target)
  pixelshroud_copy_runtime(${target})
  add_dependencies(${target} vision_test_models)
  get_target_property(binary_dir ${target} BINARY_DIR)
  file(RELATIVE_PATH models "${binary_dir}" "${PIXELSHROUD_MODELS_DIR}")
  target_compile_definitions(${target} PRIVATE "PIXELSHROUD_TEST_MODELS=\"${models}\"")
endfunction()
