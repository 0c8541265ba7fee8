# The TR083 cameras, "Q4-RSE" (structures 2.0 to 3.9) and "Q9-RSE" (2.0, 2.1).
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(calib_converter PRIVATE
  ${dir}/Tr083Definitions.cpp
  ${dir}/Tr083Family.cpp
)
calib_embed_mode_defaults(${dir} data_updaters/models/tr083/Tr083ModeDefaults.h
  TR083_Q4_RSE_V2_0 TR083_Q4_RSE_V2_1 TR083_Q4_RSE_V3_0 TR083_Q4_RSE_V3_1 TR083_Q4_RSE_V3_2
  TR083_Q4_RSE_V3_3 TR083_Q4_RSE_V3_4 TR083_Q4_RSE_V3_5 TR083_Q4_RSE_V3_6 TR083_Q4_RSE_V3_7
  TR083_Q4_RSE_V3_8 TR083_Q4_RSE_V3_9 TR083_Q9_RSE_V2_0 TR083_Q9_RSE_V2_1)

# Writes the templates, grids and mode-defaults images into defaults/; built,
# never run by the build.
calib_defaults_generator(tr083_defaults_generator
  ${dir}/GenerateTr083Defaults.cpp
  ${dir}/Tr083Family.cpp
)
