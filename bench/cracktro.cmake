# The panel's cost: one frame on llvmpipe through OSMesa (cracktro_bench), and the preview's
# processor use at 60 frames a second with music (panel_cpu.sh, which runs ktpanel on Xvfb).
if(KTPIC_GUI AND TARGET ktcracktro)
  find_library(OSMESA_LIBRARY OSMesa REQUIRED)
  kt_add_bench(cracktro_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cracktro_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/cracktro/offscreen.cpp LIBS ktcracktro ${OSMESA_LIBRARY})
  target_include_directories(cracktro_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
