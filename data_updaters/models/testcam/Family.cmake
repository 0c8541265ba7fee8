# The test camera models TestCam01 (three layouts), TestCam02 and TestCam03, on
# the TV450 accessor family.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(calib_converter PRIVATE ${dir}/TestCamDefinitions.cpp)
calib_embed_mode_defaults(${dir} data_updaters/models/testcam/TestCamModeDefaults.h
  TestCam01_V1_0 TestCam01_V2_0 TestCam01_V3_0 TestCam02_V2_0 TestCam02_V2_1
  TestCam03_V2_0 TestCam03_V2_1)
calib_embed_forced_defaults(${dir} data_updaters/models/testcam/TestCamModeDefaults.h
  TestCam01_V2_0_ForcedDefaults)

calib_defaults_generator(testcam_defaults_generator
  ${dir}/GenerateTestCamDefaults.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CalibDefinition.cpp
  ${dir}/../tv450/Tv450Family.cpp
  ${dir}/../tv450/Tv450Template.cpp
)
