# The TR260 cameras, structures 2.0, 2.1 and 3.0 (the TR083 storage kinds with
# their own gain table).
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(calib_converter PRIVATE
  ${dir}/Tr260Definitions.cpp
  ${dir}/Tr260Family.cpp
)
calib_embed_mode_defaults(${dir} data_updaters/models/tr260/Tr260ModeDefaults.h TR260_V2_0 TR260_V2_1 TR260_V3_0)

calib_defaults_generator(tr260_defaults_generator
  ${dir}/GenerateTr260Defaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tr083/Tr083Family.cpp
)
